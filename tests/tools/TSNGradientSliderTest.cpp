/*
 * Tests for TSNGradientSlider's mapping between finger height and value and its thumb placement
 * and hit test. They also check that the rainbow slider keeps its fixed range and that
 * TSNColorPickerView mixes a colour from its hue and light sliders. The picker reports colours
 * only through its selection block.
 */
#include "tests/tools/ToolsTestSupport.h"

#include "tools/TSNColorPickerView.h"
#include "tools/TSNGradientSlider.h"
#include "ui/UIColor+TSNColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class GradientSliderTest : public toolstest::ToolsTest {};

TEST_F(GradientSliderTest, FingerHeightGivesTheValueAndTheThumbStaysOnTheTrack) {
    const auto slider = TSNGradientSlider::make();
    slider->setFrame(gfx::Rect(0, 0, 30, 100));
    slider->layoutIfNeeded();
    // Values grow upward: in a 100-high slider, y = 25 gives 0.75. Points above or below the
    // slider clamp to 1 and 0.
    EXPECT_DOUBLE_EQ(slider->valueAtPoint({15, 25}), 0.75);
    EXPECT_DOUBLE_EQ(slider->valueAtPoint({15, -30}), 1);
    EXPECT_DOUBLE_EQ(slider->valueAtPoint({15, 130}), 0);
    slider->setValue(1);
    // The thumb stays 9 points inside each end, from y = 9 at the maximum to y = 91 at the
    // minimum. In the range 2–4, the value 3 is halfway, at 50.
    EXPECT_DOUBLE_EQ(slider->thumbPosition().y, 9);
    slider->setValue(0);
    EXPECT_DOUBLE_EQ(slider->thumbPosition().y, 91);

    slider->setMinValue(2);
    slider->setMaxValue(4);
    slider->setValue(3);
    EXPECT_DOUBLE_EQ(slider->thumbPosition().y, 50);

    // Equal range ends: no division by nothing, the value stays a number.
    slider->setMinValue(2);
    slider->setMaxValue(2);
    slider->setValue(5);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_TRUE(std::isfinite(slider->thumbPosition().y));
    EXPECT_EQ(slider->valueAtPoint({15, 40}), 2);
}

// The rainbow slider ignores new range ends and stays at 0–1.
TEST_F(GradientSliderTest, TheRainbowKeepsItsRange) {
    const auto hue = TSNGradientSlider::make<TSNRainbowGradientSlider>();
    hue->setMinValue(0.3);
    hue->setMaxValue(7);
    EXPECT_EQ(hue->minValue(), 0);
    EXPECT_EQ(hue->maxValue(), 1);
}

TEST_F(GradientSliderTest, LiftingNearTheThumbIsInsideAndFarIsOutside) {
    const auto slider = TSNGradientSlider::make();
    show(slider, gfx::Rect(100, 100, 30, 200));
    slider->setValue(0.5);
    const gfx::Point thumb = slider->thumbPosition();
    // The thumb accepts a point 11 points right of its centre but not one 12 points away.
    EXPECT_TRUE(slider->pointInsideThumb({thumb.x + 11, thumb.y}));
    EXPECT_FALSE(slider->pointInsideThumb({thumb.x + 12, thumb.y}));
}

TEST_F(GradientSliderTest, ThePickerMixesBlackHueAndWhite) {
    const auto picker = TSNColorPickerView::make();
    std::vector<gfx::Color> produced;
    picker->setSelectionBlock([&](const gfx::Color& color) { produced.push_back(color); });
    show(picker, gfx::Rect(0, 0, 65, 577));

    struct Case {
        double hue, light;
        gfx::Color expected;
    };
    // Light 0 gives black and light 1 gives white, whatever the hue. At light 0.5 the hue is pure:
    // 0 is red and 2/3 is blue.
    const Case cases[] = {
        {0.3, 0, gfx::Color::black()},
        {0.7, 1, gfx::Color::white()},
        {0, 0.5, gfx::Color(1, 0, 0, 1)},
        {2.0 / 3.0, 0.5, gfx::Color(0, 0, 1, 1)},
    };
    for (const auto& c : cases) {
        picker->hueSlider()->setValue(c.hue);
        picker->lightSlider()->setValue(c.light);
        picker->generateColor();
        EXPECT_TRUE(tsn_isEqualToColor(picker->selectedColor(), c.expected)) << c.hue << " " << c.light;
    }
    // Each generateColor call reports through the block exactly once.
    EXPECT_EQ(produced.size(), std::size(cases));

    // Loading calls nothing; red gives hue 0 and lightness 0.5.
    produced.clear();
    // Setting a colour from outside moves the sliders but does not call the block.
    picker->setSelectedColor(gfx::Color(1, 0, 0, 1));
    EXPECT_NEAR(picker->hueSlider()->value(), 0, 1e-9);
    EXPECT_NEAR(picker->lightSlider()->value(), 0.5, 1e-9);
    EXPECT_TRUE(produced.empty());

    // A touch that goes down and up without moving produces nothing; a move does.
    const gfx::Point light = toolstest::ToolsTest::centerOf(*picker->lightSlider());
    // A tap leaves the light slider's value where it is, so nothing is reported; the 20-point drag
    // is what produces a colour.
    m_fingers.tap(light);
    EXPECT_TRUE(produced.empty());
    m_fingers.drag(light, {light.x, light.y - 20});
    EXPECT_FALSE(produced.empty());
}

} // namespace
