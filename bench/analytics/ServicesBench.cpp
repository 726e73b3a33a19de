// Outside services at launch: what TSNThirdParty::configure costs the main thread, and what a
// store link costs on the application's URL road before the desktop hand-off.
//
// services_configure: each run is a fresh process (the start-up's hooks and guards are once per
// process), with a private home; the child times one configure() on its main thread and prints
// it with the main thread's CPU time; the figure is the median of the wall times. Nothing in
// configure waits for the network: the template and settings fetches are started, not awaited.
//
// store_link_hooks: one store link through the cross-promotion hook, the affiliate hook and the
// application's own opening, ending at a hand-off that only counts (Google Benchmark, in
// process, after the hooks are installed).
//
// Headlines: "figure services_configure = N ms", "figure store_link_hooks = N ms".

#include "analytics/ACPCoordinator.h"
#include "analytics/ALAffiliateManager.h"
#include "analytics/TSNThirdParty.h"
#include "platform/kit/Application.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kServicesBenchRuns = 9;
int gServicesBenchHandOffs = 0;

long mainThreadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

/// Prints "<wall ms> <main thread's CPU ms> <its page faults>" of one configure(). A fresh
/// process faults in every code page it runs for the first time; on a virtual machine each fault
/// costs microseconds of CPU time.
int runConfigureChild() {
    const long faultsStart = mainThreadPageFaults();
    const double cpuStart = (benchsupport::threadSeconds() * 1e3);
    const auto start = std::chrono::steady_clock::now();
    TSNThirdParty::configure();
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = (benchsupport::threadSeconds() * 1e3) - cpuStart;
    std::printf("%.3f %.3f %ld\n", elapsed, cpu, mainThreadPageFaults() - faultsStart);
    std::fflush(stdout);
    // Leave at once: the fetches it started are not part of the figure.
    std::_Exit(0);
}

struct ConfigureRun {
    double wall = -1;
    double cpu = -1;
    double faults = -1;
};

ConfigureRun spawnConfigure(const std::string& self) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        execl(self.c_str(), self.c_str(), "--configure", nullptr);
        std::_Exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ConfigureRun run;
    if (std::sscanf(out.c_str(), "%lf %lf %lf", &run.wall, &run.cpu, &run.faults) != 3) {
        return {};
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StoreLinkHooks(benchmark::State& state) {
    auto& application = kit::Application::shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(application.openExternalURL(
            "https://apps.apple.com/us/app/instagram/id389801252?mt=8"));
    }
}
BENCHMARK(BM_StoreLinkHooks)->Unit(benchmark::kMicrosecond);

class ServicesBenchReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            m_milliseconds = run.GetAdjustedRealTime() / 1000.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double m_milliseconds = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--configure") == 0) {
        return runConfigureChild();
    }
    char home[] = "/tmp/tsn-bench-services-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("bench_services: mkdtemp");
        return 1;
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        setenv(name, (std::string(home) + "/" + name).c_str(), 1);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<double> configure;
    std::vector<double> configureCPU;
    std::vector<double> configureFaults;
    spawnConfigure(self); // warm-up: first-launch files
    for (int i = 0; i < kServicesBenchRuns; ++i) {
        const auto run = spawnConfigure(self);
        configure.push_back(run.wall);
        configureCPU.push_back(run.cpu);
        configureFaults.push_back(run.faults);
    }
    std::sort(configure.begin(), configure.end());

    auto& application = kit::Application::shared();
    application.setURLHandOff([](const std::string&) {
        ++gServicesBenchHandOffs;
        return true;
    });
    ALAffiliateManager::sharedManager().activateForWindow(nullptr);
    ACPCoordinator::sharedInstance()->setupWithSettingsURL({});
    ACPCoordinator::sharedInstance()->setVerboseLoggingEnabled(false);
    benchmark::Initialize(&argc, argv);
    ServicesBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(home);

    std::printf("configure: median %.2f ms, best %.2f ms, worst %.2f ms over %d runs; main "
                "thread's CPU time median %.2f ms, page faults median %.0f\n",
                configure[configure.size() / 2], configure.front(), configure.back(),
                kServicesBenchRuns, median(configureCPU), median(configureFaults));
    std::printf("figure services_configure = %.2f ms\n", configure[configure.size() / 2]);
    std::printf("figure store_link_hooks = %.4f ms\n", reporter.m_milliseconds);
    return 0;
}
