// Benchmarks of the in-app messages client against a loopback messages service:
//
//   "figure messages_start" is the time TSNNotecastManager::start() takes on the main thread when
//   every start needs a new session (the service answers a validity of 0): the configuration,
//   the profile, the session and its parts are made, the update is queued. The service's answer
//   and the pictures are not waited for (they arrive on the general queue). Goal: under 2 ms.
//
//   "figure banner_show" is the time from the spot callback's return (the show is decided) to the
//   banner's first frame: the show activity reaches the main thread, the banner screen is made
//   with the session's decoded picture (the cache is warm), laid out in a phone-667 window and
//   drawn into pixels. Goal: under 50 ms.
//
// There is no reference implementation to compare with: these are figures only.

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/kit/Screenshot.h"
#include "platform/kit/Window.h"
#include "promotion/messages/NQ3BannerViewController.h"
#include "promotion/messages/NQ3Notecast.h"
#include "promotion/messages/NQ3ShowActivity.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "tests/support/MessageService.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using MessagesBenchClock = std::chrono::steady_clock;

double gStartMs = 0;
double gBannerShowMs = 0;

/// A private home and a client of its own for `service`.
struct MessagesBenchHome {
    testsupport::TempDir home;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<NQ3Notecast> client;

    MessagesBenchHome() {
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        defaults = std::make_unique<base::UserDefaults>(home.path() / "defaults.json");
        NQ3Notecast::Environment environment;
        environment.cachesFolder = home.path() / "cache";
        environment.defaults = defaults.get();
        client = std::make_unique<NQ3Notecast>(std::move(environment));
    }
    ~MessagesBenchHome() { settle(); }

    void settle() const {
        base::RunLoop::main().runUntil([this] { return client->state() != NQ3Notecast::Updating; },
                                       30.0);
        bool done = false;
        client->afterGeneralQueue([&done] { done = true; });
        base::RunLoop::main().runUntil([&done] { return done; }, 30.0);
    }
};

void start(benchmark::State& state) {
    messageservice::MessageService service;
    service.setValidity(0);
    MessagesBenchHome home;
    auto& manager = TSNNotecastManager::instance();
    manager.resetForTesting();
    manager.setClientForTesting(home.client.get());
    manager.setConfigurationForTesting(service.config());
    manager.nq3DidFinishUpdateBlock = [] {}; // offers nothing: only the start is measured
    double total = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        const auto begin = MessagesBenchClock::now();
        manager.start();
        total +=
            std::chrono::duration<double, std::milli>(MessagesBenchClock::now() - begin).count();
        ++count;
        state.PauseTiming();
        home.settle();
        state.ResumeTiming();
    }
    manager.resetForTesting();
    gStartMs = count > 0 ? total / static_cast<double>(count) : 0;
}
BENCHMARK(start)->Unit(benchmark::kMillisecond)->Iterations(30);

void bannerShow(benchmark::State& state) {
    messageservice::MessageService service;
    MessagesBenchHome home;
    auto window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
    home.client->updateDataWithConfig(service.config());
    home.settle();

    MessagesBenchClock::time_point decided;
    MessagesBenchClock::time_point drawn;
    std::shared_ptr<NQ3BannerViewController> shown;
    NQ3ShowActivity::Finished finishShow;
    NQ3ShowActivity::setPresenter(
        [&](const NQ3ShowContent& content, NQ3ShowActivity::Finished finished) {
            auto controller = NQ3BannerViewController::make();
            controller->setImage(content.image);
            controller->setMasterOrientation(1);
            controller->view()->setFrame(window->bounds());
            window->addSubview(controller->view());
            controller->view()->layoutIfNeeded();
            auto pixels = kit::screenshot(*window);
            benchmark::DoNotOptimize(pixels);
            drawn = MessagesBenchClock::now();
            shown = controller;
            finishShow = std::move(finished);
        });
    double total = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        drawn = {};
        home.client->activateAdsSpotWithName(
            "StartingAds", [&](NQ3SpotActivationContext&) { decided = MessagesBenchClock::now(); });
        base::RunLoop::main().runUntil([&] { return finishShow != nullptr; }, 30.0);
        if (!finishShow) {
            state.SkipWithError("the banner was not shown");
            break;
        }
        total += std::chrono::duration<double, std::milli>(drawn - decided).count();
        ++count;
        state.PauseTiming();
        shown->view()->removeFromSuperview();
        std::exchange(finishShow, nullptr)(NQ3ShowOutcome::Closed);
        base::RunLoop::main().runUntil([&] { return home.client->state() == NQ3Notecast::Ready; },
                                       30.0);
        state.ResumeTiming();
    }
    NQ3ShowActivity::setPresenter(nullptr);
    gBannerShowMs = count > 0 ? total / static_cast<double>(count) : 0;
}
BENCHMARK(bannerShow)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    base::Log::setMinimumLevel(base::LogLevel::Error);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("figure messages_start = %.3f ms\n", gStartMs);
    std::printf("figure banner_show = %.2f ms\n", gBannerShowMs);
    return 0;
}
