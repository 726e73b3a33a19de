/*
 * Tests ProgressHUD's timing and touch blocking through its phases Waiting, Shown, Hiding and
 * Hidden. The fixture puts a tap-counting button under the HUD and sets a 1 s minimum display
 * time. Each test drives the manual clock with runFor and then reads onScreen, the phase, the
 * labels or the rendered pixels. The fixture's destructor dismisses the HUD and runs 2 s, so that
 * each test ends with the fade finished.
 */
#include "OverlayTestSupport.h"

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ProgressHUD.h"
#include "platform/kit/Window.h"

namespace {

using kit::ProgressHUD;
using kittest::OverlayTest;

class ProgressHUDTest : public OverlayTest {
protected:
    ProgressHUDTest() {
        // The button covers 150...250 by 250...350 and counts only TouchUpInside taps, so m_taps
        // shows whether a tap got through the HUD.
        m_button = kit::Button::make({150, 250, 100, 100});
        m_button->addAction(kit::ControlEvents::TouchUpInside,
                            [this](kit::Control&, kit::ControlEvents) { ++m_taps; });
        m_root->view()->addSubview(m_button);
        m_hud->setMinimumDisplayTime(1.0);
        runUntilIdle();
    }

    // Two seconds cover the minimum display time left plus the fade, so no HUD work is pending
    // when the fixture goes away.
    ~ProgressHUDTest() override {
        m_hud->dismiss();
        runFor(2);
    }

    // The HUD counts as shown only while it is attached to a window; during the grace time it is
    // not.
    bool onScreen() const { return m_hud->window() != nullptr; }

    std::shared_ptr<ProgressHUD> m_hud = ProgressHUD::make();
    std::shared_ptr<kit::Button> m_button;
    int m_taps = 0;
};

TEST_F(ProgressHUDTest, ASuccessNoticeCountsItsTimeFromTheFirstFrameThatShowsIt) {
    // The main thread stays busy for 1.4 s right after the call (the picture handed to the
    // clipboard) before a frame is drawn: the notice still stays its 1.5 s once on screen.
    m_hud->setSuccessDisplayTime(1.5);
    m_hud->showSuccess("Picture copied");
    // Advancing the clock without running the loop stands for the busy thread. The following
    // runFor(1.4) then lets the first frame show the notice and keeps it 1.4 s, still short of its
    // 1.5 s.
    m_clock.advance(1.4);
    runFor(1.4);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Shown);
    // The last 0.1 s reaches 1.5 s on screen, then the fade runs, and a further 0.1 s of slack
    // follows.
    runFor(0.1 + ProgressHUD::kFadeDuration + 0.1);
    EXPECT_FALSE(onScreen());
}

TEST_F(ProgressHUDTest, ADismissAskedEarlyWaitsForTheMinimumDisplayTime) {
    m_hud->showSpinner("Loading");
    runFor(0.2);
    ASSERT_TRUE(onScreen());
    // The HUD is added as the window's last subview, so it is drawn above everything else, the
    // button included.
    EXPECT_EQ(m_window->subviews().back(), m_hud);
    EXPECT_TRUE(m_hud->spinner()->isAnimating());
    EXPECT_EQ(m_hud->textLabel()->text(), "Loading");

    int gone = 0;
    m_hud->dismiss([&] { ++gone; });
    runFor(0.7); // 0.9 s after it appeared
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Shown);
    EXPECT_EQ(gone, 0);
    // The extra 0.1 s completes the 1.0 s minimum, then the fade runs, and the completion is
    // called exactly once.
    runFor(0.1 + ProgressHUD::kFadeDuration + 0.05);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(gone, 1);

    // Shown long enough already: the dismiss starts the fade at once.
    m_hud->showSpinner();
    // At 1.5 s the HUD has been up past its 1.0 s minimum, so dismiss switches to Hiding at once,
    // with no waiting time.
    runFor(1.5);
    m_hud->dismiss();
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Hiding);
}

TEST_F(ProgressHUDTest, TouchesBelowAreBlockedOnlyWhileShown) {
    // Before any show, a tap in the button reaches it, which sets the baseline of 1.
    m_fingers.tap({200, 300});
    EXPECT_EQ(m_taps, 1);
    m_hud->showSpinner();
    runFor(0.3);
    m_fingers.tap({200, 300}); // on the box
    m_fingers.tap({20, 20});   // beside it: the button is elsewhere, but nothing gets through
    m_fingers.tap({160, 260});
    EXPECT_EQ(m_taps, 1);
    m_hud->dismiss();
    // 1.5 s covers the fade, after which the HUD has left the window and taps reach the button
    // again.
    runFor(1.5);
    m_fingers.tap({200, 300});
    EXPECT_EQ(m_taps, 2);
}

TEST_F(ProgressHUDTest, WithinTheGraceTimeADismissMeansItNeverAppears) {
    // With a 0.5 s grace time, showSpinner first waits. At 0.3 s the HUD is still Waiting and off
    // screen, so a dismiss goes straight to Hidden. A later show that waits 0.6 s, longer than the
    // grace time, does appear.
    m_hud->setGraceTime(0.5);
    m_hud->showSpinner();
    runFor(0.3);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Waiting);
    m_hud->dismiss();
    runFor(1);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Hidden);

    m_hud->showSpinner();
    runFor(0.6);
    EXPECT_TRUE(onScreen());
}

TEST_F(ProgressHUDTest, SuccessShowsACheckmarkAndGoesByItself) {
    m_hud->showSpinner("Saving");
    runFor(0.2);
    m_hud->showSuccess("Saved");
    runFor(0.1);
    EXPECT_EQ(m_hud->mode(), kit::ProgressHUDMode::Success);
    EXPECT_FALSE(m_hud->checkmarkView()->isHidden());
    EXPECT_TRUE(m_hud->spinner()->isHidden());
    EXPECT_EQ(m_hud->textLabel()->text(), "Saved");

    // The checkmark is drawn: white pixels in the middle of the box.
    const gfx::Image picture = m_window->renderImage(1);
    const gfx::Rect mark =
        m_hud->checkmarkView()->convertRectTo(m_hud->checkmarkView()->bounds(), nullptr);
    int white = 0;
    for (int x = static_cast<int>(mark.minX()); x < static_cast<int>(mark.maxX()); ++x) {
        for (int y = static_cast<int>(mark.minY()); y < static_cast<int>(mark.maxY()); ++y) {
            // Only the red channel is tested: a value above 200 counts as white against the box.
            white += kittest::pixel(picture, x, y)[0] > 200;
        }
    }
    EXPECT_GT(white, 20);

    // The default success time has to pass, then the fade, before the HUD leaves by itself.
    runFor(ProgressHUD::kDefaultSuccessDisplayTime);
    runFor(ProgressHUD::kFadeDuration + 0.05);
    EXPECT_FALSE(onScreen());
}

TEST_F(ProgressHUDTest, AShowDuringTheFadeOutKeepsItUp) {
    m_hud->showSpinner();
    runFor(1.2);
    m_hud->dismiss();
    // Halfway through the fade, a new show brings the HUD back to Shown at full alpha instead of
    // letting it finish leaving.
    runFor(ProgressHUD::kFadeDuration / 2);
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Hiding);
    m_hud->showSpinner("Again");
    runFor(1);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(m_hud->phase(), ProgressHUD::Phase::Shown);
    EXPECT_NEAR(m_hud->alpha(), 1, 1e-9);
}

} // namespace
