// Banner-wall benchmarks against a loopback wall service (tests/support/WallService.h).
//
// - update: a full content update of every catalogue page (the banners page with 20 banner
//   slots, each picture fetched, and the help page with its 3 files) into empty caches:
//   "figure wall_update" is the mean time from startContentUpdate to the finish report. The
//   wall's page catalogue has exactly two pages, "Help" and "More"; a third configured name has
//   no address and would only measure a refusal, so the update renews these two.
//   The main loop is run pass by pass (every queued task and due timer, as the application's
//   loop runs them between waits) and each pass that ran work is timed, on the clock and in the
//   main thread's processor time: "figure wall_update_main_pause" is the longest such pass, the
//   longest the update's own main-thread work kept the loop from anything else
//   (startContentUpdate, called on the main thread, counts as one). Its processor time is
//   printed beside it (a loaded machine can stretch the clock time by preempting the thread).
//   The worker pool is started before the first update, as the application's launch has it
//   started long before its first content update: the pool's one-time start (all its workers,
//   from the thread that queues the first job: 4-7 ms measured on the main thread here) is
//   the launch's cost, not the update's.
//   A main-queue ticker due every millisecond also records how late the loop gets to it, and the
//   same ticker over an idle second shows the machine's own share of that lateness.
// - read: a page's banners, wall information and badge rules read from a warm prime cache, as
//   the banners page does when shown: "figure wall_read".
//
// There is no reference implementation to compare with: these are figures only.

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGContentUpdateAgent.h"
#include "promotion/wall/KGWebserviceOperation.h"
#include "tests/support/TempDir.h"
#include "tests/support/WallService.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double gUpdateMs = 0;
double gMainPauseMs = 0;
double gMainPauseCpuMs = 0;
double gMainLatenessMs = 0;
int gMainPauseIndex = 0;
int gMainPassCount = 0;
double gReadMs = 0;

/// The longest main-thread pass that ran work: clock time and processor time, milliseconds.
struct WallBenchPasses {
    double longestMs = 0;
    double longestCpuMs = 0;
    /// Which pass was the longest (0: the startContentUpdate call) and how many ran work.
    int longestIndex = 0;
    int count = 0;

    void add(double ms, double cpuMs) {
        if (ms > longestMs) {
            longestIndex = count;
        }
        ++count;
        longestMs = std::max(longestMs, ms);
        longestCpuMs = std::max(longestCpuMs, cpuMs);
    }
};

struct WallBenchWatcher final : IKGContentUpdateAgentDelegate {
    std::atomic<bool> finished{false};
    void contentAgentDidFinishUpdating(KGContentUpdateAgent&) override { finished = true; }
};

/// A private home with the wall's configuration pointing at `service`.
void wallBenchHome(const testsupport::TempDir& home, const wallservice::WallService& service) {
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("TSN_RESOURCES_DIR", (home.path() / "resources").c_str(), 1);
    std::filesystem::create_directories(home.path() / "resources");
    base::PropertyList::writeFile(
        home.path() / "resources" / "Kitegrid-Config.plist",
        base::Value(base::Value::Dictionary{
            {"KGPages",
             base::Value(base::Value::Array{base::Value("More"), base::Value("Help")})}}));
    KGConfig::instance().reload();
    KGConfig::instance().setServiceKeys(
        {service.base(), service.apiURL(), wallservice::kSDKKey, wallservice::kAESKey, "", ""});
    KGCacheManager::instance().resetForTesting();
    // What the set-up left on the main queue runs here, not in the update's first pass.
    base::RunLoop::main().runUntilIdle();
}

/// A main-queue task due every millisecond that records how late the main loop gets to it.
class WallBenchTicker {
public:
    WallBenchTicker() { arm(); }
    ~WallBenchTicker() {
        *m_running = false;
        base::RunLoop::main().runFor(0.005);
    }
    double longestLateness() const { return *m_longest; }

private:
    void arm() {
        *m_due = Clock::now() + std::chrono::milliseconds(1);
        base::DispatchQueue::main().after(
            0.001, [longest = m_longest, running = m_running, due = m_due, this] {
                const auto late =
                    std::chrono::duration<double, std::milli>(Clock::now() - *due).count();
                *longest = std::max(*longest, late);
                if (*running) {
                    arm();
                }
            });
    }

    std::shared_ptr<double> m_longest = std::make_shared<double>(0);
    std::shared_ptr<bool> m_running = std::make_shared<bool>(true);
    std::shared_ptr<Clock::time_point> m_due = std::make_shared<Clock::time_point>();
};

struct WallBenchUpdateResult {
    double totalMs = 0;
    WallBenchPasses passes;
    double latenessMs = 0;
};

/// Runs the main loop pass by pass until `done()` (or 60 s), timing every pass that ran work.
template <class Done> void wallBenchRunPasses(WallBenchPasses& passes, Done done) {
    const auto start = Clock::now();
    while (!done() && Clock::now() - start < std::chrono::seconds(60)) {
        const auto passStart = Clock::now();
        const double cpuStart = (benchsupport::threadSeconds() * 1e3);
        if (base::RunLoop::main().runUntilIdle() > 0) {
            passes.add(std::chrono::duration<double, std::milli>(Clock::now() - passStart).count(),
                       (benchsupport::threadSeconds() * 1e3) - cpuStart);
        }
        // The application's loop waits here for the next task or timer.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

/// Runs one update.
WallBenchUpdateResult wallBenchUpdate() {
    auto agent = KGContentUpdateAgent::make();
    auto watcher = std::make_shared<WallBenchWatcher>();
    agent->setDelegate(watcher);
    WallBenchUpdateResult result;
    WallBenchTicker ticker;
    const auto start = Clock::now();
    const double cpuStart = (benchsupport::threadSeconds() * 1e3);
    agent->startContentUpdate();
    result.passes.add(std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                      (benchsupport::threadSeconds() * 1e3) - cpuStart);
    wallBenchRunPasses(result.passes, [&watcher] { return watcher->finished.load(); });
    result.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    result.latenessMs = ticker.longestLateness();
    return result;
}

/// The ticker's longest lateness over `seconds` of an idle main loop: what the machine itself
/// adds to the lateness (scheduling of a loaded machine), printed beside it.
double wallBenchIdleLateness(double seconds) {
    WallBenchTicker ticker;
    WallBenchPasses passes;
    const auto start = Clock::now();
    wallBenchRunPasses(
        passes, [&] { return Clock::now() - start >= std::chrono::duration<double>(seconds); });
    return ticker.longestLateness();
}

void update(benchmark::State& state) {
    wallservice::WallService service(20, 1, testsupport::LoopbackServer::KeepAlive::On);
    double total = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        testsupport::TempDir home;
        wallBenchHome(home, service);
        state.ResumeTiming();
        const auto result = wallBenchUpdate();
        total += result.totalMs;
        ++count;
        if (result.passes.longestMs > gMainPauseMs) {
            gMainPauseIndex = result.passes.longestIndex;
            gMainPassCount = result.passes.count;
        }
        gMainPauseMs = std::max(gMainPauseMs, result.passes.longestMs);
        gMainPauseCpuMs = std::max(gMainPauseCpuMs, result.passes.longestCpuMs);
        gMainLatenessMs = std::max(gMainLatenessMs, result.latenessMs);
    }
    gUpdateMs = count > 0 ? total / static_cast<double>(count) : 0;
}
BENCHMARK(update)->Unit(benchmark::kMillisecond)->Iterations(10);

void read(benchmark::State& state) {
    wallservice::WallService service(20, 1, testsupport::LoopbackServer::KeepAlive::On);
    testsupport::TempDir home;
    wallBenchHome(home, service);
    wallBenchUpdate();
    auto& reader = KGContentReadAgent::instance();
    double total = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto banners = reader.bannersForPage("More");
        auto info = reader.kitegridInfoForPage("More");
        auto badges = reader.badgesForPage("More");
        benchmark::DoNotOptimize(banners);
        benchmark::DoNotOptimize(info);
        benchmark::DoNotOptimize(badges);
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++count;
        if (banners.size() != 20) {
            state.SkipWithError("the banners page was not read whole");
        }
    }
    gReadMs = count > 0 ? total / static_cast<double>(count) : 0;
}
BENCHMARK(read)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    base::Log::setMinimumLevel(base::LogLevel::Error);
    {
        // Start the worker pool, as the application's launch has.
        std::promise<void> started;
        KGBaseWebserviceOperation::networkQueue().async([&started] { started.set_value(); });
        started.get_future().wait();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("figure wall_update = %.1f ms\n", gUpdateMs);
    std::printf("longest main-thread pass of an update: %.2f ms clock, %.2f ms processor time "
                "(pass %d of %d; pass 0 is the startContentUpdate call)\n",
                gMainPauseMs, gMainPauseCpuMs, gMainPauseIndex, gMainPassCount);
    std::printf("main-queue ticker, longest lateness: %.2f ms during updates, %.2f ms over an "
                "idle second (the machine's share)\n",
                gMainLatenessMs, wallBenchIdleLateness(1.0));
    std::printf("figure wall_update_main_pause = %.2f ms\n", gMainPauseMs);
    std::printf("figure wall_read = %.2f ms\n", gReadMs);
    return 0;
}
