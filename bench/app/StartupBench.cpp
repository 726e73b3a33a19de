// Start-up benchmark: from process start to the first frame the application presents.
//
// Each run starts this program again as a child process, which takes the application's own road
// (TSNLaunchApplication, then the run loop) on the headless backend and reports, at its first
// present, how long it has been since its parent started it. The reference is the same child
// started in "bare" mode, which reports as soon as main() runs: what loading the program and its
// libraries costs before any of our code. A warm-up child first fills the system's font caches.
//
// The bare start is the floor of this very program, not another way of doing the same work, so
// first frame over bare start is a figure, not a ratio: how many times the loading alone the
// road to the first frame takes. No outside program shows our first screen.
//
// Headlines: "figure startup_first_frame = N ms" (median), "figure startup_bare_start = N ms"
// (median) and "figure startup_first_frame_vs_bare_start" (times).

#include "app/LaunchArguments.h"
#include "app/TSNApplicationMain.h"
#include "platform/kit/Application.h"
#include "platform/kit/HeadlessBackend.h"

#include "bench/support/Headlines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 15;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double g_startedAt = 0;

/// Reports the time of the first frame and leaves at once.
class FirstFrameBackend : public kit::HeadlessBackend {
public:
    void present(const gfx::Image& frame) override {
        static_cast<void>(frame);
        reportAndExit();
    }
    void presentChanged(const gfx::Image& frame, const gfx::Rect& changed) override {
        static_cast<void>(changed);
        present(frame);
    }

private:
    static void reportAndExit() {
        std::printf("%.3f\n", monotonicMs() - g_startedAt);
        std::fflush(stdout);
        std::_Exit(0);
    }
};

int runChild(bool bare) {
    if (bare) {
        std::printf("%.3f\n", monotonicMs() - g_startedAt);
        return 0;
    }
    LaunchArguments arguments;
    auto backend = std::make_shared<FirstFrameBackend>();
    if (!TSNLaunchApplication(backend, arguments)) {
        std::fprintf(stderr, "bench_startup: the launch made no screen\n");
        return 1;
    }
    return kit::Application::shared().run();
}

/// Starts this program as a child in `mode`; returns the milliseconds it reported, or -1.
double spawnChild(const std::string& self, const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const std::string startedAt = std::to_string(monotonicMs());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self.c_str(), self.c_str(), mode, startedAt.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[64];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
        return -1;
    }
    return std::strtod(out.c_str(), nullptr);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 &&
        (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--bare") == 0)) {
        g_startedAt = std::strtod(argv[2], nullptr);
        return runChild(std::strcmp(argv[1], "--bare") == 0);
    }
    // A private home, so that the runs neither read nor change the user's settings.
    char home[] = "/tmp/tsn-bench-startup-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("bench_startup: mkdtemp");
        return 1;
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        setenv(name, (std::string(home) + "/" + name).c_str(), 1);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (spawnChild(self, "--child") < 0) { // warm-up: font caches, first-launch files
        std::fprintf(stderr, "bench_startup: the child did not present a frame\n");
        return 1;
    }
    std::vector<double> firstFrame;
    std::vector<double> bare;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(spawnChild(self, "--bare"));
        firstFrame.push_back(spawnChild(self, "--child"));
    }
    std::filesystem::remove_all(home);
    const double frame = median(firstFrame);
    const double reference = median(bare);
    std::printf("first frame: median %.1f ms, best %.1f ms, worst %.1f ms over %d runs\n", frame,
                *std::min_element(firstFrame.begin(), firstFrame.end()),
                *std::max_element(firstFrame.begin(), firstFrame.end()), kRuns);
    std::printf("bare start:  median %.1f ms\n", reference);
    std::printf("figure startup_first_frame = %.1f ms\n", frame);
    benchsupport::printFigure("startup_bare_start", reference, "ms");
    benchsupport::printFactor("startup_first_frame_vs_bare_start",
                              reference > 0 ? frame / reference : 0.0);
    return 0;
}
