#include "platform/kit/html/HtmlHelperLauncher.h"

#include "platform/base/Log.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/html/HtmlHelperLimits.h"
#include "platform/kit/html/HtmlHelperSandbox.h"
#include "platform/kit/html/HtmlPageServer.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kit {

namespace {

namespace wire = htmlwire;

/// The descriptor a page program (a test's stand-in for the helper) finds its socket on.
constexpr int kHtmlLauncherPageProgramFd = 3;
/// The heap a helper touches before it says it is ready: a build then takes pages it holds
/// already (a fresh page costs a fault, 10-20 microseconds where the machine is virtual and
/// busy), and most pages need less (the wall's help page: under 3 MB). Each helper holds it.
constexpr std::size_t kHtmlLauncherWarmHeapBytes = std::size_t{8} << 20;

/// Written to by the SIGCHLD handler, read by the loop: a helper ended.
int gHtmlLauncherWake[2] = {-1, -1};

void htmlLauncherChildEnded(int) {
    const int saved = errno;
    const char byte = 0;
    // Full: a wake-up is pending already.
    [[maybe_unused]] const ssize_t written = write(gHtmlLauncherWake[1], &byte, 1);
    errno = saved;
}

/// Closes every descriptor but 0, 1, 2 and `keep`: the application's other threads may have
/// opened some without close-on-exec while it started the launcher.
void htmlLauncherCloseInherited(int keep) {
    std::vector<int> open;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != keep && fd != dirfd(fds)) {
                open.push_back(fd);
            }
        }
        closedir(fds);
    }
    for (const int fd : open) {
        close(fd);
    }
}

/// The forked helper: gives up what is the launcher's, takes its limits, is confined and serves
/// the page on `pageFd`. Never returns.
[[noreturn]] void htmlLauncherRunHelper(int controlFd, int pageFd,
                                        const wire::StartHelperRequest& request,
                                        HtmlConfinement& confinement, bool logConfinement) {
    signal(SIGCHLD, SIG_DFL);
    close(controlFd);
    close(gHtmlLauncherWake[0]);
    close(gHtmlLauncherWake[1]);
    if (!request.pageProgram.empty()) {
        // Tests: a program plays the helper (a script that sends what a helper must not), on the
        // descriptor and with the arguments a helper program takes.
        if (pageFd != kHtmlLauncherPageProgramFd) {
            dup2(pageFd, kHtmlLauncherPageProgramFd);
        } else {
            fcntl(pageFd, F_SETFD, 0);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string fd = std::to_string(kHtmlLauncherPageProgramFd);
        execl(request.pageProgram.c_str(), request.pageProgram.c_str(), "--fd", fd.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string failure;
    // Said on its socket: its standard error may be a file it can no longer write.
    const auto refuse = [pageFd](const std::string& why) {
        sendHtmlHelperLine(pageFd, base::LogLevel::Error, "not serving: " + why);
        _exit(kExitNotConfined);
    };
    if (!startHtmlHelperProcess(pageFd, failure)) {
        if (failure.empty()) {
            // The view is gone already.
            _exit(0);
        }
        refuse(failure);
    }
    // The pages a build writes (the heap's free blocks, the counts and caches of the text
    // system and the glyph masks) are shared with the launcher until written: a page built
    // first would copy them one fault at a time within its budget (twice the processor time
    // of a warmed helper's build, measured). Built and painted here, while the helper waits.
    warmHtmlPageServer(HtmlServerWarmth::Helper);
    const std::size_t budget = request.memoryMegabytes > 0
                                   ? std::size_t{request.memoryMegabytes} << 20
                                   : kHtmlMemoryBudgetBytes;
    if (!limitHtmlHelperMemory(budget, failure)) {
        refuse(failure);
    }
    warmHtmlHelperHeap(std::min(kHtmlLauncherWarmHeapBytes, budget / 4));
    const int keep[] = {pageFd};
    if (!confineHtmlHelper(keep, confinement)) {
        refuse(confinement.failure);
    }
    if (logConfinement) {
        sendHtmlHelperLine(pageFd, base::LogLevel::Info,
                           "page helpers run confined: " + confinement.describe());
    }
    HtmlPageServerOptions options;
    options.fd = pageFd;
    options.buildSeconds = request.buildMilliseconds > 0
                               ? static_cast<double>(request.buildMilliseconds) / 1000
                               : kHtmlBuildSeconds;
    options.tileSeconds = request.tileMilliseconds > 0
                              ? static_cast<double>(request.tileMilliseconds) / 1000
                              : kHtmlTileSeconds;
    const int status = serveHtmlPages(options);
    std::fflush(stdout);
    _exit(status);
}

/// Reaps every helper that ended and reports it; false when the application is gone.
bool htmlLauncherReap(int fd) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return true;
        }
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            continue;
        }
        if (wire::sendLauncherMessage(fd, wire::encodeHelperEnded(pid, status)) !=
            wire::IOStatus::Ok) {
            return false;
        }
    }
}

} // namespace

int serveHtmlHelperLauncher(int fd, bool logConfinement) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) {
        return 0;
    }
    htmlLauncherCloseInherited(fd);
    // A write to a closed socket is an error to handle, not a signal.
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(gHtmlLauncherWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = htmlLauncherChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    // Everything a helper shares with the others, set up once.
    warmHtmlPageServer();
    // What every helper's confinement asks of the system, asked once.
    prepareHtmlHelperConfinement();
    // What its warm-up freed is not kept for the helpers: each would copy it a page at a time
    // (the first screen's block, from pages of its own, costs a few faults where its copy
    // would cost thousands), and the launcher would hold it meanwhile.
    gfx::PixelBuffer::releaseKeptPages();
    malloc_trim(0);
    if (wire::sendLauncherMessage(fd, wire::encodeLauncherReady()) != wire::IOStatus::Ok) {
        return 0;
    }
    for (;;) {
        pollfd polled[2] = {{fd, POLLIN, 0}, {gHtmlLauncherWake[0], POLLIN, 0}};
        if (poll(polled, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 2;
        }
        if ((polled[1].revents & POLLIN) != 0) {
            char bytes[64];
            while (read(gHtmlLauncherWake[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (!htmlLauncherReap(fd)) {
            return 0;
        }
        if (polled[0].revents == 0) {
            continue;
        }
        base::Bytes message;
        int pageFd = -1;
        const auto status = wire::receiveLauncherMessage(fd, message, &pageFd);
        if (status == wire::IOStatus::TimedOut) {
            continue;
        }
        if (status == wire::IOStatus::Closed) {
            return 0;
        }
        const auto request =
            status == wire::IOStatus::Ok ? wire::decodeStartHelper(message) : std::nullopt;
        if (!request) {
            // The application never sends this: something is wrong with it.
            if (pageFd >= 0) {
                close(pageFd);
            }
            return 2;
        }
        HtmlConfinement confinement;
        // A program playing the helper (tests) is a plain child: the signals it sends itself
        // end it as a real helper's faults end that one (as PID 1 of a namespace of its own it
        // would ignore them).
        const pid_t pid = request->pageProgram.empty() ? forkHtmlHelperChild(confinement) : fork();
        if (pid == 0) {
            htmlLauncherRunHelper(fd, pageFd, *request, confinement, logConfinement);
        }
        logConfinement = false;
        const int error = errno;
        close(pageFd);
        const auto answer = pid > 0 ? wire::encodeHelperStarted(request->request, pid)
                                    : wire::encodeHelperNotStarted(request->request, error);
        if (wire::sendLauncherMessage(fd, answer) != wire::IOStatus::Ok) {
            return 0;
        }
    }
}

} // namespace kit
