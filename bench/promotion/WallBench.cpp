// Banner-wall benchmarks against a loopback wall service (tests/support/WallService.h).
//
// - update: a full content update of every catalogue page (the banners page with 20 banner
//   slots, each picture fetched, and the help page with its 3 files) into empty caches:
//   "figure wall_update" is the mean time from startContentUpdate to the finish report. The
//   wall's page catalogue knows these two pages only; a third configured name has no address
//   and would only measure a refusal.
//   While it runs, a main-queue ticker due every millisecond measures how late the main thread
//   gets to it: "figure wall_update_main_pause" is the longest lateness seen (startContentUpdate
//   itself runs on the main thread and is counted as a pause too).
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
#include "tests/support/TempDir.h"
#include "tests/support/WallService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double gUpdateMs = 0;
double gMainPauseMs = 0;
double gReadMs = 0;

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

/// Runs one update; returns its time and the main thread's longest lateness in milliseconds.
std::pair<double, double> wallBenchUpdate() {
    auto agent = KGContentUpdateAgent::make();
    auto watcher = std::make_shared<WallBenchWatcher>();
    agent->setDelegate(watcher);
    WallBenchTicker ticker;
    const auto start = Clock::now();
    agent->startContentUpdate();
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The loop runs as the application's does, firing its timers on time (runUntil would only
    // wake for posted tasks and starve the ticker).
    while (!watcher->finished.load() && Clock::now() - start < std::chrono::seconds(60)) {
        base::RunLoop::main().runFor(0.001);
    }
    const double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {totalMs, std::max(startMs, ticker.longestLateness())};
}

/// The ticker's longest lateness over `seconds` of an idle main loop: what the machine itself
/// adds to the pause figure (scheduling of a loaded machine), printed beside it.
double wallBenchIdleLateness(double seconds) {
    WallBenchTicker ticker;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        base::RunLoop::main().runFor(0.001);
    }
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
        const auto [ms, pause] = wallBenchUpdate();
        total += ms;
        ++count;
        gMainPauseMs = std::max(gMainPauseMs, pause);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("figure wall_update = %.1f ms\n", gUpdateMs);
    std::printf("idle main loop, longest lateness over 1 s (the machine's share of the pause): "
                "%.2f ms\n",
                wallBenchIdleLateness(1.0));
    std::printf("figure wall_update_main_pause = %.2f ms\n", gMainPauseMs);
    std::printf("figure wall_read = %.2f ms\n", gReadMs);
    return 0;
}
