#include "platform/sys/ChildProcess.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace sys {

namespace {

constexpr const char* kChildProcessLog = "sys.process";
constexpr std::size_t kMaxErrorBytes = 4096;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

/// Reads (and drops) what a hand-off left running writes to standard error until it exits, then
/// reaps it.
void reapHandOff(pid_t pid, int errorFd) {
    char buffer[1024];
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        pollfd poller{errorFd, POLLIN, 0};
        if (::poll(&poller, 1, 500) > 0) {
            // At its end (every writer gone) the pipe reads 0: only the exit is left to wait for.
            if (::read(errorFd, buffer, sizeof buffer) == 0) {
                ::waitpid(pid, &status, 0);
                break;
            }
        }
    }
    ::close(errorFd);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::optional<std::filesystem::path> ChildProcess::findExecutable(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) {
            return std::filesystem::path(name);
        }
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProcessOutcome ChildProcess::run(const std::vector<std::string>& argv,
                                 std::optional<std::span<const std::uint8_t>> input,
                                 double timeoutSeconds) {
    return start(argv, input, timeoutSeconds, AtDeadline::Kill);
}

ProcessOutcome ChildProcess::handOff(const std::vector<std::string>& argv, double waitSeconds) {
    return start(argv, std::nullopt, waitSeconds, AtDeadline::LeaveRunning);
}

ProcessOutcome ChildProcess::start(const std::vector<std::string>& argv,
                                   std::optional<std::span<const std::uint8_t>> input,
                                   double timeoutSeconds, AtDeadline atDeadline) {
    ProcessOutcome outcome;
    if (argv.empty() || argv.front().empty()) {
        outcome.errorText = "no program given";
        return outcome;
    }
    const auto program = findExecutable(argv.front());
    if (!program) {
        outcome.errorText = argv.front() + " is not installed";
        return outcome;
    }

    int inPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(errPipe, O_CLOEXEC) != 0 || (input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
        outcome.errorText = std::string("cannot make a pipe: ") + std::strerror(errno);
        closeFd(errPipe[0]);
        closeFd(errPipe[1]);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A fresh process group, so a time-out can stop the program and what it started at once.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, program->c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(errPipe[1]);
    if (spawnError != 0) {
        outcome.errorText = argv.front() + ": " + std::strerror(spawnError);
        closeFd(inPipe[0]);
        closeFd(inPipe[1]);
        closeFd(errPipe[0]);
        return outcome;
    }
    outcome.started = true;

    // The input is fed and standard error read in one loop, against one deadline, so a program
    // that never reads cannot hold us past the time limit. The parent keeps its own copy of the
    // pipe's read end: writing can then never raise SIGPIPE (there is always a reader), and once
    // the program has exited, what is left in the pipe says whether it read all its input.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    const std::uint8_t* data = input ? input->data() : nullptr;
    std::size_t left = input ? input->size() : 0;
    if (input) {
        ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
        if (left == 0) {
            closeFd(inPipe[1]);
        }
    }
    std::string errors;
    int status = 0;
    bool exited = false;
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    while (!exited) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            exited = true;
        } else if (done < 0 && errno != EINTR) {
            break;
        }
        char buffer[1024];
        ssize_t got = 0;
        while ((got = ::read(errPipe[0], buffer, sizeof buffer)) > 0) {
            if (errors.size() < kMaxErrorBytes) {
                errors.append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (exited) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline && atDeadline == AtDeadline::LeaveRunning) {
            // A hand-off still running has started the person's program: it is never killed
            // (that would lose their unsent mail). Its error output is drained and it is reaped
            // when it ends.
            std::thread(reapHandOff, pid, std::exchange(errPipe[0], -1)).detach();
            outcome.stillRunning = true;
            outcome.runningPid = pid;
            break;
        }
        if (now > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timedOut = true;
            exited = true;
            break;
        }
        pollfd pollers[2] = {{errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::poll(pollers, inPipe[1] >= 0 ? 2 : 1,
               static_cast<int>(std::clamp<long>(remaining, 1, 20)));
        while (inPipe[1] >= 0 && left > 0) {
            const ssize_t written = ::write(inPipe[1], data, std::min<std::size_t>(left, 1u << 16));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN) {
                    closeFd(inPipe[1]);
                }
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        if (left == 0) {
            closeFd(inPipe[1]);
        }
    }
    closeFd(inPipe[1]);
    if (input && exited && !outcome.timedOut) {
        int unread = 0;
        if (::ioctl(inPipe[0], FIONREAD, &unread) != 0) {
            unread = 0;
        }
        outcome.inputUnread = left > 0 || unread > 0;
    }
    closeFd(inPipe[0]);
    closeFd(errPipe[0]);

    if (exited && !outcome.timedOut && WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    }
    if (errors.size() > kMaxErrorBytes) {
        errors.resize(kMaxErrorBytes);
    }
    outcome.errorText = trimmed(std::move(errors));
    if (outcome.timedOut) {
        outcome.errorText = argv.front() + " did not finish in time";
    } else if (outcome.inputUnread && outcome.errorText.empty()) {
        outcome.errorText = argv.front() + " did not read all of its input";
    }
    // The caller says in one line what failed for the person; the program's own words are only
    // for a closer look.
    if (!outcome.succeeded() && !outcome.stillRunning) {
        base::Log::debug(kChildProcessLog, argv.front() + " failed (status " +
                                               std::to_string(outcome.exitStatus) +
                                               "): " + outcome.errorText);
    }
    return outcome;
}

} // namespace sys
