// The crop screen's surround on the first frame: a picture readied on a worker brings the blurred
// backdrop with it, so the main thread shows it without capturing, and it looks as a capture
// would; a surround made for another layout is not shown.

#include "tests/adjustments/CropTestSupport.h"

#include "adjustments/TSNCropTranslucencyView.h"
#include "platform/kit/VisualEffectView.h"

#include <cstdint>
#include <thread>

namespace croptest {
namespace {

class CropSurroundTest : public CropTest {
protected:
    /// Readies `photo` as the roll does, on a thread of its own.
    static TSNCropPicture readiedOnAWorker(const gfx::Image& photo) {
        const auto prepare = TSNCropViewController::picturePreparer();
        TSNCropPicture picture;
        std::thread worker([&] { picture = prepare(photo); });
        worker.join();
        return picture;
    }

    std::shared_ptr<TSNCropViewController> pushPrepared(TSNCropPicture picture) {
        auto screen = TSNCropViewController::controllerWithPreparedPicture(std::move(picture));
        screen->setRenderExecutor([](std::function<void()> work) { work(); });
        m_container->pushChildViewControllerDefaultTransition(screen);
        runUntilIdle();
        return screen;
    }

    static std::shared_ptr<kit::VisualEffectView> blurOf(const TSNCropViewController& screen) {
        return std::dynamic_pointer_cast<kit::VisualEffectView>(
            screen.cropView()->translucencyView()->translucencyView());
    }
};

TEST_F(CropSurroundTest, AReadiedSurroundIsShownAsCapturedAndKeptWhileNothingBehindChanges) {
    const TSNCropPicture picture = readiedOnAWorker(gridPhoto(2400, 1500, 1, 150, 80));
    ASSERT_FALSE(picture.surround.backdrop.isNull());
    const auto screen = pushPrepared(picture);
    const auto blur = blurOf(*screen);
    ASSERT_TRUE(blur);
    // The first frame shows the readied backdrop itself: nothing was captured on this thread.
    EXPECT_EQ(blur->backdropImage().pixels(), picture.surround.backdrop.pixels());
    // Through the screen's fade-in and the surround's settling nothing behind it changes, so
    // nothing is captured later either.
    runFor(1);
    EXPECT_EQ(blur->backdropImage().pixels(), picture.surround.backdrop.pixels());
    const gfx::Image readiedShot = windowShot();

    // A capture of the settled screen looks the same.
    blur->setNeedsBackdropUpdate();
    runUntilIdle();
    const gfx::Image captured = blur->backdropImage();
    ASSERT_NE(captured.pixels(), picture.surround.backdrop.pixels());
    ASSERT_EQ(captured.pixelWidth(), picture.surround.backdrop.pixelWidth());
    ASSERT_EQ(captured.pixelHeight(), picture.surround.backdrop.pixelHeight());
    EXPECT_LE(differenceOf(captured, picture.surround.backdrop).largest, 4);
    EXPECT_LE(differenceOf(windowShot(), readiedShot).largest, 4);
}

// The blur panel's picture is drawn on the worker that readies the picture: the main thread
// shows that very picture and makes no backing of its own for the panel (a 3 MB backing made
// and drawn there was the longest pause between the tap on a large photo and its screen).
TEST_F(CropSurroundTest, TheBlurPanelIsDrawnOnTheWorkerThatReadiesThePicture) {
    const TSNCropPicture picture = readiedOnAWorker(gridPhoto(2400, 1500, 1, 150, 80));
    ASSERT_FALSE(picture.surround.panel.isNull());
    const auto screen = pushPrepared(picture);
    const auto blur = blurOf(*screen);
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->layer()->contents().pixels(), picture.surround.panel.pixels());
    EXPECT_TRUE(blur->layer()->backing().isNull());
    const gfx::Image readiedShot = windowShot();

    // Captured again, the panel is drawn here as before, and looks the same.
    blur->setNeedsBackdropUpdate();
    runUntilIdle();
    EXPECT_TRUE(blur->layer()->contents().isNull());
    EXPECT_FALSE(blur->layer()->backing().isNull());
    EXPECT_LE(differenceOf(windowShot(), readiedShot).largest, 4);
}

// A screen readied off screen is handed over as it was drawn ahead: being pushed lays nothing
// of it out again and draws nothing of it again (the surround keeps the readied backdrop), so the
// fade's first frame paints the picture kept for it.
TEST_F(CropSurroundTest, AScreenReadiedAheadIsPushedAsItWasDrawn) {
    const TSNCropPicture picture = readiedOnAWorker(gridPhoto(2400, 1500, 1, 150, 80));
    auto screen = TSNCropViewController::controllerWithPreparedPicture(picture);
    screen->setRenderExecutor([](std::function<void()> work) { work(); });
    const auto host = m_container->visibleChildViewController()->view();
    bool ready = false;
    screen->prepareToShow([&] { ready = true; }, host);
    for (int frame = 0; frame < 30 && !ready; ++frame) {
        runFor(1.0 / 60);
    }
    ASSERT_TRUE(ready);
    kit::Layer& layer = *screen->view()->layer();
    const std::uint64_t drawn = layer.contentStamp();
    ASSERT_FALSE(layer.fadeCache().box.isNull());
    EXPECT_EQ(layer.fadeCache().stamp, drawn);
    const auto blur = blurOf(*screen);
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->backdropImage().pixels(), picture.surround.backdrop.pixels())
        << "the readied surround is in the picture drawn ahead";
    EXPECT_EQ(blur->layer()->contents().pixels(), picture.surround.panel.pixels());
    EXPECT_TRUE(blur->layer()->backing().isNull()) << "the panel was drawn on this thread";

    m_container->pushChildViewControllerDefaultTransition(screen);
    runFor(1.0 / 60); // the frame that shows it
    EXPECT_EQ(layer.contentStamp(), drawn);
    EXPECT_EQ(layer.fadeCache().stamp, drawn);
    EXPECT_EQ(blur->backdropImage().pixels(), picture.surround.backdrop.pixels());
}

/// A readied surround altered as if made for another layout: the view's size grown by
/// `viewSizeChange`, the picture moved by `pictureMove`.
struct CropSurroundMismatch {
    const char* name;
    gfx::Size viewSizeChange;
    gfx::Point pictureMove;
};

class CropSurroundMismatchTest : public CropSurroundTest,
                                 public ::testing::WithParamInterface<CropSurroundMismatch> {};

TEST_P(CropSurroundMismatchTest, IsCapturedInstead) {
    const CropSurroundMismatch& c = GetParam();
    TSNCropPicture picture = readiedOnAWorker(gridPhoto(1800, 1200));
    ASSERT_FALSE(picture.surround.backdrop.isNull());
    picture.surround.viewSize.width += c.viewSizeChange.width;
    picture.surround.viewSize.height += c.viewSizeChange.height;
    picture.surround.pictureRect.origin.x += c.pictureMove.x;
    picture.surround.pictureRect.origin.y += c.pictureMove.y;
    const auto screen = pushPrepared(picture);
    const auto blur = blurOf(*screen);
    ASSERT_TRUE(blur);
    EXPECT_FALSE(blur->backdropImage().isNull());
    EXPECT_NE(blur->backdropImage().pixels(), picture.surround.backdrop.pixels());
}

INSTANTIATE_TEST_SUITE_P(Layouts, CropSurroundMismatchTest,
                         ::testing::Values(CropSurroundMismatch{"taller", {0, 30}, {0, 0}},
                                           CropSurroundMismatch{"narrower", {-20, 0}, {0, 0}},
                                           CropSurroundMismatch{"moved", {0, 0}, {4, 0}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CropSurroundState, ANewSurroundIsSettledAtOnceAndARepeatedStateStartsNoFade) {
    const auto surround = TSNCropTranslucencyView::make();
    const auto& dim = *surround->dimView()->layer();
    const auto& blur = *surround->translucencyView()->layer();
    EXPECT_EQ(surround->state(), TSNCropTranslucencyView::StateSettled);
    EXPECT_EQ(dim.opacity(), 0);
    EXPECT_EQ(blur.opacity(), 1);
    EXPECT_FALSE(dim.hasAnimations());
    EXPECT_FALSE(blur.hasAnimations());

    surround->setState(TSNCropTranslucencyView::StateSettled);
    EXPECT_FALSE(dim.hasAnimations());
    EXPECT_FALSE(blur.hasAnimations());

    surround->setState(TSNCropTranslucencyView::StateEditing);
    EXPECT_EQ(dim.opacity(), 1);
    EXPECT_EQ(blur.opacity(), 0);
    EXPECT_TRUE(dim.animation("opacity"));
    EXPECT_TRUE(blur.animation("opacity"));
}

} // namespace
} // namespace croptest
