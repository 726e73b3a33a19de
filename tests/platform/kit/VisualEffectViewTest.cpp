#include "OverlayTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/VisualEffectView.h"
#include "platform/kit/Window.h"
#include "platform/typeset/FontRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

using kittest::OverlayTest;

class VisualEffectViewTest : public OverlayTest {
protected:
    VisualEffectViewTest() {
        // Red on the left half, blue on the right.
        auto left = kit::View::make({0, 0, 200, 600});
        left->setBackgroundColor(gfx::Color(1, 0, 0));
        auto right = kit::View::make({200, 0, 200, 600});
        right->setBackgroundColor(gfx::Color(0, 0, 1));
        m_root->view()->addSubview(left);
        m_root->view()->addSubview(right);
        m_left = left;
        runUntilIdle();
    }

    /// A backdrop made beforehand from a picture of what will lie behind a 100 x 200 panel (red
    /// all over, at the backdrop's scale), as a screen readies it on a worker.
    static gfx::Image redBackdrop() {
        gfx::BitmapContext behind(50, 100, gfx::Opacity::Opaque,
                                  kit::VisualEffectView::kBackdropScale);
        behind.canvas().setFillColor(gfx::Color(1, 0, 0));
        behind.canvas().fillRect({0, 0, 100, 200});
        return kit::VisualEffectView::blurredBackdrop(
            behind.takeImage(kit::VisualEffectView::kBackdropScale));
    }

    std::shared_ptr<kit::View> m_left;
};

TEST_F(VisualEffectViewTest, ShowsWhatLiesBehindBlurredAndDarkened) {
    auto panel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, {100, 100, 200, 200});
    m_root->view()->addSubview(panel);
    // Drawn above the panel: must not show up in its backdrop.
    auto above = kit::View::make({180, 180, 40, 40});
    above->setBackgroundColor(gfx::Color(0, 1, 0));
    m_root->view()->addSubview(above);
    auto inside = kit::View::make({10, 10, 20, 20});
    inside->setBackgroundColor(gfx::Color(1, 1, 1));
    panel->contentView()->addSubview(inside);

    const gfx::Image picture = m_window->renderImage(1);
    ASSERT_FALSE(panel->backdropImage().isNull());
    const auto farLeft = kittest::pixel(picture, 110, 250);
    const auto farRight = kittest::pixel(picture, 290, 250);
    const auto seam = kittest::pixel(picture, 200, 250);
    EXPECT_GT(farLeft[0], 30);
    EXPECT_LT(farLeft[0], 128) << "darkened";
    EXPECT_LT(farLeft[2], 40);
    EXPECT_GT(farRight[2], 30);
    EXPECT_LT(farRight[2], 128);
    EXPECT_GT(seam[0], 15) << "blurred across the seam";
    EXPECT_GT(seam[2], 15);
    // Outside the panel the screen is untouched; the subview in the content view is drawn.
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 50, 50), kittest::kRed));
    EXPECT_TRUE(kittest::near(kittest::pixel(picture, 120, 120), kittest::kWhite));
    // The green view above the panel is no part of the backdrop.
    const gfx::Image backdrop = panel->backdropImage();
    for (int x = 0; x < backdrop.pixelWidth(); x += 5) {
        for (int y = 0; y < backdrop.pixelHeight(); y += 5) {
            const auto p = kittest::pixel(backdrop, x, y);
            ASSERT_LT(p[1], std::max(p[0], p[2]) / 2 + 30) << x << "," << y;
        }
    }

    // Moving the panel over the blue half captures the backdrop again.
    panel->setFrame({250, 100, 100, 200});
    const gfx::Image moved = m_window->renderImage(1);
    const auto now = kittest::pixel(moved, 300, 250);
    EXPECT_GT(now[2], 30);
    EXPECT_LT(now[0], 40);
}

TEST_F(VisualEffectViewTest, FollowsAChangeBehindItOnTheNextFrame) {
    auto panel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, {20, 100, 100, 200});
    m_root->view()->addSubview(panel);
    runUntilIdle();
    const gfx::Image before = panel->backdropImage();
    ASSERT_FALSE(before.isNull());
    runUntilIdle(); // nothing changed: no new capture
    EXPECT_EQ(panel->backdropImage().pixelRGBA8(10, 10), before.pixelRGBA8(10, 10));
    EXPECT_FALSE(panel->layer()->needsDisplay());

    m_left->setBackgroundColor(gfx::Color(0, 1, 0));
    runUntilIdle();
    const auto now = kittest::pixel(panel->backdropImage(), 20, 50);
    EXPECT_GT(now[1], 30);
    EXPECT_LT(now[0], 30);
}

TEST_F(VisualEffectViewTest, APreparedBackdropStandsInForTheFirstCaptureOnly) {
    // Made for the panel over the red half.
    const gfx::Image prepared = redBackdrop();
    ASSERT_FALSE(prepared.isNull());

    auto panel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, {20, 100, 100, 200});
    panel->setPreparedBackdrop(prepared);
    m_root->view()->addSubview(panel);
    runUntilIdle();
    EXPECT_EQ(panel->backdropImage().pixels(), prepared.pixels());
    EXPECT_FALSE(panel->hasPreparedBackdrop());
    runUntilIdle(); // nothing changed behind: still shown
    EXPECT_EQ(panel->backdropImage().pixels(), prepared.pixels());

    // A change behind is captured as usual.
    m_left->setBackgroundColor(gfx::Color(0, 1, 0));
    runUntilIdle();
    ASSERT_NE(panel->backdropImage().pixels(), prepared.pixels());
    const auto now = kittest::pixel(panel->backdropImage(), 20, 50);
    EXPECT_GT(now[1], 30);
    EXPECT_LT(now[0], 30);
}

TEST_F(VisualEffectViewTest, APreparedBackdropIsDrawnAheadOffScreenAndKeptWhenShown) {
    // A screen built before it is shown: an opaque page holding the panel, drawn ahead. (The
    // backdrop readied for it is red, so that a capture of the green page tells apart.)
    const gfx::Image prepared = redBackdrop();
    auto page = kit::View::make({0, 0, 400, 600});
    page->setBackgroundColor(gfx::Color(0, 0.5, 0));
    auto panel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, {20, 100, 100, 200});
    panel->setPreparedBackdrop(prepared);
    page->addSubview(panel);
    kit::Renderer::displayTree(*page->layer());
    EXPECT_EQ(panel->backdropImage().pixels(), prepared.pixels()) << "not the tint alone";

    // Shown: what lies behind the panel is the page, as it was: nothing is drawn again.
    const std::uint64_t drawn = page->layer()->contentStamp();
    m_root->view()->addSubview(page);
    EXPECT_FALSE(panel->layer()->needsDisplay());
    runUntilIdle();
    EXPECT_EQ(page->layer()->contentStamp(), drawn);
    EXPECT_EQ(panel->backdropImage().pixels(), prepared.pixels());

    // Moved once shown, it is captured again.
    panel->setFrame({220, 100, 100, 200});
    runUntilIdle();
    EXPECT_NE(panel->backdropImage().pixels(), prepared.pixels());
}

TEST_F(VisualEffectViewTest, APreparedPanelPictureIsShownAsMadeAndLooksAsTheDrawnPanel) {
    const gfx::Image prepared = redBackdrop();
    const gfx::Rect frame(20, 100, 100, 200);
    const double scale = gfx::mainScreenScale();
    // The panel drawn as usual, for comparison.
    auto drawnPanel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, frame);
    drawnPanel->setPreparedBackdrop(prepared);
    m_root->view()->addSubview(drawnPanel);
    runUntilIdle();
    ASSERT_FALSE(drawnPanel->layer()->backing().isNull());
    const gfx::Image drawnShot = m_window->renderImage(scale);
    drawnPanel->removeFromSuperview();

    struct Case {
        const char* name;
        gfx::Size size;
        bool shown;
    };
    const Case cases[] = {
        {"made for the panel", frame.size, true},
        {"made for another size", {100, 180}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Image picture;
        std::thread worker(
            [&] { picture = kit::VisualEffectView::panelPicture(prepared, c.size, scale); });
        worker.join();
        ASSERT_FALSE(picture.isNull());
        auto panel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, frame);
        panel->setPreparedBackdrop(prepared, picture);
        m_root->view()->addSubview(panel);
        runUntilIdle();
        EXPECT_EQ(panel->backdropImage().pixels(), prepared.pixels());
        EXPECT_EQ(panel->layer()->backing().isNull(), c.shown);
        EXPECT_EQ(panel->layer()->contents().pixels() == picture.pixels(), c.shown);
        const gfx::Image shot = m_window->renderImage(scale);
        int worst = 0;
        for (int y = 0; y < shot.pixelHeight(); y += 3) {
            for (int x = 0; x < shot.pixelWidth(); x += 3) {
                const auto a = kittest::pixel(shot, x, y);
                const auto b = kittest::pixel(drawnShot, x, y);
                for (int k = 0; k < 4; ++k) {
                    worst = std::max(worst, std::abs(a[k] - b[k]));
                }
            }
        }
        EXPECT_LE(worst, 1);

        // A change behind is captured and drawn as usual, in place of the picture.
        m_left->setBackgroundColor(gfx::Color(0, 1, 0));
        runUntilIdle();
        EXPECT_TRUE(panel->layer()->contents().isNull());
        EXPECT_FALSE(panel->layer()->backing().isNull());
        m_left->setBackgroundColor(gfx::Color(1, 0, 0));
        panel->removeFromSuperview();
        runUntilIdle();
    }
}

TEST_F(VisualEffectViewTest, GoldenAlertOverABlurredScreen) {
    if (!typeset::FontRegistry::shared().isInstalled("Roboto-Regular") ||
        !typeset::FontRegistry::shared().isInstalled("Roboto-Bold")) {
        GTEST_SKIP() << "Roboto is not installed";
    }
    m_window->setBackgroundColor(gfx::Color::white());
    auto stripe = kit::View::make({0, 200, 400, 120});
    stripe->setBackgroundColor(gfx::Color(1, 0.8, 0));
    m_root->view()->addSubview(stripe);
    auto panel = kit::VisualEffectView::make(kit::BlurEffectStyle::Dark, {0, 0, 400, 600});
    m_root->view()->addSubview(panel);

    auto alert = kit::AlertController::make("Delete photo?", "It goes for good.");
    alert->addAction(kit::AlertAction::make("Cancel", kit::AlertActionStyle::Cancel));
    alert->addAction(kit::AlertAction::make("Delete", kit::AlertActionStyle::Destructive));
    alert->show(false);
    runFor(0.5);
    kittest::expectMatchesGolden(m_window->renderImage(1), "alert_over_blur", {24, 0.03});
}

} // namespace
