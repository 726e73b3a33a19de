/*
 * Tests the wall's screens as the user drives them through TSNKiteGridManager and the fixture's
 * fingers. They cover showing and closing, a preload that never ends, switching pages, the banner
 * carousel and its taps, the route a launched link takes out of the application, the badge, and
 * header geometry. ScopedBannersPageMaker swaps the factory for the banners page during a test and
 * puts the standard maker back afterwards. Parameterised suites run the same checks over carousel
 * moves and device profiles, including the slide-in and the golden pictures.
 */
#include "tests/promotion/wall/WallScreensTestSupport.h"

#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGBannerView.h"
#include "promotion/wall/KGBannersCarouselController.h"
#include "promotion/wall/KGBannersPageController.h"
#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGCarouselView.h"
#include "promotion/wall/KGDefaultHeaderView.h"
#include "promotion/wall/KGPageControllerFactory.h"
#include "promotion/wall/KGUnitViewController.h"

#include "platform/kit/GoldenImage.h"
#include "platform/kit/HookRegistry.h"
#include "platform/sys/DesktopServices.h"
#include "tests/support/ScreenFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

using walltest::bannersPage;
using walltest::carouselOf;
using walltest::WallScreensFixture;

/// A page whose content never arrives.
class KGStuckPageController : public KGPageViewController {
public:
    using KGPageViewController::KGPageViewController;
    // Never calls completePreloading, so a page made by this class never finishes preloading.
    void initiatePreloading() override {}
};

/// Sets the maker of the banners page for its lifetime; the real one again afterwards.
class ScopedBannersPageMaker {
public:
    // Registration replaces whatever maker the Banners kind had, for every wall made while this
    // object lives.
    explicit ScopedBannersPageMaker(KGPageControllerMaker maker) {
        kgRegisterPageControllerMaker(KGPageKind::Banners, std::move(maker));
    }
    // Always restores a maker that builds the standard banners page, so the next show gets the
    // normal page.
    ~ScopedBannersPageMaker() {
        kgRegisterPageControllerMaker(KGPageKind::Banners, [](const std::string& page) {
            return std::make_shared<KGBannersPageController>(page);
        });
    }
    // Copying is deleted, so the restoring destructor runs once per replacement.
    ScopedBannersPageMaker(const ScopedBannersPageMaker&) = delete;
    ScopedBannersPageMaker& operator=(const ScopedBannersPageMaker&) = delete;
};

class WallScreensTest : public WallScreensFixture {};

TEST_F(WallScreensTest, TwoQuickTapsMakeOneWallAndIsVisibleFollowsIt) {
    // Each wall made builds its banners page: counting those counts the walls.
    int bannersPages = 0;
    const ScopedBannersPageMaker counting([&bannersPages](const std::string& page) {
        ++bannersPages;
        return std::make_shared<KGBannersPageController>(page);
    });
    auto& manager = TSNKiteGridManager::instance();
    EXPECT_FALSE(manager.isVisible()) << "before the first show";
    // Two taps in a row: the second arrives while the first show is still preloading.
    manager.showInViewController(m_root);
    manager.showInViewController(m_root);
    EXPECT_TRUE(manager.showInProgress());
    // isVisible turns true only once the wall is pushed, not while it preloads.
    EXPECT_FALSE(manager.isVisible()) << "while the wall preloads";
    ASSERT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
    EXPECT_TRUE(manager.isVisible()) << "during the slide-in";
    EXPECT_FALSE(manager.showInProgress());
    // A third tap while the wall is on screen must not start another show.
    manager.showInViewController(m_root); // a third tap, on the edge the slide leaves uncovered
    runFor(1);
    int walls = 0;
    // Counts walls across the three push levels, so a duplicate wall at any depth would show up.
    for (const auto& level : {m_container->activeChildFirstPushViewController(),
                              m_container->activeChildSecondPushViewController(),
                              m_container->activeChildThirdPushViewController()}) {
        walls += std::dynamic_pointer_cast<KGKitegridViewController>(level) ? 1 : 0;
    }
    EXPECT_EQ(walls, 1);
    EXPECT_EQ(bannersPages, 1) << "the second tap made no wall of its own";

    // onDone keeps isVisible true for the whole slide-out; it turns false only after the pop.
    manager.onDone();
    EXPECT_TRUE(manager.isVisible()) << "while it slides out";
    runFor(0.5);
    EXPECT_FALSE(manager.isVisible()) << "after the pop";
    EXPECT_EQ(m_container->currentPushController(), nullptr);
}

TEST_F(WallScreensTest, BackDuringTheSlideInClosesTheWallAndASecondBackPopsNothingElse) {
    auto& manager = TSNKiteGridManager::instance();
    auto screen = kit::ViewController::make();
    m_container->pushChildViewController(screen);
    manager.showInViewController(screen);
    ASSERT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
    runFor(0.1);
    // The second onDone comes while the first close is still running. It must not pop the screen
    // beneath as well.
    manager.onDone();
    manager.onDone();
    runFor(0.5);
    EXPECT_FALSE(manager.isVisible());
    EXPECT_EQ(m_container->currentPushController(), screen)
        << "the screen below the wall stays pushed";
    // The close must also clear the show state, or this second show would be refused.
    manager.showInViewController(screen);
    EXPECT_TRUE(waitUntil([&] { return pushedWall() != nullptr; })) << "the next show works";
}

TEST_F(WallScreensTest, APreloadThatNeverEndsEndsTheShowAfterFiveSeconds) {
    walltest::WallLogCapture log;
    auto& manager = TSNKiteGridManager::instance();
    {
        const ScopedBannersPageMaker stuck([](const std::string& page) {
            return std::make_shared<KGStuckPageController>(page);
        });
        manager.showInViewController(m_root);
        // At 4.9 s the show is still waiting; by 5.1 s it has given up, logged once, and pushed
        // nothing.
        runFor(4.9);
        EXPECT_TRUE(manager.showInProgress());
        runFor(0.2);
        EXPECT_FALSE(manager.showInProgress()) << "the next tap must work";
        EXPECT_EQ(pushedWall(), nullptr);
        EXPECT_EQ(log.count("not ready within 5 s"), 1u);
    }
    manager.showInViewController(m_root);
    EXPECT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
}

TEST_F(WallScreensTest, AnEmptyPageListShowsTheEmptyWall) {
    walltest::WallLogCapture log;
    auto config = defaultBundleConfig();
    // An empty KGPages array still yields one unit, so the wall has something to show.
    config["KGPages"] = base::Value(base::Value::Array{});
    writeBundleConfig(config);
    reopen();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->unitControllers().size(), 1u);
    EXPECT_EQ(wall->selectedUnitController(), wall->unitControllers().front());
    wall->pageSwitchButtonTouchUpInside();
    // With one unit, both the pages button and a request for index 3 leave the selection at 0.
    wall->setSelectedPageIndex(3);
    EXPECT_EQ(wall->selectedPageIndex(), 0);
    EXPECT_EQ(log.count("no pages"), 1u);
}

TEST_F(WallScreensTest, ThePagesButtonCyclesThroughThePagesAndIgnoresASecondSwitch) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->unitControllers().size(), 2u);
    EXPECT_EQ(wall->selectedPageIndex(), 0);
    wall->pageSwitchButtonTouchUpInside();
    EXPECT_TRUE(wall->isPageSwitching());
    // The second press lands during the cross-dissolve and is dropped, so the wall moves one page,
    // not two.
    wall->pageSwitchButtonTouchUpInside();
    runFor(0.5);
    EXPECT_EQ(wall->selectedPageIndex(), 1) << "the switch during the cross-dissolve is dropped";
    wall->pageSwitchButtonTouchUpInside();
    runFor(0.5);
    EXPECT_EQ(wall->selectedPageIndex(), 0) << "the last page wraps to the first";
    // The unit switched away from is detached from the wall.
    EXPECT_EQ(wall->unitControllers()[1]->parentViewController(), nullptr);
}

TEST_F(WallScreensTest, ASwitchAskedForDuringASwitchIsDropped) {
    auto config = defaultBundleConfig();
    config["KGPages"] =
        base::Value(base::Value::Array{base::Value("More"), base::Value("Help"),
                                       base::Value("Elsewhere")});
    writeBundleConfig(config);
    reopen();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->unitControllers().size(), 3u);
    wall->setSelectedPageIndex(1);
    ASSERT_TRUE(wall->isPageSwitching());
    // Asked for while the switch to page 1 is running, this request is lost rather than queued.
    wall->setSelectedPageIndex(2);
    runFor(0.5);
    EXPECT_EQ(wall->selectedPageIndex(), 1);
    EXPECT_EQ(wall->selectedUnitController(), wall->unitControllers()[1]);
    EXPECT_EQ(wall->unitControllers()[2]->parentViewController(), nullptr);

    // A page outside the catalogue has no controller: its unit shows its header alone.
    const auto elsewhere = wall->unitControllers()[2];
    // "Elsewhere" is not in the catalogue, so the factory gives null and the unit has a header but
    // no page. It still counts as preloaded.
    EXPECT_EQ(elsewhere->pageController(), nullptr);
    EXPECT_EQ(kgCreateControllerForPage("Elsewhere"), nullptr);
    wall->setSelectedPageIndex(2);
    runFor(0.5);
    EXPECT_EQ(wall->selectedUnitController(), elsewhere);
    EXPECT_NE(elsewhere->headerView(), nullptr);
    EXPECT_TRUE(elsewhere->isPreloaded());
}

TEST_F(WallScreensTest, EachPagesButtonNamesTheNextPage) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    std::map<std::string, std::string> titles;
    for (const auto& unit : wall->unitControllers()) {
        const auto header = std::dynamic_pointer_cast<KGDefaultHeaderView>(unit->headerView());
        ASSERT_NE(header, nullptr);
        // Keyed by page, so the map shows each page's button naming the other page of the two.
        titles[unit->page()] =
            header->pagesButton()->title(kit::ControlState::Normal).value_or("");
    }
    EXPECT_EQ(titles, (std::map<std::string, std::string>{{"More", "Help"}, {"Help", "More"}}));
}

TEST_F(WallScreensTest, APreloadRunsEachCompletionOnceAndAPreloadedControllerAtOnce) {
    class CountingPage : public KGPageViewController {
    public:
        using KGPageViewController::KGPageViewController;
        void initiatePreloading() override { ++started; }
        int started = 0;
    };
    const auto page = std::make_shared<CountingPage>("More");
    std::vector<int> ran;
    // Two calls before the content is ready start one preload; both completions wait and then run
    // in call order.
    page->preloadWithCompletion([&ran] { ran.push_back(1); });
    page->preloadWithCompletion([&ran] { ran.push_back(2); });
    runUntilIdle();
    EXPECT_EQ(page->started, 1) << "one preload for two callers";
    EXPECT_TRUE(ran.empty()) << "nothing runs before the content is ready";
    page->completePreloading();
    runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(page->isPreloaded());

    // Once preloaded, a further call runs its completion straight away and does not preload again.
    page->preloadWithCompletion([&ran] { ran.push_back(3); });
    runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "a preloaded page answers at once";
    EXPECT_EQ(page->started, 1) << "without preloading again";
}

TEST_F(WallScreensTest, EachBannerBroughtToTheCentreOnScreenIsReportedOncePerSession) {
    auto& kitegrid = KGKitegrid::instance();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    runFor(0.5);
    // The impression is recorded only once the banner is centred on screen, so the side banners
    // stay unreported until scrolled to.
    EXPECT_TRUE(kitegrid.wasImpressionInCurrentSessionForBannerId("banner-0"))
        << "the centred banner once the wall is on screen";
    EXPECT_FALSE(kitegrid.wasImpressionInCurrentSessionForBannerId("banner-1"));
    carousel->scrollToItemAtIndex(1, true);
    runFor(1);
    EXPECT_TRUE(kitegrid.wasImpressionInCurrentSessionForBannerId("banner-1"));
    EXPECT_FALSE(kitegrid.wasImpressionInCurrentSessionForBannerId("banner-2"));
}

TEST_F(WallScreensTest, TheBannersPageShowsEveryBannerCentredOnTheFirst) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto page = bannersPage(*wall);
    ASSERT_NE(page, nullptr);
    const auto carouselController = page->carouselController();
    ASSERT_NE(carouselController, nullptr);
    // All three banners are exposed, and the page control shows one dot for each.
    EXPECT_EQ(carouselController->exposedBanners().size(), 3u);
    const auto carousel = carouselController->carousel();
    EXPECT_EQ(carousel->currentItemIndex(), 0);
    ASSERT_NE(carouselController->pageControl(), nullptr);
    EXPECT_EQ(carouselController->pageControl()->numberOfPages(), 3);
    const auto centred = std::dynamic_pointer_cast<KGBannerView>(carousel->itemViewAtIndex(0));
    ASSERT_NE(centred, nullptr);
    EXPECT_FALSE(centred->image().isNull()) << "the picture came from the cache";
    EXPECT_NEAR(centred->alpha(), 1, 1e-9);
}

TEST_F(WallScreensTest, ABannerWithoutItsPictureShowsAsACardNotAHole) {
    for (const auto* family : {"iphone", "ipad"}) {
        // Deletes banner 0's baked picture for both device families, so its view has no image to
        // show.
        std::filesystem::remove(resources() / "Baked" / family / "More" /
                                KGCache::sha256HashFromString(walltest::bannerPictureURL(0)));
    }
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    const auto missing = std::dynamic_pointer_cast<KGBannerView>(carousel->itemViewAtIndex(0));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->image().isNull());
    const auto page = bannersPage(*wall)->view();
    const auto picture = page->renderImage(page->bounds(), 1);
    const auto centre = missing->convertPointTo(
        gfx::Point(missing->bounds().size.width / 2, missing->bounds().size.height / 2),
        page.get());
    // Samples 6 points above the banner, on the page background.
    const auto above =
        missing->convertPointTo(gfx::Point(missing->bounds().size.width / 2, -6), page.get());
    const auto card = picture.pixelRGBA8(static_cast<int>(centre.x), static_cast<int>(centre.y));
    const auto around = picture.pixelRGBA8(static_cast<int>(above.x), static_cast<int>(above.y));
    int difference = 0;
    // The largest difference across the RGB channels must exceed 8, so the banner's card stands
    // out from the page.
    for (int i = 0; i < 3; ++i) {
        difference = std::max(difference, std::abs(int{card[i]} - int{around[i]}));
    }
    EXPECT_GT(difference, 8) << "the banner's place is drawn like the page around it";

    // The picture arriving later covers the card.
    gfx::ImageContext arrived(gfx::Size(20, 10), gfx::Opacity::Opaque, 1);
    // Once a picture is set, the card background becomes fully transparent.
    missing->setImage(arrived.takeImage());
    EXPECT_EQ(missing->backgroundColor().alpha, 0);
}

TEST_F(WallScreensTest, HeaderButtonTitlesKeepClearOfTheScreenEdges) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    for (const auto& unit : wall->unitControllers()) {
        const auto header = std::dynamic_pointer_cast<KGDefaultHeaderView>(unit->headerView());
        ASSERT_NE(header, nullptr);
        const double width = header->bounds().size.width;
        const auto pages = header->pagesButton()->titleLabel();
        const auto back = header->backButton()->titleLabel();
        ASSERT_TRUE(pages && back);
        const auto pagesFrame = pages->convertRectTo(pages->bounds(), header.get());
        const auto backFrame = back->convertRectTo(back->bounds(), header.get());
        // Each header's titles stay at least 10 points from both edges and do not overlap its
        // centre title.
        EXPECT_GE(pagesFrame.minX(), 10) << unit->page();
        EXPECT_LE(backFrame.maxX(), width - 10) << unit->page();
        EXPECT_LT(pagesFrame.maxX(), header->titleLabel()->frame().minX()) << unit->page();
        EXPECT_GT(backFrame.minX(), header->titleLabel()->frame().maxX()) << unit->page();
    }
}

// dx is in points for a drag and in item steps for a wheel; expected is the index the carousel
// should come to rest on.
struct CarouselMove {
    const char* name;
    double dx;
    bool wheel;
    int expected;
};

class WallCarouselTest : public WallScreensFixture,
                         public ::testing::WithParamInterface<CarouselMove> {};

TEST_P(WallCarouselTest, ADragOrAWheelPagesOneBannerAndTheRowWrapsAround) {
    const auto& move = GetParam();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    const auto centre = carousel->convertPointTo(
        gfx::Point(carousel->bounds().size.width / 2, carousel->bounds().size.height / 2), nullptr);
    if (move.wheel) {
        // One wheel step is the item width times 1.075, so a dx of 0.15 moves about a sixth of an
        // item, yet still pages one.
        const auto step = carousel->itemViewAtIndex(0)->bounds().size.width * 1.075;
        m_fingers.scroll(centre, move.dx * step, 0);
    } else {
        m_fingers.drag(centre, gfx::Point(centre.x + move.dx, centre.y), 8, 0.2);
    }
    runFor(1);
    // Both the carousel and the page control must settle on the expected index.
    EXPECT_EQ(carousel->currentItemIndex(), move.expected);
    EXPECT_FALSE(carousel->isMoving());
    const auto page = bannersPage(*wall)->carouselController()->pageControl();
    EXPECT_EQ(page->currentPage(), move.expected) << "the indicator follows";
}

// With three banners and wrap on, paging back from index 0 lands on 2.
INSTANTIATE_TEST_SUITE_P(
    Moves, WallCarouselTest,
    ::testing::Values(CarouselMove{"DragLeftShowsTheNext", -60, false, 1},
                      CarouselMove{"DragRightFromTheFirstWrapsToTheLast", 60, false, 2},
                      CarouselMove{"ATinyDragStaysPut", -5, false, 0},
                      CarouselMove{"TouchpadRightShowsTheNext", 1, true, 1},
                      CarouselMove{"TouchpadLeftWrapsToTheLast", -1, true, 2},
                      CarouselMove{"AWheelNotchShowsTheNext", 0.15, true, 1},
                      CarouselMove{"AWheelNotchBackWrapsToTheLast", -0.15, true, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(WallScreensTest, ATapOnASideBannerCentresItAndATapOnTheCentredOneLaunchesIt) {
    recordOpenedLinks();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    ASSERT_NE(carousel->itemViewAtIndex(1), nullptr);
    // The first tap on a side banner only centres it; the second tap on the now-centred banner
    // opens its link.
    m_fingers.tap(visibleCentreOfItem(*carousel, 1));
    runFor(1);
    EXPECT_EQ(carousel->currentItemIndex(), 1);
    EXPECT_TRUE(m_openedLinks.empty()) << "a side banner is only centred";
    m_fingers.tap(visibleCentreOfItem(*carousel, 1));
    runFor(0.5);
    EXPECT_EQ(m_openedLinks, std::vector<std::string>{"https://apps.invalid/1"});
}

TEST_F(WallScreensTest, ATapWhileTheRowMovesToAnotherBannerOnlyScrolls) {
    recordOpenedLinks();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    // After 0.2 s the row counts index 1 as current but is still moving, and a tap then must not
    // launch anything.
    m_fingers.tap(visibleCentreOfItem(*carousel, 1));
    runFor(0.2);
    ASSERT_TRUE(carousel->isMoving());
    ASSERT_EQ(carousel->currentItemIndex(), 1) << "the row is most of the way there";
    m_fingers.tap(visibleCentreOfItem(*carousel, 1));
    EXPECT_TRUE(m_openedLinks.empty()) << "a tap on the moving row launches nothing";
    runFor(1);
    EXPECT_FALSE(carousel->isMoving());
    EXPECT_EQ(carousel->currentItemIndex(), 1);
    m_fingers.tap(visibleCentreOfItem(*carousel, 1));
    runFor(0.5);
    EXPECT_EQ(m_openedLinks, std::vector<std::string>{"https://apps.invalid/1"})
        << "once it rests, a tap launches";
}

/// A desktop whose browser never opens, for the end of the application's URL road.
class WallBrokenBrowserDesktop : public sys::DesktopServices {
public:
    // Every hand-off fails. openURL first records the address, so the test can see what reached
    // the desktop.
    sys::HandoffResult copyImagePng(std::span<const std::uint8_t>) override {
        return sys::HandoffResult::failure("no clipboard");
    }
    bool canOpenURL(const std::string& url) override { return isAllowedURL(url); }
    sys::HandoffResult openURL(const std::string& url) override {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url);
        return sys::HandoffResult::failure("The web browser could not be opened.");
    }
    std::vector<sys::DesktopApplication> applicationsForType(const std::string&) override {
        return {};
    }
    sys::HandoffResult openWith(const std::string&, const std::string&,
                                const std::filesystem::path&) override {
        return sys::HandoffResult::failure("no");
    }
    sys::HandoffResult mail(const std::filesystem::path&, const std::string&,
                            const std::string&) override {
        return sys::HandoffResult::failure("no");
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    // Mutable so the const opened() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

/// What the test hook on the application's URL road saw (main thread).
std::vector<std::string>* wallRoadHookSeen = nullptr;

/// A hook on the road, installed once per process, that marks store links as the affiliate
/// hook would and notes what passed while a test listens.
void installWallRoadHook() {
    // Both statics outlive each test: the hook is installed once per process and keeps calling the
    // implementation it replaced.
    static std::once_flag installed;
    static std::function<kit::Application::OpenURLImplementation> previous;
    std::call_once(installed, [] {
        kit::Application::declareHookableOperations();
        previous = kit::HookRegistry::shared().replace<kit::Application::OpenURLImplementation>(
            kit::Application::kHookClassName, kit::Application::kOpenURLOperation,
            [](kit::Application& application, const std::string& url) {
                // With no test listening, URLs pass straight through unchanged.
                if (wallRoadHookSeen == nullptr) {
                    return previous(application, url);
                }
                wallRoadHookSeen->push_back(url);
                // While a test listens, the hook notes the original URL and passes on a marked
                // copy, so the desktop can show that the URL went through the hook.
                return previous(application, url + "?at=hooked");
            });
    });
}

TEST_F(WallScreensTest, ABannerTapTakesTheApplicationsURLRoadAndAFailedOpenIsTold) {
    installWallRoadHook();
    std::vector<std::string> seen;
    wallRoadHookSeen = &seen;
    const auto desktop = std::make_shared<WallBrokenBrowserDesktop>();
    const auto previousDesktop = sys::DesktopServices::setShared(desktop);
    std::vector<std::string> told;
    // The hand-off collects failure messages into told, which the test waits on.
    kit::Application::shared().setURLHandOff([&told](const std::string& url) {
        return sys::DesktopServices::handOffURL(
            url, [&told](const std::string& message) { told.push_back(message); });
    });
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    // Taps the carousel's middle at the height of banner 0, which is centred, so the tap launches
    // it.
    m_fingers.tap(carousel->convertPointTo(
        gfx::Point(carousel->bounds().size.width / 2, carousel->itemViewAtIndex(0)->center().y),
        nullptr));
    EXPECT_TRUE(waitUntil([&told] { return !told.empty(); }));
    // The hook and the desktop are reset before the checks, so a failing expectation does not
    // leave them installed for later tests.
    wallRoadHookSeen = nullptr;
    sys::DesktopServices::setShared(previousDesktop);
    EXPECT_EQ(seen, std::vector<std::string>{"https://apps.invalid/0"}) << "through the hooks";
    EXPECT_EQ(desktop->opened(), std::vector<std::string>{"https://apps.invalid/0?at=hooked"});
    EXPECT_EQ(told, std::vector<std::string>{"The web browser could not be opened."});
}

TEST_F(WallScreensTest, TheBadgeViewIsANewTwentyPointSquareHiddenWithoutNews) {
    // The badge's state is the process's: weighed here against this case's cache, which has no
    // badges (an earlier case may have left one showing).
    auto& bulletin = KGBadgeBulletin::instance();
    // Turns test badges off and waits for configuration, so the hidden state reflects this test's
    // cache rather than an earlier test's badge.
    bulletin.setTestBadges(false);
    bulletin.configureBadge();
    bulletin.waitForConfiguration();
    auto& manager = TSNKiteGridManager::instance();
    const auto first = manager.badgeView();
    const auto second = manager.badgeView();
    ASSERT_NE(first, nullptr);
    // Each call makes a new view rather than handing back a shared one.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->frame(), gfx::Rect(0, 0, 20, 20));
    EXPECT_TRUE(first->isHidden());
}

TEST_F(WallScreensTest, OnlyTheHelpPageGetsTheTitlePicture) {
    auto& manager = TSNKiteGridManager::instance();
    EXPECT_NE(manager.kgDefaultHeaderTitlePictureViewForPage("Help"), nullptr);
    EXPECT_EQ(manager.kgDefaultHeaderTitlePictureViewForPage("More"), nullptr);
    const auto picture = manager.getHeadTitlePicture();
    EXPECT_EQ(picture.size().height, 27);
    EXPECT_GT(picture.size().width, 31 + 5);
}

TEST_F(WallScreensTest, HeaderButtonsTakeTouchesTenPointsOutside) {
    const auto button = KGDefaultHeaderButton::make();
    button->setFrame(gfx::Rect(0, 0, 40, 20));
    // Touches count up to 10 points outside: -8 lands inside, -12 outside, and (48, 28) is 8
    // beyond both the right and the bottom edges.
    EXPECT_TRUE(button->pointInside(gfx::Point(-8, 10), nullptr));
    EXPECT_FALSE(button->pointInside(gfx::Point(-12, 10), nullptr));
    EXPECT_TRUE(button->pointInside(gfx::Point(48, 28), nullptr));
}

struct SlideCase {
    const char* profile;
    double startX;
};

class WallSlideTest : public WallScreensFixture, public ::testing::WithParamInterface<SlideCase> {
protected:
    // The fixture is built with this case's device profile.
    WallSlideTest() : WallScreensFixture(GetParam().profile) {}
};

TEST_P(WallSlideTest, TheWallSlidesInFromTheLeftOverThreeTenthsOfASecond) {
    auto& manager = TSNKiteGridManager::instance();
    manager.showInViewController(m_root);
    ASSERT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
    const auto wall = pushedWall();
    // The first frame of the slide: the wall's right-hand strip inside the screen.
    kit::Layer::tickAnimations(base::Clock::currentTime());
    const auto [startX, startAlpha] = onScreen(*wall->view());
    EXPECT_NEAR(startX, GetParam().startX, 0.5);
    EXPECT_LT(startAlpha, 0.1);
    // Just over 0.3 s later, the wall is fully in place and opaque.
    runFor(0.31);
    const auto [endX, endAlpha] = onScreen(*wall->view());
    EXPECT_NEAR(endX, 0, 1e-6);
    EXPECT_NEAR(endAlpha, 1, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Devices, WallSlideTest,
                         ::testing::Values(SlideCase{"phone-667", -325}, SlideCase{"pad", -702}),
                         [](const auto& param) {
                             return std::string(param.param.profile) == "pad" ? "Pad" : "Phone";
                         });

class WallGoldenTest : public WallScreensFixture,
                       public ::testing::WithParamInterface<const char*> {
protected:
    WallGoldenTest() : WallScreensFixture(GetParam()) {}
};

TEST_P(WallGoldenTest, TheBannersPage) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto page = bannersPage(*wall);
    ASSERT_NE(page, nullptr);
    runFor(1);
    // Waits for every banner picture, so the render compares a complete page with the stored
    // image.
    ASSERT_TRUE(waitForBannerPictures(*wall));
    const auto view = page->view();
    const auto picture = view->renderImage(view->bounds(), 1);
    const auto result = kit::matchGolden(
        picture, std::string(TSN_TEST_DATA_DIR) + "/promotion/wall-banners-" + GetParam() + ".png");
    EXPECT_TRUE(result.matched) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Devices, WallGoldenTest, ::testing::Values("phone-667", "pad"),
                         [](const auto& param) {
                             return std::string(param.param) == "pad" ? "Pad" : "Phone667";
                         });

class WallShortPhoneTest : public WallScreensFixture {
protected:
    WallShortPhoneTest() : WallScreensFixture("phone-480") {}
};

TEST_F(WallShortPhoneTest, EveryPageFitsTheShortPhone) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    runFor(1);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    // The centred banner must lie wholly inside the window on the short phone.
    const auto centred = carousel->itemViewAtIndex(carousel->currentItemIndex());
    ASSERT_NE(centred, nullptr);
    const gfx::Rect banner = centred->convertRectTo(centred->bounds(), m_window.get());
    EXPECT_EQ(m_window->bounds().intersection(banner), banner) << "the centred banner is whole";
    // Every page in turn: its header and content fit, nothing covers anything.
    for (std::size_t turn = 0; turn < wall->unitControllers().size(); ++turn) {
        const auto faults = testsupport::ScreenFit::faults(*m_window);
        EXPECT_TRUE(faults.empty()) << "page " << turn << "\n"
                                    << testsupport::ScreenFit::describe(faults);
        const auto header = std::dynamic_pointer_cast<KGDefaultHeaderView>(
            wall->unitControllers()[turn]->headerView());
        ASSERT_NE(header, nullptr);
        header->pagesButton()->sendActionsForControlEvents(kit::ControlEvents::TouchUpInside);
        runFor(1);
    }
}

} // namespace
