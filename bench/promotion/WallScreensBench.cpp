// Banner-wall screen benchmarks on the 667-point phone (375 x 667 points at scale 2), with the
// wall's built-in pages (three banners) from the application's resources and a private home.
//
// - wall_open: from a warm cache (the wall was opened and closed once, so the cache is seeded
//   and the fonts are loaded), the time from the tap's call (`showInViewController`) until the
//   wall is pushed and the first frame of its slide-in is drawn (Window::renderChanges into a
//   screen-sized bitmap). Median of 15 opens. Goal: under 100 ms.
// - carousel_frame: on one core (the process is pinned to the core it starts on), three swipes
//   of the banner carousel frame by frame at 60 Hz: each frame steps the carousel's motion,
//   lays out and draws the changed area. The worst frame on the clock (the worst frame's
//   processor time is printed beside it). Goal: under 8 ms.
// - carousel_change_frame: on the same core, a banner taken out of the carousel and put back,
//   both animated (the others move to close the gap and to make room), frame by frame; the
//   worst frame. page_renew_frame: the banners page renewed (a new carousel built from the
//   cache and cross-faded over the old one), frame by frame from the request until the fade has
//   ended; the worst frame. Goal for every wall frame: under 16 ms.
//
// No reference library does this work; both are figures.

#include "app/TSNNavigationChildController.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "promotion/wall/KGBannersCarouselController.h"
#include "promotion/wall/KGBannersPageController.h"
#include "promotion/wall/KGCarouselView.h"
#include "promotion/wall/KGKitegridViewController.h"
#include "promotion/wall/KGUnitViewController.h"
#include "promotion/wall/TSNKiteGridManager.h"

#include "bench/support/Headlines.h"

#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kWallBenchOpens = 15;
constexpr double kWallBenchFrame = 1.0 / 60;

struct WallBenchScreen {
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TSNNavigationChildController> container;
    std::shared_ptr<kit::ViewController> root;
    gfx::BitmapContext screen{750, 1334, gfx::Opacity::Opaque, 2};

    WallBenchScreen() {
        window = kit::Window::make(kit::Screen::main().bounds());
        container = TSNNavigationChildController::make();
        root = kit::ViewController::make();
        window->setRootViewController(container);
        container->setChildViewController(root);
        window->makeKeyAndVisible();
        base::RunLoop::main().runUntilIdle();
        window->renderChanges(screen.canvas());
    }

    std::shared_ptr<KGKitegridViewController> wall() const {
        return std::dynamic_pointer_cast<KGKitegridViewController>(
            container->currentPushController());
    }

    /// Opens the wall; the seconds until its first slide-in frame is drawn.
    double open() {
        const auto start = benchsupport::Clock::now();
        TSNKiteGridManager::instance().showInViewController(root);
        base::RunLoop::main().runUntil([this] { return wall() != nullptr; }, 30);
        base::RunLoop::main().runUntilIdle();
        window->renderChanges(screen.canvas());
        return benchsupport::secondsSince(start);
    }

    void settle(double seconds) {
        for (double t = 0; t < seconds; t += kWallBenchFrame) {
            base::RunLoop::main().runFor(kWallBenchFrame);
            window->renderChanges(screen.canvas());
        }
    }

    /// Draws frames until `done` and then for `after` seconds more; the worst frame on the clock
    /// and in processor time.
    std::pair<double, double> worstFramesUntil(const std::function<bool()>& done, double after) {
        double worst = 0;
        double worstCpu = 0;
        double left = after;
        for (int frame = 0; frame < 6000 && left > 0; ++frame) {
            const auto start = benchsupport::Clock::now();
            const double cpuStart = benchsupport::threadSeconds();
            base::RunLoop::main().runFor(kWallBenchFrame);
            window->renderChanges(screen.canvas());
            worst = std::max(worst, benchsupport::secondsSince(start));
            worstCpu = std::max(worstCpu, benchsupport::threadSeconds() - cpuStart);
            if (done()) {
                left -= kWallBenchFrame;
            }
        }
        return {worst, worstCpu};
    }

    void close() {
        TSNKiteGridManager::instance().onDone();
        settle(0.5);
    }
};

std::shared_ptr<KGBannersPageController> wallBenchPage(const KGKitegridViewController& wall) {
    for (const auto& unit : wall.unitControllers()) {
        if (auto page =
                std::dynamic_pointer_cast<KGBannersPageController>(unit->pageController())) {
            return page;
        }
    }
    return nullptr;
}

std::shared_ptr<KGCarouselView> wallBenchCarousel(const KGKitegridViewController& wall) {
    const auto page = wallBenchPage(wall);
    const auto carousel = page ? page->carouselController() : nullptr;
    return carousel ? carousel->carousel() : nullptr;
}

} // namespace

int main() {
    const auto home =
        std::filesystem::temp_directory_path() / ("tsn-wall-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    for (const auto* name :
         {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        ::setenv(name, (home / name).c_str(), 1);
    }
    kit::DeviceProfile::setActive(*kit::DeviceProfile::named("phone-667"));
    base::ManualClockScope clock;
    double openSeconds = 0;
    double worstFrame = 0;
    double worstFrameCpu = 0;
    double changeFrame = 0;
    double changeFrameCpu = 0;
    double renewFrame = 0;
    double renewFrameCpu = 0;
    {
        WallBenchScreen bench;
        bench.open(); // the cold open seeds the cache
        bench.settle(0.5);
        bench.close();
        std::vector<double> opens;
        for (int i = 0; i < kWallBenchOpens; ++i) {
            opens.push_back(bench.open());
            bench.settle(0.5);
            bench.close();
        }
        openSeconds = benchsupport::median(opens);

        // One core for the swipes.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(std::max(0, ::sched_getcpu())), &one);
        ::sched_setaffinity(0, sizeof(one), &one);
        bench.open();
        bench.settle(0.5);
        const auto wall = bench.wall();
        const auto carousel = wall ? wallBenchCarousel(*wall) : nullptr;
        if (carousel) {
            for (int swipe = 1; swipe <= 3; ++swipe) {
                carousel->scrollToItemAtIndex(swipe % carousel->numberOfItems(), true);
                for (double t = 0; t < KGCarouselView::kScrollDuration + 0.1;
                     t += kWallBenchFrame) {
                    const auto start = benchsupport::Clock::now();
                    const double cpuStart = benchsupport::threadSeconds();
                    base::RunLoop::main().runFor(kWallBenchFrame);
                    bench.window->renderChanges(bench.screen.canvas());
                    worstFrame = std::max(worstFrame, benchsupport::secondsSince(start));
                    worstFrameCpu =
                        std::max(worstFrameCpu, benchsupport::threadSeconds() - cpuStart);
                }
            }
        }
        const auto page = wall ? wallBenchPage(*wall) : nullptr;
        if (const auto controller = page ? page->carouselController() : nullptr) {
            const auto banner = controller->exposedBanners().front();
            controller->removeBanner(0, true);
            auto frames = bench.worstFramesUntil([] { return true; },
                                                 KGCarouselView::kItemChangeDuration + 0.1);
            controller->insertBanner(banner, 0, true);
            const auto back = bench.worstFramesUntil([] { return true; },
                                                     KGCarouselView::kItemChangeDuration + 0.1);
            changeFrame = std::max(frames.first, back.first);
            changeFrameCpu = std::max(frames.second, back.second);

            page->pageDidUpdated();
            frames = bench.worstFramesUntil(
                [&] { return page->carouselController() != controller; },
                KGBannersPageController::kCarouselFadeDuration + 0.1);
            renewFrame = frames.first;
            renewFrameCpu = frames.second;
        }
        bench.close();
        kit::Layer::tickAnimations(base::Clock::currentTime() + 3600);
    }
    std::filesystem::remove_all(home);
    benchsupport::printFigure("wall_open", openSeconds * 1e3, "ms");
    std::printf("carousel, worst frame in processor time: %.2f ms\n", worstFrameCpu * 1e3);
    benchsupport::printFigure("carousel_frame", worstFrame * 1e3, "ms");
    std::printf("banner change, worst frame in processor time: %.2f ms\n", changeFrameCpu * 1e3);
    benchsupport::printFigure("carousel_change_frame", changeFrame * 1e3, "ms");
    std::printf("page renewal, worst frame in processor time: %.2f ms\n", renewFrameCpu * 1e3);
    benchsupport::printFigure("page_renew_frame", renewFrame * 1e3, "ms");
    return 0;
}
