#include "tests/promotion/wall/WallScreensTestSupport.h"

#include "promotion/wall/KGBannerView.h"
#include "promotion/wall/KGBannersCarouselController.h"
#include "promotion/wall/KGBannersPageController.h"
#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGCarouselView.h"
#include "promotion/wall/KGDefaultHeaderView.h"
#include "promotion/wall/KGPageControllerFactory.h"
#include "promotion/wall/KGUnitViewController.h"

#include "platform/kit/GoldenImage.h"
#include "tests/support/ScreenFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using walltest::WallScreensFixture;

std::shared_ptr<KGBannersPageController> bannersPage(const KGKitegridViewController& wall) {
    for (const auto& unit : wall.unitControllers()) {
        if (auto page =
                std::dynamic_pointer_cast<KGBannersPageController>(unit->pageController())) {
            return page;
        }
    }
    return nullptr;
}

std::shared_ptr<KGCarouselView> carouselOf(const KGKitegridViewController& wall) {
    const auto page = bannersPage(wall);
    const auto carousel = page ? page->carouselController() : nullptr;
    return carousel ? carousel->carousel() : nullptr;
}

/// A page whose content never arrives.
class KGStuckPageController : public KGPageViewController {
public:
    using KGPageViewController::KGPageViewController;
    void initiatePreloading() override {}
};

class WallScreensTest : public WallScreensFixture {};

TEST_F(WallScreensTest, TwoQuickTapsMakeOneWallAndIsVisibleFollowsIt) {
    auto& manager = TSNKiteGridManager::instance();
    EXPECT_FALSE(manager.isVisible()) << "before the first show";
    manager.showInViewController(m_root);
    manager.showInViewController(m_root);
    EXPECT_TRUE(manager.showInProgress());
    EXPECT_FALSE(manager.isVisible()) << "while the wall preloads";
    ASSERT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
    EXPECT_TRUE(manager.isVisible()) << "during the slide-in";
    EXPECT_FALSE(manager.showInProgress());
    manager.showInViewController(m_root); // a third tap, on the edge the slide leaves uncovered
    runFor(1);
    int walls = 0;
    for (const auto& level : {m_container->activeChildFirstPushViewController(),
                              m_container->activeChildSecondPushViewController(),
                              m_container->activeChildThirdPushViewController()}) {
        walls += std::dynamic_pointer_cast<KGKitegridViewController>(level) ? 1 : 0;
    }
    EXPECT_EQ(walls, 1);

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
    manager.onDone();
    manager.onDone();
    runFor(0.5);
    EXPECT_FALSE(manager.isVisible());
    EXPECT_EQ(m_container->currentPushController(), screen)
        << "the screen below the wall stays pushed";
    manager.showInViewController(screen);
    EXPECT_TRUE(waitUntil([&] { return pushedWall() != nullptr; })) << "the next show works";
}

TEST_F(WallScreensTest, APreloadThatNeverEndsEndsTheShowAfterFiveSeconds) {
    walltest::WallLogCapture log;
    kgRegisterPageControllerMaker(KGPageKind::Banners, [](const std::string& page) {
        return std::make_shared<KGStuckPageController>(page);
    });
    auto& manager = TSNKiteGridManager::instance();
    manager.showInViewController(m_root);
    runFor(4.9);
    EXPECT_TRUE(manager.showInProgress());
    runFor(0.2);
    EXPECT_FALSE(manager.showInProgress()) << "the next tap must work";
    EXPECT_EQ(pushedWall(), nullptr);
    EXPECT_EQ(log.count("not ready within 5 s"), 1u);

    kgRegisterPageControllerMaker(KGPageKind::Banners, [](const std::string& page) {
        return std::make_shared<KGBannersPageController>(page);
    });
    manager.showInViewController(m_root);
    EXPECT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
}

TEST_F(WallScreensTest, AnEmptyPageListShowsTheEmptyWall) {
    walltest::WallLogCapture log;
    auto config = defaultBundleConfig();
    config["KGPages"] = base::Value(base::Value::Array{});
    writeBundleConfig(config);
    reopen();
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->unitControllers().size(), 1u);
    EXPECT_EQ(wall->selectedUnitController(), wall->unitControllers().front());
    wall->pageSwitchButtonTouchUpInside();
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
    wall->pageSwitchButtonTouchUpInside();
    runFor(0.5);
    EXPECT_EQ(wall->selectedPageIndex(), 1) << "the switch during the cross-dissolve is dropped";
    wall->pageSwitchButtonTouchUpInside();
    runFor(0.5);
    EXPECT_EQ(wall->selectedPageIndex(), 0) << "the last page wraps to the first";
    EXPECT_EQ(wall->unitControllers()[1]->parentViewController(), nullptr);
}

TEST_F(WallScreensTest, TheBannersPageShowsEveryBannerCentredOnTheFirst) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto page = bannersPage(*wall);
    ASSERT_NE(page, nullptr);
    const auto carouselController = page->carouselController();
    ASSERT_NE(carouselController, nullptr);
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
    const auto above =
        missing->convertPointTo(gfx::Point(missing->bounds().size.width / 2, -6), page.get());
    const auto card = picture.pixelRGBA8(static_cast<int>(centre.x), static_cast<int>(centre.y));
    const auto around = picture.pixelRGBA8(static_cast<int>(above.x), static_cast<int>(above.y));
    int difference = 0;
    for (int i = 0; i < 3; ++i) {
        difference = std::max(difference, std::abs(int{card[i]} - int{around[i]}));
    }
    EXPECT_GT(difference, 8) << "the banner's place is drawn like the page around it";

    // The picture arriving later covers the card.
    gfx::ImageContext arrived(gfx::Size(20, 10), gfx::Opacity::Opaque, 1);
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
        EXPECT_GE(pagesFrame.minX(), 10) << unit->page();
        EXPECT_LE(backFrame.maxX(), width - 10) << unit->page();
        EXPECT_LT(pagesFrame.maxX(), header->titleLabel()->frame().minX()) << unit->page();
        EXPECT_GT(backFrame.minX(), header->titleLabel()->frame().maxX()) << unit->page();
    }
}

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
        const auto step = carousel->itemViewAtIndex(0)->bounds().size.width * 1.075;
        m_fingers.scroll(centre, move.dx * step, 0);
    } else {
        m_fingers.drag(centre, gfx::Point(centre.x + move.dx, centre.y), 8, 0.2);
    }
    runFor(1);
    EXPECT_EQ(carousel->currentItemIndex(), move.expected);
    EXPECT_FALSE(carousel->isMoving());
    const auto page = bannersPage(*wall)->carouselController()->pageControl();
    EXPECT_EQ(page->currentPage(), move.expected) << "the indicator follows";
}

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
    std::vector<std::string> opened;
    KGURLRoad::setShared(KGURLRoad{[](const std::string&) { return false; },
                                   [&](const std::string& url) {
                                       opened.push_back(url);
                                       return true;
                                   }});
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto carousel = carouselOf(*wall);
    ASSERT_NE(carousel, nullptr);
    const auto right = carousel->itemViewAtIndex(1);
    ASSERT_NE(right, nullptr);
    const auto visible = right->frame().intersection(carousel->bounds());
    const auto point =
        carousel->convertPointTo(gfx::Point(visible.origin.x + visible.size.width / 2,
                                            visible.origin.y + visible.size.height / 2),
                                 nullptr);
    m_fingers.tap(point);
    runFor(1);
    EXPECT_EQ(carousel->currentItemIndex(), 1);
    EXPECT_TRUE(opened.empty()) << "a side banner is only centred";
    const auto centre = carousel->convertPointTo(
        gfx::Point(carousel->bounds().size.width / 2, carousel->itemViewAtIndex(1)->center().y),
        nullptr);
    m_fingers.tap(centre);
    runFor(0.5);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), "https://apps.invalid/1");
}

TEST_F(WallScreensTest, TheBadgeViewIsANewTwentyPointSquareHiddenWithoutNews) {
    auto& manager = TSNKiteGridManager::instance();
    const auto first = manager.badgeView();
    const auto second = manager.badgeView();
    ASSERT_NE(first, nullptr);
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
    EXPECT_NEAR(startX, GetParam().startX, 12);
    EXPECT_LT(startAlpha, 0.1);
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
