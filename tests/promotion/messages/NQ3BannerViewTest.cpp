#include "promotion/messages/NQ3BannerView.h"
#include "promotion/messages/CAKeyframeAnimation+NQ3Easing.h"
#include "promotion/messages/NQ3BannerViewController.h"

#include "platform/gfx/Image.h"
#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "promotion/messages/NQ3ShowActivity.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/promotion/DisplayPictureTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

gfx::Image nq3TestPicture(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 200);
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Premultiplied);
}

struct BannerLayoutCase {
    const char* name;
    gfx::Size window;
    gfx::Size picture;
    gfx::Size displaySize;
    bool landscapePicture;
    gfx::Size expectedOnScreen;
};

class NQ3BannerLayoutTest : public ::testing::TestWithParam<BannerLayoutCase> {};

// The box keeps its size when it fits, takes 90 % of the width when it is as wide as the window,
// and, taller than the window or turned, is fitted to 90 % of both sides: its cross (the box's
// top-right corner) is always on screen.
TEST_P(NQ3BannerLayoutTest, TheBoxAndItsCrossStayOnScreen) {
    const auto& c = GetParam();
    auto view = NQ3BannerView::make();
    view->setFrame(gfx::Rect(0, 0, c.window.width, c.window.height));
    view->setImage(
        nq3TestPicture(static_cast<int>(c.picture.width), static_cast<int>(c.picture.height)));
    view->setDisplaySize(c.displaySize);
    view->setIsImageLandscape(c.landscapePicture);
    view->setMasterOrientation(c.window.width > c.window.height ? 3 : 1);
    view->layoutIfNeeded();

    const gfx::Rect box = view->contentFrameOnScreen();
    EXPECT_NEAR(box.size.width, c.expectedOnScreen.width, 1.0);
    EXPECT_NEAR(box.size.height, c.expectedOnScreen.height, 1.0);
    EXPECT_GE(box.origin.x, 0);
    EXPECT_GE(box.origin.y, 0);
    EXPECT_LE(box.origin.x + box.size.width, c.window.width);
    EXPECT_LE(box.origin.y + box.size.height, c.window.height);
    EXPECT_EQ(view->isContentTurned(), c.landscapePicture != (c.window.width > c.window.height));
    const gfx::Rect cross = view->crossButton()->frame();
    EXPECT_NEAR(cross.origin.x + cross.size.width, view->contentView()->bounds().size.width, 0.5);
    EXPECT_EQ(cross.origin.y, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, NQ3BannerLayoutTest,
    ::testing::Values(
        BannerLayoutCase{"NarrowKeepsItsSize", {320, 480}, {200, 300}, {}, false, {200, 300}},
        BannerLayoutCase{"WideTakesNinetyPercent", {320, 480}, {400, 200}, {}, false, {288, 144}},
        BannerLayoutCase{
            "DisplaySizeComesFirst", {320, 480}, {400, 200}, {150, 100}, false, {150, 100}},
        BannerLayoutCase{"TallOnPhone480", {320, 480}, {300, 1200}, {}, false, {108, 432}},
        BannerLayoutCase{"TallAndWideOnPhone480", {320, 480}, {600, 2400}, {}, false, {108, 432}},
        BannerLayoutCase{"TallOnPad", {768, 1024}, {600, 2400}, {}, false, {230.4, 921.6}},
        BannerLayoutCase{
            "LandscapePictureOnPortrait", {320, 480}, {400, 300}, {}, true, {216, 288}},
        BannerLayoutCase{
            "PortraitPictureOnLandscape", {480, 320}, {200, 400}, {}, false, {400, 200}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class RecordingBannerDelegate final : public INQ3BannerViewControllerDelegate {
public:
    std::vector<std::string> calls;
    void bannerViewControllerDidTrigger(NQ3BannerViewController&) override {
        calls.push_back("trigger");
    }
    void bannerViewControllerDidCancel(NQ3BannerViewController&) override {
        calls.push_back("cancel");
    }
};

TEST(NQ3BannerViewControllerTest, TheCrossCancelsAndTheBannerTriggers) {
    auto controller = NQ3BannerViewController::make();
    auto delegate = std::make_shared<RecordingBannerDelegate>();
    controller->setDelegate(delegate);
    controller->bannerView().crossButton()->sendActionsForControlEvents(
        kit::ControlEvents::TouchUpInside);
    controller->bannerTap();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"cancel", "trigger"}));

    // A delegate that is gone gets nothing, and nothing fails.
    delegate.reset();
    controller->closeTap();
    controller->bannerTap();
}

// The banner screen is a modest controller: the status bar and orientations of its master
// orientation (portrait and upside down, mask 6, or the two landscape ones).
TEST(NQ3BannerViewControllerTest, ItKeepsTheOrientationsOfItsMasterOrientation) {
    auto controller = NQ3BannerViewController::make();
    EXPECT_NE(std::dynamic_pointer_cast<VXRModestViewController>(controller), nullptr);
    controller->setMasterOrientation(1);
    EXPECT_EQ(static_cast<unsigned>(controller->supportedInterfaceOrientations()), 6u);
    EXPECT_EQ(controller->bannerView().masterOrientation(), 1);
    controller->setMasterOrientation(3);
    EXPECT_EQ(static_cast<unsigned>(controller->supportedInterfaceOrientations()), 24u);
    EXPECT_EQ(controller->bannerView().masterOrientation(), 3);
}

// The easing extension samples a curve into a keyframe animation from one number to another:
// the appearing curve overshoots its end a little, the disappearing one winds up before it.
TEST(NQ3EasingTest, CurvesBecomeKeyframeAnimations) {
    const auto grow = nq3_animationWithKeyPath("transform.scale", nq3_appearEasingFunction(), 0, 2);
    EXPECT_EQ(grow->keyPath(), "transform.scale");
    ASSERT_GE(grow->values().size(), 10u);
    ASSERT_EQ(grow->keyTimes().size(), grow->values().size());
    EXPECT_DOUBLE_EQ(std::get<double>(grow->values().front()), 0);
    EXPECT_DOUBLE_EQ(std::get<double>(grow->values().back()), 2);
    EXPECT_DOUBLE_EQ(grow->keyTimes().back(), 1);
    double highest = 0;
    for (const auto& value : grow->values()) {
        highest = std::max(highest, std::get<double>(value));
    }
    EXPECT_GT(highest, 2.05) << "an overshoot";
    EXPECT_LT(highest, 2.4);
    const auto disappear = nq3_disappearEasingFunction();
    EXPECT_LT(disappear(0.2), 0) << "a wind-up";
    EXPECT_DOUBLE_EQ(disappear(1), 1);
}

/// A text field stand-in: takes the keys and writes them down.
class NQ3KeyRecordingView final : public kit::View {
public:
    bool canBecomeFirstResponder() const override { return true; }
    void keyDown(const kit::KeyEvent& event) override { keys.push_back(event.characters); }
    void insertText(const std::string& text) override { keys.push_back(text); }
    std::vector<std::string> keys;
};

struct BannerKeysCase {
    const char* name;
    bool hideCloseButton;
    bool escapeCloses;
};

class NQ3BannerKeysTest : public kittest::KitTest,
                          public ::testing::WithParamInterface<BannerKeysCase> {
protected:
    NQ3BannerKeysTest() { m_app.setBackend(m_backend); }

    void press(kit::Key key, const std::string& characters = "") {
        kit::KeyEvent event;
        event.key = key;
        event.characters = characters;
        m_backend->injectKey(event);
        m_app.pumpEvents();
    }

    kit::Application& m_app = kit::Application::shared();
    std::shared_ptr<kit::HeadlessBackend> m_backend = std::make_shared<kit::HeadlessBackend>();
};

// While the banner shows it has the keys: typing reaches no field behind it, and Escape closes
// it as its cross does (not when the message hides its cross). The field has the keys again
// once the banner has gone.
TEST_P(NQ3BannerKeysTest, TheBannerTakesTheKeysWhileItShows) {
    const auto& c = GetParam();
    m_app.launch();
    auto window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
    auto root = kit::ViewController::make();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto field = std::make_shared<NQ3KeyRecordingView>();
    field->setFrame(gfx::Rect(10, 10, 100, 30));
    root->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());

    std::vector<NQ3ShowOutcome> outcomes;
    NQ3ShowContent content;
    content.image = nq3TestPicture(200, 300);
    content.hideCloseButton = c.hideCloseButton;
    nq3PresentBanner(content, [&outcomes](NQ3ShowOutcome outcome) { outcomes.push_back(outcome); });
    runFor(1.0);
    ASSERT_NE(root->presentedViewController(), nullptr);

    press(kit::Key::Character, "a");
    m_backend->injectText("typed");
    m_app.pumpEvents();
    press(kit::Key::Escape);
    runFor(1.0);
    EXPECT_TRUE(field->keys.empty());
    if (c.escapeCloses) {
        EXPECT_EQ(outcomes, std::vector<NQ3ShowOutcome>{NQ3ShowOutcome::Closed});
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(field->isFirstResponder());
        press(kit::Key::Character, "b");
        EXPECT_EQ(field->keys, std::vector<std::string>{"b"});
    } else {
        EXPECT_TRUE(outcomes.empty());
        const auto banner =
            std::dynamic_pointer_cast<NQ3BannerViewController>(root->presentedViewController());
        ASSERT_NE(banner, nullptr);
        banner->bannerTap(); // a message without a cross ends with a tap on it
        runFor(1.0);
        EXPECT_EQ(outcomes, std::vector<NQ3ShowOutcome>{NQ3ShowOutcome::Triggered});
    }
}

INSTANTIATE_TEST_SUITE_P(Cross, NQ3BannerKeysTest,
                         ::testing::Values(BannerKeysCase{"Shown", false, true},
                                           BannerKeysCase{"Hidden", true, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

/// The banner over a plain screen on the 480-point phone, with the picture copies held back.
class NQ3BannerCopyTest : public displaypicturetest::HeldCopiesTest {
protected:
    NQ3BannerCopyTest() {
        m_app.setBackend(m_backend);
        m_app.launch();
        m_window = kit::Window::make(gfx::Rect(0, 0, 320, 480));
        m_root = kit::ViewController::make();
        m_window->setRootViewController(m_root);
        m_window->makeKeyAndVisible();
    }

    std::shared_ptr<NQ3BannerViewController> present(const gfx::Image& picture) {
        NQ3ShowContent content;
        content.image = picture;
        nq3PresentBanner(content,
                         [this](NQ3ShowOutcome outcome) { m_outcomes.push_back(outcome); });
        runFor(0.1);
        return std::dynamic_pointer_cast<NQ3BannerViewController>(
            m_root->presentedViewController());
    }

    kit::Application& m_app = kit::Application::shared();
    std::shared_ptr<kit::HeadlessBackend> m_backend = std::make_shared<kit::HeadlessBackend>();
    kit::ScopedDeviceProfile m_phone{"phone-480"};
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<kit::ViewController> m_root;
    std::vector<NQ3ShowOutcome> m_outcomes;
};

// A tall banner does not grow in from its full-size picture: the box stays hidden, with nothing
// in it, until the copy at its size (made off the main thread) is in; then it grows in from that.
TEST_F(NQ3BannerCopyTest, ATallBannerGrowsInFromItsDisplaySizedCopy) {
    const auto picture = displaypicturetest::patternPicture(600, 2400);
    const auto banner = present(picture);
    ASSERT_NE(banner, nullptr);
    auto& view = banner->bannerView();
    EXPECT_TRUE(view.isAppearWaiting());
    EXPECT_TRUE(view.bannerImageView()->image().isNull());
    EXPECT_LT(view.contentView()->transform().a, 0.01) << "the box stays hidden meanwhile";

    releaseCopies();
    ASSERT_TRUE(waitUntil([&view] { return !view.isAppearWaiting(); }));
    const gfx::Image& copy = view.bannerImageView()->image();
    EXPECT_EQ(copy.pixelWidth(), 216);
    EXPECT_EQ(copy.pixelHeight(), 864);
    EXPECT_TRUE(view.image().sharesPixelsWith(picture));
    runFor(1.0);
    EXPECT_DOUBLE_EQ(view.contentView()->layer()->presentationAt(m_clock.now()).transform.m11, 1);
}

// The box grows in along the appearing curve while the blackout fades in over 0.35 s; closed,
// both go away over 0.35 s and only then does the show end.
TEST_F(NQ3BannerCopyTest, TheBannerGrowsInAndFadesOutOverItsDurations) {
    const auto banner = present(displaypicturetest::patternPicture(200, 150));
    ASSERT_NE(banner, nullptr);
    auto& view = banner->bannerView();
    ASSERT_TRUE(waitUntil([&view] { return !view.isAppearWaiting(); }));
    const auto scaleNow = [&] {
        return view.contentView()->layer()->presentationAt(m_clock.now()).transform.m11;
    };
    double highest = 0;
    for (int frame = 0; frame < 30; ++frame) {
        runFor(1.0 / 60);
        highest = std::max(highest, scaleNow());
    }
    EXPECT_GT(highest, 1.02) << "the appearing curve overshoots";
    runFor(1.0);
    EXPECT_DOUBLE_EQ(scaleNow(), 1);

    banner->closeTap();
    runFor(NQ3BannerView::kDisappearDuration - 0.06);
    EXPECT_TRUE(m_outcomes.empty()) << "still fading";
    EXPECT_GT(view.blackoutView()->layer()->presentationAt(m_clock.now()).opacity, 0.0);
    runFor(0.12);
    EXPECT_EQ(m_outcomes, std::vector<NQ3ShowOutcome>{NQ3ShowOutcome::Closed});
    EXPECT_DOUBLE_EQ(NQ3BannerView::kDisappearDuration, 0.35);
}

// Escape pressed before the copy is ready ends the show as the cross does; the banner screen is
// let go at once (the copy being made holds nothing of it), and the copy arriving later finds
// no one.
TEST_F(NQ3BannerCopyTest, ABannerClosedBeforeItsCopyIsReadyEndsCleanly) {
    std::weak_ptr<NQ3BannerViewController> weakBanner =
        present(displaypicturetest::patternPicture(2400, 600));
    ASSERT_FALSE(weakBanner.expired());
    kit::KeyEvent escape;
    escape.key = kit::Key::Escape;
    m_backend->injectKey(escape);
    m_app.pumpEvents();
    runFor(1.0);
    EXPECT_EQ(m_outcomes, std::vector<NQ3ShowOutcome>{NQ3ShowOutcome::Closed});
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
    EXPECT_TRUE(weakBanner.expired());

    releaseCopies();
    drainCopies();
    runFor(1.0);
    EXPECT_EQ(m_outcomes.size(), 1u);
}

} // namespace
