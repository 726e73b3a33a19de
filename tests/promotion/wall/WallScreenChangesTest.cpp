// The wall's screens as their content and surroundings change: renewals during the cross-fade,
// memory warnings, rotations, closing, banners coming and going, and the bundle's own pictures.

#include "tests/promotion/wall/WallScreensTestSupport.h"

#include "promotion/wall/KGBadgeView.h"
#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGDefaultHeaderView.h"
#include "promotion/wall/KGPageExpert.h"
#include "promotion/wall/KGPageViewController.h"
#include "promotion/wall/UIViewController+KGChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using walltest::bannersPage;
using walltest::WallScreensFixture;

class WallScreenChangesTest : public WallScreensFixture {
protected:
    /// Pushes a wall with `delegate` over the root screen once it has preloaded.
    std::shared_ptr<KGKitegridViewController>
    pushWall(const std::shared_ptr<IKGKitegridControllerDelegate>& delegate) {
        // The wall is preloaded before it is pushed, so its first page is ready when it appears.
        // EXPECT is used rather than ASSERT because gtest's ASSERT can only return from a void
        // function.
        auto wall = KGKitegridViewController::make();
        wall->setDelegate(delegate);
        bool ready = false;
        wall->preloadWithCompletion([&ready] { ready = true; });
        EXPECT_TRUE(waitUntil([&ready] { return ready; }));
        m_container->pushChildViewController(wall);
        // Lets the push animation finish before the caller checks what is on screen.
        runFor(0.5);
        return wall;
    }

    /// Taps Done in the header of the wall's page on screen.
    void tapDone(const KGKitegridViewController& wall) {
        // The cast gives null for any other kind of header; the ASSERT then returns from this void
        // helper.
        const auto header = std::dynamic_pointer_cast<KGDefaultHeaderView>(
            wall.selectedUnitController()->headerView());
        ASSERT_NE(header, nullptr);
        const auto done = header->backButton();
        // Taps the centre of the back button, converted against a null view, which is the form
        // m_fingers.tap is given throughout these tests.
        m_fingers.tap(done->convertPointTo(
            gfx::Point(done->bounds().size.width / 2, done->bounds().size.height / 2), nullptr));
    }

    // Counts the page's children that are carousel controllers; more than one means an old
    // carousel and a renewed one are both present during the cross-fade.
    static int carouselsIn(const kit::ViewController& page) {
        int count = 0;
        for (const auto& child : page.childViewControllers()) {
            count += std::dynamic_pointer_cast<KGBannersCarouselController>(child) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(WallScreenChangesTest, TwoRenewalsWithinTheCrossFadeLeaveOneCarousel) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    const auto page = bannersPage(*wall);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(carouselsIn(*page), 1);
    // The clock stands still while the renewed carousels load: both arrive within the fade.
    page->pageDidUpdated();
    ASSERT_TRUE(waitUntil([&] { return carouselsIn(*page) == 2; }));
    page->pageDidUpdated();
    ASSERT_TRUE(waitUntil([&] { return carouselsIn(*page) == 3; }));
    // Once the fade has run, only the newest carousel is left, fully opaque and still attached to
    // the page.
    runFor(1);
    EXPECT_EQ(carouselsIn(*page), 1);
    const auto current = page->carouselController();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->parentViewController(), page);
    EXPECT_EQ(current->view()->alpha(), 1);
}

TEST_F(WallScreenChangesTest, AnOffScreenPageSweptByAMemoryWarningComesBackInItsUnit) {
    const auto wall = showWall();
    ASSERT_NE(wall, nullptr);
    // Selecting page 1 takes unit 0, the banners page, off screen, so the memory warning may
    // unload its view.
    wall->setSelectedPageIndex(1);
    runFor(0.5);
    const auto unit = wall->unitControllers()[0];
    const auto page = unit->pageController();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(unit->view()->window(), nullptr) << "the banners page is off screen";
    // After the sweep, showing page 0 again must load the unit's view and put the page's view back
    // inside it.
    kit::Application::shared().receiveMemoryWarning();
    runUntilIdle();
    ASSERT_FALSE(unit->isViewLoaded()) << "the warning swept the unit";

    wall->setSelectedPageIndex(0);
    // Both the unit and its page must finish preloading again before the checks.
    ASSERT_TRUE(waitUntil([&] { return unit->isPreloaded() && page->isPreloaded(); }));
    runFor(0.5);
    EXPECT_EQ(wall->selectedUnitController(), unit);
    EXPECT_EQ(page->view()->superview(), unit->view()) << "not a blank page";
    EXPECT_NE(page->view()->window(), nullptr);
    EXPECT_NE(bannersPage(*wall)->carouselController(), nullptr);
}

/// Answers every background by the screen's orientation as it is when asked.
class WallOrientedDelegate : public IKGKitegridControllerDelegate {
public:
    static constexpr gfx::Color kPortrait{0, 0, 1, 1};
    static constexpr gfx::Color kLandscape{1, 0, 0, 1};

    // Reads the screen's bounds at the moment of the call, so the colour a view ends up with shows
    // when the wall asked for it.
    static gfx::Color now() {
        const auto size = kit::Screen::main().bounds().size;
        return size.width > size.height ? kLandscape : kPortrait;
    }
    std::optional<gfx::Color> kgCommonBackgroundColor() override { return now(); }
    std::optional<gfx::Color> kgBackgroundColorForPage(const std::string&) override {
        return now();
    }
};

TEST_F(WallScreenChangesTest, TheBackgroundsAreAskedAgainBeforeARotation) {
    const auto delegate = std::make_shared<WallOrientedDelegate>();
    const auto wall = pushWall(delegate);
    const auto page = wall->selectedUnitController()->pageController();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(wall->view()->backgroundColor(), WallOrientedDelegate::kPortrait);
    EXPECT_EQ(page->view()->backgroundColor(), WallOrientedDelegate::kPortrait);

    const auto portrait = kit::Screen::main().bounds().size;
    // Swapping width and height turns the portrait screen into landscape.
    kit::Application::shared().transitionToSize(gfx::Size(portrait.height, portrait.width));
    runFor(0.5);
    EXPECT_EQ(wall->view()->backgroundColor(), WallOrientedDelegate::kLandscape);
    EXPECT_EQ(page->view()->backgroundColor(), WallOrientedDelegate::kLandscape);
    kit::Application::shared().transitionToSize(portrait);
    runFor(0.5);
    EXPECT_EQ(page->view()->backgroundColor(), WallOrientedDelegate::kPortrait);
}

TEST_F(WallScreenChangesTest, AWallOnItsOwnPopsItselfOnDoneOverTheDarkGreyPageBackground) {
    // The interface itself, made with its default answers, stands in for a delegate that gives no
    // colours.
    const auto silent = std::make_shared<IKGKitegridControllerDelegate>();
    const auto wall = pushWall(silent);
    ASSERT_EQ(m_container->currentPushController(), wall);
    const auto page = wall->selectedUnitController()->pageController();
    ASSERT_NE(page, nullptr);
    // With no colour from the delegate, the page falls back to the default, which is dark grey
    // (one third in each channel).
    EXPECT_EQ(page->view()->backgroundColor(), gfx::Color::darkGray());
    EXPECT_EQ(KGPageExpert::instance().defaultBackgroundColorForPage("Help"),
              gfx::Color(1.0 / 3, 1.0 / 3, 1.0 / 3, 1));

    // The wall was pushed without the manager, so Done pops the wall itself and returns to the
    // root.
    tapDone(*wall);
    runFor(0.5);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(m_container->activeChildRootViewController(), m_root);
}

TEST_F(WallScreenChangesTest, TheManagersDoneSlidesTheWallOutBeforeItIsPoppedOnce) {
    auto screen = kit::ViewController::make();
    m_container->pushChildViewController(screen);
    TSNKiteGridManager::instance().showInViewController(screen);
    ASSERT_TRUE(waitUntil([&] { return pushedWall() != nullptr; }));
    runFor(0.5);
    const auto wall = pushedWall();
    tapDone(*wall);
    // At 0.15 s the slide-out is partway: the wall is still pushed, somewhat off to the left and
    // not yet transparent.
    runFor(0.15);
    kit::Layer::tickAnimations(base::Clock::currentTime());
    EXPECT_EQ(pushedWall(), wall) << "still sliding";
    const auto [x, alpha] = onScreen(*wall->view());
    EXPECT_LT(x, -50);
    EXPECT_GT(x, -325);
    EXPECT_GT(alpha, 0.05);
    runFor(0.5);
    // Once the slide ends, the screen the wall was shown over stays pushed.
    EXPECT_EQ(m_container->currentPushController(), screen) << "only the wall was popped";
}

/// Plain 100-point squares; the fade and spacing of the wall's carousel.
class WallCarouselItems : public KGCarouselDataSource, public KGCarouselDelegate {
public:
    // count is changed by the test before each insert or remove, so the data source matches the
    // carousel's change.
    int numberOfItemsInCarousel(KGCarouselView&) override { return count; }
    std::shared_ptr<kit::View> carouselViewForItemAtIndex(KGCarouselView&, int,
                                                          std::shared_ptr<kit::View>) override {
        return kit::View::make(gfx::Rect(0, 0, 100, 100));
    }
    double carouselItemWidth(KGCarouselView&) override { return 100; }
    double carouselValueForOption(KGCarouselView&, KGCarouselOption option,
                                  double value) override {
        // Sets only the fade window and its lowest alpha; every other option keeps the carousel's
        // own value.
        switch (option) {
        case KGCarouselOption::FadeMin:
            return -0.2;
        case KGCarouselOption::FadeMax:
            return 0.2;
        case KGCarouselOption::FadeMinAlpha:
            return 0.3;
        default:
            return value;
        }
    }
    int count = 3;
};

TEST_F(WallScreenChangesTest, BannersComeAndGoAnimatedWhileTheOthersMakeRoom) {
    const auto items = std::make_shared<WallCarouselItems>();
    const auto carousel = KGCarouselView::make(gfx::Rect(0, 100, 375, 200));
    // With wrap off, item indices map directly to positions, so the offsets checked below are
    // plain.
    carousel->wrapEnabled = false;
    carousel->setDataSource(items);
    carousel->setDelegate(items);
    m_root->view()->addSubview(carousel);
    carousel->reloadData();
    // Reads the presentation layer, which shows where an item is drawn mid-animation rather than
    // where its model sits.
    const auto drawnX = [](const kit::View& view) {
        return view.layer()->presentation().position.x;
    };
    const auto drawnAlpha = [](const kit::View& view) {
        return view.layer()->presentation().opacity;
    };
    const auto second = carousel->itemViewAtIndex(1);
    ASSERT_NE(second, nullptr);
    const double secondX = second->center().x;

    // In at 1: the former second item slides one step on, the new one fades in.
    items->count = 4;
    // Inserting at 1 moves the former second item's view to index 2. The current item stays 0.
    carousel->insertItemAtIndex(1, true);
    EXPECT_EQ(carousel->itemViewAtIndex(2), second) << "the views keep their items";
    EXPECT_EQ(carousel->currentItemIndex(), 0);
    const auto added = carousel->itemViewAtIndex(1);
    ASSERT_NE(added, nullptr);
    // Produces the first frame, in which the moved item has not left its old place and the new one
    // is almost invisible.
    kit::Layer::tickAnimations(base::Clock::currentTime());
    EXPECT_NEAR(drawnX(*second), secondX, 1e-6) << "it starts where it was";
    EXPECT_LT(drawnAlpha(*added), 0.01);
    runFor(KGCarouselView::kItemChangeDuration + 0.1);
    // After the change duration, the moved item is drawn more than half a 100-point item to the
    // right.
    EXPECT_GT(drawnX(*second), secondX + 50);
    EXPECT_NEAR(drawnX(*added), secondX, 1e-6);
    // The new item ends at its model alpha, which the fade options keep above 0.3 but not
    // necessarily at 1.
    EXPECT_NEAR(drawnAlpha(*added), added->alpha(), 1e-6);
    EXPECT_GT(added->alpha(), 0.3);

    // Out at 1: it fades where it is, then leaves; the next one closes the gap.
    items->count = 3;
    // Removing at 1 gives the index back to the second item at once, while the removed view stays
    // attached until its fade ends.
    carousel->removeItemAtIndex(1, true);
    EXPECT_EQ(carousel->itemViewAtIndex(1), second);
    EXPECT_EQ(added->superview(), carousel) << "still fading out";
    kit::Layer::tickAnimations(base::Clock::currentTime());
    EXPECT_GT(drawnX(*second), secondX + 50);
    runFor(KGCarouselView::kItemChangeDuration + 0.1);
    EXPECT_EQ(added->superview(), nullptr);
    EXPECT_NEAR(drawnX(*second), secondX, 1e-6);

    // Without animation every item is in place at once.
    items->count = 4;
    // An unanimated insert at 0 raises the current index to 1, so the same item stays centred and
    // everything is drawn in place at once.
    carousel->insertItemAtIndex(0, false);
    EXPECT_EQ(carousel->currentItemIndex(), 1) << "the centred item stays centred";
    EXPECT_EQ(carousel->itemViewAtIndex(2), second);
    kit::Layer::tickAnimations(base::Clock::currentTime());
    EXPECT_NEAR(drawnX(*second), second->center().x, 1e-6);
}

TEST_F(WallScreenChangesTest, TheHelpHeadersTitlePictureIsCentredOnItsLogoAndName) {
    const auto picture = TSNKiteGridManager::instance().getHeadTitlePicture();
    ASSERT_FALSE(picture.isNull());
    int left = picture.pixelWidth();
    int right = -1;
    // Scans every pixel and keeps the outermost columns with alpha above 64, treating faint edge
    // pixels as empty.
    for (int y = 0; y < picture.pixelHeight(); ++y) {
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            if (picture.pixelRGBA8(x, y)[3] > 64) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left);
    // The centre converts from pixels to points: for example, left 0 and right 61 at scale 2 give
    // (0+61+1)/2/2 = 15.5 points.
    const double drawnCentre = (left + right + 1) / 2.0 / picture.scale();
    EXPECT_NEAR(drawnCentre, picture.size().width / 2, 2) << "the logo fills its place";
    EXPECT_LT(left / picture.scale(), 2) << "the logo starts the picture";
}

TEST_F(WallScreenChangesTest, TheBundleCarriesItsBadgeAndItsEnglishTexts) {
    const auto& bundle = KGBundle::kgBundle();
    const auto badge = bundle.image("badge");
    ASSERT_FALSE(badge.isNull());
    EXPECT_EQ(badge.size(), gfx::Size(20, 20));
    // Samples 4 pixels up and left of the badge's centre; there the red channel must be high and
    // the green low.
    const auto centre = badge.pixelRGBA8(badge.pixelWidth() / 2 - 4, badge.pixelHeight() / 2 - 4);
    EXPECT_GT(centre[0], 150) << "red";
    EXPECT_LT(centre[1], 100);
    const auto view = KGBadgeView::make(20);
    EXPECT_FALSE(view->image().isNull());

    EXPECT_TRUE(bundle.canLocalizeTo("en"));
    EXPECT_EQ(bundle.actualLanguage(), "en");
    for (const auto* key : {"Done", "Help", "More", "More apps by Vexora", "Open"}) {
        // In English each key is its own translation.
        EXPECT_EQ(bundle.localizedString(key), key);
    }
}

TEST_F(WallScreenChangesTest, AnExchangeWithoutAnIncomingControllerLeavesTheOldOneInPlace) {
    using Exchange = std::function<void(kit::ViewController&, const std::shared_ptr<kit::ViewController>&,
                                        KGChildCompletion)>;
    // Each exchange is given a null incoming controller; the completion must still run and the old
    // child must stay attached, in place and opaque.
    const std::vector<std::pair<const char*, Exchange>> exchanges = {
        {"slide in", [](auto& parent, const auto& old,
                        auto done) { kgPutViewController(parent, nullptr, old, std::move(done)); }},
        {"slide out",
         [](auto& parent, const auto& old, auto done) {
             kgTakeOffChildController(parent, old, nullptr, std::move(done));
         }},
        {"cross-dissolve", [](auto& parent, const auto& old, auto done) {
             fadeOutChildController(parent, old, nullptr, std::move(done));
         }}};
    for (const auto& [name, exchange] : exchanges) {
        SCOPED_TRACE(name);
        const auto parent = kit::ViewController::make();
        const auto old = kit::ViewController::make();
        kgEmbedChildController(*parent, old, gfx::Rect(0, 0, 100, 100));
        bool completed = false;
        exchange(*parent, old, [&completed] { completed = true; });
        runFor(1);
        EXPECT_TRUE(completed);
        EXPECT_EQ(old->parentViewController(), parent);
        EXPECT_EQ(old->view()->superview(), parent->view());
        EXPECT_EQ(old->view()->alpha(), 1);
    }
}

} // namespace
