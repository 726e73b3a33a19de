#include "promotion/DisplayPicture.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/ImageContext.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/promotion/DisplayPictureTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct DisplayPictureCase {
    const char* name;
    int pictureWidth;
    int pictureHeight;
    gfx::Orientation orientation;
    gfx::Size points;
    /// Zero: the picture itself is shown at once.
    int copyWidth;
    int copyHeight;
};

class DisplayPictureTest : public displaypicturetest::HeldCopiesTest {};

class DisplayPictureSizeTest : public displaypicturetest::HeldCopiesTest,
                               public ::testing::WithParamInterface<DisplayPictureCase> {};

// A picture larger than the view, in pixels, is never put in the view: a copy of the view's pixel
// size is made off the main thread and shown once it arrives. A picture that fits is shown as it
// is, at once.
TEST_P(DisplayPictureSizeTest, ALargerPictureIsShownThroughACopyOfTheViewsPixelSize) {
    const auto& c = GetParam();
    const auto picture = displaypicturetest::patternPicture(c.pictureWidth, c.pictureHeight)
                             .withOrientation(c.orientation);
    auto view = kit::ImageView::make();
    DisplayPicture shown(view);
    shown.setPicture(picture);
    shown.fitTo(c.points, 2);
    if (c.copyWidth == 0) {
        EXPECT_TRUE(shown.isReady());
        EXPECT_TRUE(view->image().sharesPixelsWith(picture));
        return;
    }
    runUntilIdle();
    EXPECT_FALSE(shown.isReady());
    EXPECT_TRUE(view->image().isNull()) << "nothing is drawn from the full picture meanwhile";

    releaseCopies();
    ASSERT_TRUE(waitUntil([&shown] { return shown.isReady(); }));
    const gfx::Image& copy = view->image();
    EXPECT_EQ(copy.pixelWidth(), c.copyWidth);
    EXPECT_EQ(copy.pixelHeight(), c.copyHeight);
    EXPECT_EQ(copy.orientation(), gfx::Orientation::Up);
    EXPECT_EQ(copy.scale(), 2);
    EXPECT_EQ(copy.size(), c.points);
    EXPECT_TRUE(shown.picture().sharesPixelsWith(picture)) << "the owner keeps the full picture";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DisplayPictureSizeTest,
    ::testing::Values(
        DisplayPictureCase{
            "SmallerIsShownAsItIs", 200, 300, gfx::Orientation::Up, {150, 200}, 0, 0},
        DisplayPictureCase{"Tall", 600, 2400, gfx::Orientation::Up, {108, 432}, 216, 864},
        DisplayPictureCase{"Wide", 2400, 600, gfx::Orientation::Up, {288, 72}, 576, 144},
        DisplayPictureCase{
            "LargerOneWayOnly", 400, 100, gfx::Orientation::Up, {100, 100}, 200, 200},
        DisplayPictureCase{
            "TurnedByItsOrientation", 2400, 600, gfx::Orientation::Right, {108, 432}, 216, 864}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What the view draws from the copy is what drawing the full picture scaled into it gave, within
// a resample's difference.
TEST_F(DisplayPictureTest, TheCopyDrawsLikeTheFullPictureScaled) {
    const auto picture = displaypicturetest::patternPicture(600, 2400);
    auto view = kit::ImageView::make();
    view->setFrame(gfx::Rect(0, 0, 108, 432));
    DisplayPicture shown(view);
    shown.setPicture(picture);
    shown.fitTo(view->bounds().size, 2);
    releaseCopies();
    ASSERT_TRUE(waitUntil([&shown] { return shown.isReady(); }));

    gfx::ImageContext before(view->bounds().size, gfx::Opacity::Translucent, 2);
    before.canvas().drawImage(picture, view->bounds());
    EXPECT_LE(displaypicturetest::largestDifference(view->renderImage(view->bounds(), 2),
                                                    before.takeImage()),
              6);
}

// Only the latest request counts: a copy made for an earlier size or an earlier picture is
// dropped when it arrives, and the one wanted now is made instead.
TEST_F(DisplayPictureTest, OnlyTheLatestPictureAndSizeCount) {
    auto view = kit::ImageView::make();
    DisplayPicture shown(view);
    shown.setPicture(displaypicturetest::patternPicture(600, 2400));
    shown.fitTo({108, 432}, 2);
    shown.fitTo({100, 400}, 2);
    const auto later = displaypicturetest::patternPicture(2400, 600);
    shown.setPicture(later);
    releaseCopies();
    ASSERT_TRUE(waitUntil([&shown] { return shown.isReady(); }));
    EXPECT_EQ(view->image().pixelWidth(), 200);
    EXPECT_EQ(view->image().pixelHeight(), 800);
    EXPECT_TRUE(shown.picture().sharesPixelsWith(later));
    // The copy of the later (wide) picture squeezed into a tall box: its top-left is the wide
    // picture's top-left colour, not the tall one's.
    const auto expected = makeDisplayPictureCopy(later, 200, 800, 2);
    EXPECT_TRUE(kittest::near(kittest::pixel(view->image(), 5, 5), kittest::pixel(expected, 5, 5)));

    // A new size keeps the copy for the old one in the view until its own copy arrives.
    shown.fitTo({50, 200}, 2);
    EXPECT_EQ(view->image().pixelWidth(), 200);
    releaseCopies();
    ASSERT_TRUE(waitUntil([&shown] { return shown.isReady(); }));
    EXPECT_EQ(view->image().pixelWidth(), 100);
}

// The owner gone before its copy is made: the copy is made and dropped, and nothing reaches the
// view or the owner.
TEST_F(DisplayPictureTest, AnOwnerGoneBeforeItsCopyArrivesGetsNothing) {
    auto view = kit::ImageView::make();
    {
        const auto picture = displaypicturetest::patternPicture(600, 2400);
        auto shown = std::make_unique<DisplayPicture>(view);
        shown->setPicture(picture);
        shown->fitTo({108, 432}, 2);
        shown.reset();
    }
    releaseCopies();
    drainCopies();
    EXPECT_TRUE(view->image().isNull());
}

} // namespace
