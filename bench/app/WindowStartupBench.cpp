// Start-up in a real window: the release application started under Xvfb, from the process start
// to the first frame it presents in its window, and its resident memory at the first screen.
//
// The program starts its own X server (Xvfb, which picks a free display), then starts the built
// application with TSN_REPORT_FIRST_PRESENT set: at its first present the application prints the
// system-wide monotonic time, which is compared with the time this program started it, and the CPU
// time it had used by then (all its threads, and the main thread alone). One warm-up
// run fills the system's font caches and the application's first-launch files, as a person's
// second launch would find them. Each run has the same private home (no photo access decided: the
// access screen). One second after the first frame the child's resident memory is read from
// /proc/PID/smaps_rollup, then the child is ended.
//
// Headlines: "figure startup_window = N ms" (median of the runs) and
// "figure first_screen_rss = N MB" (median); the CPU times are printed beside the first (on a
// loaded machine the wall time is mostly waiting for a core). Needs Xvfb (scripts/bench installs
// it). TSN_STARTUP_WINDOW_APP names another build of the application to measure instead (an
// earlier one, for runs that alternate before and after a change on the same loaded machine).

#include "bench/support/Headlines.h"
#include "bench/support/Resident.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#ifndef TSN_APP_BINARY
#error "TSN_APP_BINARY names the application program"
#endif

namespace {

constexpr int kWindowStartupRuns = 11;
constexpr int kWindowStartupTimeoutMs = 30000;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Reads one line from `fd` within `timeoutMs`; false at its end or on time-out.
bool readLine(int fd, std::string& pending, std::string& line, int timeoutMs) {
    const double deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const auto newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        const int left = static_cast<int>(deadline - monotonicMs());
        if (left <= 0) {
            return false;
        }
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, left) <= 0) {
            return false;
        }
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

/// Starts `argv` with `environment` added; its stdout goes to the returned pipe's read end.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            int& outFd, bool quietStderr) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (quietStderr) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
        }
        for (const std::string& pair : environment) {
            putenv(const_cast<char*>(pair.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::_Exit(127);
    }
    close(fds[1]);
    outFd = fds[0];
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct WindowRun {
    double firstPresentMs = -1;
    double processCpuMs = -1;
    double mainCpuMs = -1;
    double residentMb = -1;
};

/// The application measured: TSN_STARTUP_WINDOW_APP when set, else the one built beside this.
std::string applicationBinary() {
    const char* other = std::getenv("TSN_STARTUP_WINDOW_APP");
    return other != nullptr && *other != '\0' ? other : TSN_APP_BINARY;
}

WindowRun runApplication(const std::vector<std::string>& environment) {
    int out = -1;
    const double startedAt = monotonicMs();
    const pid_t pid = spawn({applicationBinary(), "--device", "phone-667"}, environment, out, true);
    if (pid < 0) {
        return {};
    }
    WindowRun run;
    std::string pending;
    std::string line;
    while (readLine(out, pending, line, kWindowStartupTimeoutMs)) {
        double stamp = 0;
        double processCpu = -1;
        double mainCpu = -1;
        if (std::sscanf(line.c_str(),
                        "first present: %lf ms monotonic, %lf ms process CPU, %lf ms main CPU",
                        &stamp, &processCpu, &mainCpu) >= 1) {
            run.firstPresentMs = stamp - startedAt;
            run.processCpuMs = processCpu;
            run.mainCpuMs = mainCpu;
            break;
        }
    }
    if (run.firstPresentMs >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.residentMb = benchsupport::residentMegabytes(pid);
    }
    stop(pid);
    close(out);
    return run;
}

} // namespace

int main() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        benchsupport::printMissing("figure", "startup_window", "Xvfb not installed");
        benchsupport::printMissing("figure", "first_screen_rss", "Xvfb not installed");
        return 0;
    }
    // Xvfb picks a free display and writes its number to the pipe.
    int displayFd = -1;
    const pid_t xvfb =
        spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
              displayFd, true);
    std::string pending;
    std::string display;
    if (xvfb < 0 || !readLine(displayFd, pending, display, 10000) || display.empty()) {
        std::fprintf(stderr, "bench_startup_window: Xvfb did not start\n");
        if (xvfb > 0) {
            stop(xvfb);
        }
        return 1;
    }
    char home[] = "/tmp/tsn-bench-window-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("bench_startup_window: mkdtemp");
        stop(xvfb);
        return 1;
    }
    const std::string root = home;
    std::vector<std::string> environment = {
        "DISPLAY=:" + display,
        "HOME=" + root,
        "XDG_CONFIG_HOME=" + root + "/config",
        "XDG_DATA_HOME=" + root + "/data",
        "XDG_CACHE_HOME=" + root + "/cache",
        "XDG_STATE_HOME=" + root + "/state",
        "TSN_REPORT_FIRST_PRESENT=1",
    };
    std::filesystem::create_directories(root + "/Pictures");

    bool failed = runApplication(environment).firstPresentMs < 0; // warm-up
    std::vector<double> times;
    std::vector<double> resident;
    std::vector<double> processCpu;
    std::vector<double> mainCpu;
    for (int i = 0; i < kWindowStartupRuns && !failed; ++i) {
        const WindowRun run = runApplication(environment);
        failed = run.firstPresentMs < 0;
        times.push_back(run.firstPresentMs);
        resident.push_back(run.residentMb);
        processCpu.push_back(run.processCpuMs);
        mainCpu.push_back(run.mainCpuMs);
    }
    stop(xvfb);
    close(displayFd);
    std::filesystem::remove_all(root);
    if (failed) {
        std::fprintf(stderr, "bench_startup_window: the application presented no frame\n");
        return 1;
    }
    std::printf("first frame in the window: median %.1f ms, best %.1f ms, worst %.1f ms over %d "
                "runs\n",
                benchsupport::median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), kWindowStartupRuns);
    std::printf("CPU time by the first frame: median %.1f ms in all threads, %.1f ms on the main "
                "thread\n",
                benchsupport::median(processCpu), benchsupport::median(mainCpu));
    benchsupport::printFigure("startup_window", benchsupport::median(times), "ms");
    benchsupport::printFigure("first_screen_rss", benchsupport::median(resident), "MB");
    return 0;
}
