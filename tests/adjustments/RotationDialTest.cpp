/*
 * Drives the rotation bar's dial: a row of sticks in a horizontal scroll view whose content offset
 * turns into an angle, reported to a delegate in radians and recorded here in degrees. The fixture
 * places the bar in the crop test's window, lets layout finish and then drops angles reported
 * during setup, so each test sees only its own reports. Tests move the dial by setting the offset
 * directly, through setAngle, by finger presses and by wheel and touchpad scrolls. They check the
 * snap zone around zero, the angle label, the reset button and the begin/end pairing.
 */
#include "tests/adjustments/CropTestSupport.h"

#include "adjustments/TSNRotationSliderBarView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"

#include <numbers>
#include <string>
#include <vector>

namespace croptest {
namespace {

class RecordingBarDelegate : public TSNRotationSliderBarDelegate {
public:
    void rotationSliderBarDidBeginRotation(TSNRotationSliderBarView&) override {
        log.push_back("begin");
    }
    void rotationSliderBarDidEndRotation(TSNRotationSliderBarView&) override {
        log.push_back("end");
    }
    void rotationSliderBarDidRotateToAgnle(TSNRotationSliderBarView&, double radians) override {
        // Converted to degrees so expectations use the same units as the angle label.
        angles.push_back(radians * 180 / std::numbers::pi);
    }
    void rotationSliderBarResetPressed(TSNRotationSliderBarView&) override {
        log.push_back("reset");
    }
    std::vector<std::string> log;
    std::vector<double> angles;
};

class RotationDialTest : public CropTest {
protected:
    RotationDialTest() {
        m_bar = TSNRotationSliderBarView::make();
        m_bar->setFrame(gfx::Rect(0, 542, 375, 125));
        m_bar->setDelegate(m_delegate);
        m_window->addSubview(m_bar);
        runUntilIdle();
        // Layout may already report an angle; clearing it ties angles.back() to the test's own
        // move.
        m_delegate->angles.clear();
    }

    TSNRotationSlider& dial() { return *m_bar->rotationSlider(); }
    double spacing() { return dial().sizes().spacing; }
    // Sets the offset directly without touches; the delegate still hears the resulting angle.
    void scrollTo(double offset) {
        dial().sliderScrollView()->setContentOffset({offset, 0});
    }

    std::shared_ptr<TSNRotationSliderBarView> m_bar;
    std::shared_ptr<RecordingBarDelegate> m_delegate = std::make_shared<RecordingBarDelegate>();
};

TEST_F(RotationDialTest, StartsAtZeroWithTheTintedStickUnderTheArrow) {
    EXPECT_EQ(dial().sliderSticks().size(), 75u);
    // Angle 0 lies a hundredth of a point past the middle stick (which reads about -0.001).
    EXPECT_NEAR(dial().sliderScrollView()->contentOffset().x,
                TSNRotationSlider::scrollOffsetForAngle(0, spacing()), 1e-9);
    const auto& arrow = dial().arrowView();
    // Index 37 is the middle of 75 sticks, with 37 on each side.
    const auto middle = dial().sliderSticks()[37];
    EXPECT_NEAR(middle->convertPointTo(middle->bounds().center(), nullptr).x,
                arrow->convertPointTo(arrow->bounds().center(), nullptr).x, 0.02);
    EXPECT_EQ(m_bar->angleLabel()->text(), "0.0\u02DA");
    // At zero rotation the reset button stays disabled; a nonzero angle enables it, as the next
    // test checks.
    EXPECT_FALSE(m_bar->resetButton()->isEnabled());
}

TEST_F(RotationDialTest, OffsetsGiveAnglesAndTheSnapToZeroHappensOnEntry) {
    scrollTo(10 * spacing());
    ASSERT_FALSE(m_delegate->angles.empty());
    // Angle is linear in offset: each spacing adds the same step, so ten spacings land ten steps
    // above the -75 degrees at offset zero.
    EXPECT_NEAR(m_delegate->angles.back(), 10 * 2.0269999504089355 - 75, 1e-9);
    EXPECT_EQ(m_bar->angleLabel()->text(), "-54.5\u02DA");
    EXPECT_TRUE(m_bar->resetButton()->isEnabled());

    // Entering the zone snaps to 0 once and reports 0 once (no nested report).
    const double zero = TSNRotationSlider::scrollOffsetForAngle(0, spacing());
    m_delegate->angles.clear();
    scrollTo(TSNRotationSlider::scrollOffsetForAngle(-0.25, spacing()));
    // Exactly one report: the snap moves the offset to zero, and that inner move must not send a
    // second angle.
    ASSERT_EQ(m_delegate->angles.size(), 1u);
    EXPECT_EQ(m_delegate->angles.back(), 0);
    EXPECT_NEAR(dial().sliderScrollView()->contentOffset().x, zero, 1e-9);
    // Inside the zone a move reports the raw angle; within 0.05 it snaps again.
    scrollTo(TSNRotationSlider::scrollOffsetForAngle(0.2, spacing()));
    EXPECT_NEAR(m_delegate->angles.back(), 0.2, 1e-9);
    scrollTo(TSNRotationSlider::scrollOffsetForAngle(0.04, spacing()));
    // 0.04 is within 0.05 of zero, so it snaps again, while 0.2 lay outside that band and passed
    // through raw.
    EXPECT_EQ(m_delegate->angles.back(), 0);
}

TEST_F(RotationDialTest, SetAngleReportsBackAndAPressBeginsAndEndsEvenWhenCancelled) {
    m_bar->setAngle(12.5);
    ASSERT_FALSE(m_delegate->angles.empty());
    EXPECT_NEAR(m_delegate->angles.back(), 12.5, 1e-9);
    EXPECT_EQ(m_bar->angleLabel()->text(), "12.5\u02DA");

    const gfx::Point middle = dial().convertPointTo(dial().bounds().center(), nullptr);
    m_fingers.down(1, middle);
    runFor(0.05);
    // A cancelled press still ends the rotation, so the delegate sees the same begin/end pair as
    // for a lift.
    m_fingers.cancel(1);
    runUntilIdle();
    EXPECT_EQ(m_delegate->log, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(RotationDialTest, TheWheelAndTheTouchpadTurnTheDial) {
    const gfx::Point middle = dial().convertPointTo(dial().bounds().center(), nullptr);
    m_fingers.scroll(middle, 0, 2 * spacing()); // a plain mouse wheel
    ASSERT_FALSE(m_delegate->angles.empty());
    EXPECT_NEAR(m_delegate->angles.back(), 2 * 2.0269999504089355, 1e-9);
    m_fingers.scroll(middle, -4 * spacing(), 0); // a touchpad's sideways swipe
    // Scrolls add up: +2 spacings from the wheel, then -4 from the touchpad, leave the dial 2
    // steps below zero.
    EXPECT_NEAR(m_delegate->angles.back(), -2 * 2.0269999504089355, 1e-9);
    runFor(1);
    // Both scrolls and the second of settling yield a single begin and a single end.
    EXPECT_EQ(m_delegate->log, (std::vector<std::string>{"begin", "end"}));
}

} // namespace
} // namespace croptest
