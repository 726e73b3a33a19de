// Sliders: the value from the finger through the real dispatch, clamping, continuous and
// end-only value-changed, an overridden track honoured by drawing and touches, a turned
// slider, an empty range and animated moves.

#include "GestureTestSupport.h"

#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/Slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using kit::ControlEvents;
using kit::Slider;
using kittest::GestureTest;

// A 200 x 31 slider at (50, 100): track x 2..198 in bounds, thumb 28 wide, so the thumb's
// centre runs from window x 66 (minimum) to 234 (maximum), 168 points.
constexpr double kLeft = 66;
constexpr double kTravel = 168;
constexpr double kMidY = 115.5;

class SliderTest : public GestureTest {
protected:
    SliderTest() {
        m_slider = Slider::make({50, 100, 200, 31});
        m_window->addSubview(m_slider);
        m_slider->addAction(ControlEvents::ValueChanged, [this](kit::Control& c, ControlEvents) {
            m_changes.push_back(static_cast<Slider&>(c).value());
        });
        runUntilIdle();
    }

    std::shared_ptr<Slider> m_slider;
    std::vector<double> m_changes;
};

TEST_F(SliderTest, ValueFollowsTheFingerInProportion) {
    struct Case {
        double startValue;
        double grabX; // window x where the finger lands
        double endX;
        double expected;
    };
    const Case cases[] = {
        {0, kLeft, kLeft + kTravel / 2, 0.5},
        {0, kLeft, kLeft + kTravel, 1},
        {0, kLeft + 5, kLeft + 5 + kTravel / 4, 0.25}, // grabbed off-centre: the offset stays
        {0.5, kLeft + kTravel / 2, 399, 1},            // clamped at the ends
        {0.5, kLeft + kTravel / 2, 0, 0},
    };
    for (const Case& c : cases) {
        m_slider->setValue(c.startValue);
        m_fingers.drag({c.grabX, kMidY}, {c.endX, kMidY}, 4);
        EXPECT_NEAR(m_slider->value(), c.expected, 1e-9) << c.grabX << " -> " << c.endX;
        EXPECT_NEAR(m_slider->thumbView()->frame().midX(), 16 + c.expected * kTravel, 1e-9);
        m_fingers.wait(1);
    }
}

TEST_F(SliderTest, ContinuousSendsEachChangeOtherwiseOnlyAtTheEnd) {
    m_fingers.drag({kLeft, kMidY}, {kLeft + kTravel, kMidY}, 4);
    EXPECT_EQ(m_changes, (std::vector<double>{0.25, 0.5, 0.75, 1}));

    m_changes.clear();
    m_slider->setContinuous(false);
    m_fingers.wait(1);
    m_fingers.drag({kLeft + kTravel, kMidY}, {kLeft + kTravel / 2, kMidY}, 4);
    EXPECT_EQ(m_changes, (std::vector<double>{0.5}));

    // Back where it started: nothing changed, nothing sent; a finger off the thumb moves
    // nothing.
    m_changes.clear();
    m_fingers.wait(1);
    m_fingers.down(kit::Fingers::kFirstFinger, {kLeft + kTravel / 2, kMidY});
    m_fingers.move(kit::Fingers::kFirstFinger, {kLeft + kTravel, kMidY});
    m_fingers.up(kit::Fingers::kFirstFinger, {kLeft + kTravel / 2, kMidY});
    m_fingers.wait(1);
    m_fingers.drag({kLeft + kTravel, kMidY}, {kLeft, kMidY}, 4);
    EXPECT_TRUE(m_changes.empty());
    EXPECT_EQ(m_slider->value(), 0.5);
}

TEST_F(SliderTest, SetValueClampsAndRangeEdgesHold) {
    m_slider->setValue(1.4);
    EXPECT_EQ(m_slider->value(), 1);
    m_slider->setValue(std::nan(""));
    EXPECT_EQ(m_slider->value(), 1);
    m_slider->setMinimumValue(-0.7);
    m_slider->setMaximumValue(1.5);
    m_slider->setValue(-3);
    EXPECT_EQ(m_slider->value(), -0.7);
    m_slider->setMaximumValue(std::numeric_limits<double>::infinity()); // ignored
    EXPECT_EQ(m_slider->maximumValue(), 1.5);
    EXPECT_TRUE(m_changes.empty()); // setting the value sends nothing

    // An empty range: no division by zero, the thumb rests at the left end.
    m_slider->setMinimumValue(3);
    m_slider->setMaximumValue(3);
    EXPECT_EQ(m_slider->value(), 3);
    m_slider->layoutIfNeeded();
    EXPECT_EQ(m_slider->thumbView()->frame().midX(), 16);
    m_fingers.drag({kLeft, kMidY}, {kLeft + 100, kMidY}, 3);
    EXPECT_EQ(m_slider->value(), 3);
    EXPECT_TRUE(std::isfinite(m_slider->thumbView()->frame().minX()));

    // A minimum above the maximum raises the maximum.
    m_slider->setMinimumValue(5);
    EXPECT_EQ(m_slider->maximumValue(), 5);
    EXPECT_EQ(m_slider->value(), 5);
}

TEST_F(SliderTest, OverriddenTrackRectIsUsedForDrawingAndTouches) {
    class NarrowTrack : public Slider {
    public:
        using Slider::Slider;
        gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const override {
            return {20, bounds.midY() - 2, 100, 4};
        }
    };
    auto slider = std::make_shared<NarrowTrack>(gfx::Rect(0, 300, 200, 31));
    slider->setMinimumTrackTintColor(gfx::Color(1, 0, 0));
    slider->setMaximumTrackTintColor(gfx::Color(0, 0, 1));
    m_window->addSubview(slider);
    slider->setValue(0.5);
    slider->layoutIfNeeded();
    // Thumb centre = 20 + 14 + 0.5 x (100 - 28).
    EXPECT_NEAR(slider->thumbView()->frame().midX(), 70, 1e-9);

    // The track is drawn where the override says, split at the thumb's centre.
    const gfx::Image shot = slider->renderImage(slider->bounds(), 1);
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 25, 15), kittest::kRed, 4));
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 115, 15), kittest::kBlue, 4));
    EXPECT_EQ(kittest::pixel(shot, 10, 15)[3], 0);
    EXPECT_EQ(kittest::pixel(shot, 150, 15)[3], 0);

    m_fingers.drag({70, 315.5}, {106, 315.5}, 3);
    EXPECT_NEAR(slider->value(), 1, 1e-9);
}

TEST_F(SliderTest, TurnedSliderMapsFingersThroughItsTransform) {
    // Turned a quarter to the left: the minimum at the bottom, the maximum at the top.
    auto slider = Slider::make({0, 0, 200, 31});
    slider->setCenter({300, 300});
    slider->setTransform(gfx::AffineTransform::makeRotation(-std::numbers::pi / 2));
    m_window->addSubview(slider);
    runUntilIdle();
    // The thumb's centre at value 0 sits 84 points below the centre (bounds x 16 of 200).
    m_fingers.drag({300, 384}, {300, 384 - kTravel / 2}, 4);
    EXPECT_NEAR(slider->value(), 0.5, 1e-9);
}

TEST_F(SliderTest, ThumbDragWinsOverAnAncestorsPan) {
    auto pan = attach<kit::PanGestureRecognizer>(*m_window, "pan");
    m_fingers.drag({kLeft, kMidY}, {kLeft + kTravel / 2, kMidY}, 4);
    EXPECT_NEAR(m_slider->value(), 0.5, 1e-9);
    EXPECT_TRUE(m_log->empty()) << m_log->front();

    // Off the thumb the pan takes the drag.
    m_fingers.wait(1);
    m_fingers.drag({kLeft + kTravel, kMidY}, {kLeft + kTravel, kMidY + 100}, 4);
    EXPECT_EQ(collapsed(), (kittest::Log{"pan began", "pan changed", "pan ended"}));
    EXPECT_NEAR(m_slider->value(), 0.5, 1e-9);
}

TEST_F(SliderTest, AnimatedValueSlidesTheThumb) {
    m_slider->setValue(1, true);
    EXPECT_EQ(m_slider->value(), 1);
    EXPECT_NEAR(m_slider->thumbView()->frame().midX(), 16 + kTravel, 1e-9);
    runFor(Slider::kAnimationDuration / 2);
    const double shown = m_slider->thumbView()->layer()->presentation().position.x;
    EXPECT_GT(shown, 16);
    EXPECT_LT(shown, 16 + kTravel);
    runFor(Slider::kAnimationDuration);
    EXPECT_NEAR(m_slider->thumbView()->layer()->presentation().position.x, 16 + kTravel, 1e-9);
}

} // namespace
