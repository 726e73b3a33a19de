#include "promotion/messages/NQ3BannerView.h"
#include "promotion/messages/NQ3BannerViewController.h"

#include "platform/gfx/Image.h"

#include <gtest/gtest.h>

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

} // namespace
