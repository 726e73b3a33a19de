/*
 * Tests the slider view: its filter on small moves, how it snaps to anchors, clamping, mouse and
 * wheel input, and the opacity and shadow tools that wrap it. The fixture builds a slider whose
 * update block appends each reported value to m_values. moveTrack stands in for a finger: it sets
 * the inner track's value and then asks the view to take it. So m_values holds exactly what the
 * view passed on, and the tests compare it with value().
 */
#include "tests/tools/ToolsTestSupport.h"

#include "tools/TSNOpacityToolView.h"
#include "tools/TSNShadowToolView.h"
#include "tools/TSNSliderView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fixture counts and checks every value handed to the update block.
class SliderViewTest : public toolstest::ToolsTest {
protected:
    std::shared_ptr<TSNSliderView> slider(double min = 0, double max = 1) {
        auto view = TSNSliderView::make();
        view->setMinValue(min);
        view->setMaxValue(max);
        view->setUpdateBlock([this](double value) { m_values.push_back(value); });
        return view;
    }
    /// The track as a finger would move it.
    static void moveTrack(TSNSliderView& view, double value) {
        view.slider()->setValue(value);
        view.updateValueIfNeeded();
    }
    std::vector<double> m_values;
};

// From 0.5, a move to 0.52 (a shift of 0.02) is dropped and one to 0.54 (0.04) is passed on. The
// release reports 0.55 although it is only 0.01 from 0.54. With the filter off, even 0.001 is
// reported.
TEST_F(SliderViewTest, TheFilterIgnoresSmallMovesButNeverTheRelease) {
    const auto view = slider();
    view->setCheckForMinShift(true);
    view->setValue(0.5);
    moveTrack(*view, 0.52);
    EXPECT_TRUE(m_values.empty());
    moveTrack(*view, 0.54);
    ASSERT_EQ(m_values.size(), 1u);
    EXPECT_NEAR(m_values[0], 0.54, 1e-6);
    view->slider()->setValue(0.55);
    view->valueDidChanged(); // the release
    ASSERT_EQ(m_values.size(), 2u);
    EXPECT_NEAR(m_values[1], 0.55, 1e-6);

    view->setCheckForMinShift(false);
    moveTrack(*view, 0.551);
    EXPECT_EQ(m_values.size(), 3u);
}

TEST_F(SliderViewTest, TakenValuesSnapToTheFirstAnchorWithinTwoPercentOfTheRange) {
    struct Case {
        double min, max;
        std::vector<double> anchors;
        double moved, taken;
    };
    const Case cases[] = {
        {0, 1, {0.5}, 0.51, 0.5},        {0, 1, {0.5}, 0.53, 0.53},
        {-0.7f, 1.5, {0}, 0.04, 0},      {-0.7f, 1.5, {0}, 0.05, 0.05},
        {0, 1, {0.5, 0.51}, 0.505, 0.5}, {-1, 1, {0}, 0.039, 0},
    };
    for (const auto& c : cases) {
        m_values.clear();
        const auto view = slider(c.min, c.max);
        view->setAnchors(c.anchors);
        moveTrack(*view, c.moved);
        ASSERT_EQ(m_values.size(), 1u);
        EXPECT_NEAR(m_values[0], c.taken, 1e-6) << c.moved;
        // The snapped value is also what the view keeps, not only what it reports.
        EXPECT_NEAR(view->value(), c.taken, 1e-6) << c.moved;
    }
}

// Out-of-range values are clamped to 0..1, previousValue follows the clamp, and setValue never
// reaches the update block.
TEST_F(SliderViewTest, SettingTheValueClampsAndCallsNothing) {
    const auto view = slider();
    view->setValue(1.4);
    EXPECT_EQ(view->value(), 1);
    EXPECT_EQ(view->previousValue(), 1);
    view->setValue(-3);
    EXPECT_EQ(view->value(), 0);
    EXPECT_TRUE(m_values.empty());
}

TEST_F(SliderViewTest, AMouseDragOnTheThumbAndTheWheelMoveTheValue) {
    const auto view = slider();
    show(view, gfx::Rect(20, 100, 60, 400));
    view->setValue(0.5);
    // Lets the view settle before the thumb's centre is read, so the drag starts on the thumb.
    runFor(0.1);
    const gfx::Point thumb = toolstest::ToolsTest::centerOf(*view->slider()->thumbView());
    m_fingers.drag(thumb, {thumb.x, thumb.y - 100});
    ASSERT_FALSE(m_values.empty());
    // A drag of 100 points up along a 400-point track, starting from 0.5, must lift the value past
    // 0.7.
    EXPECT_GT(view->value(), 0.7);
    EXPECT_NEAR(m_values.back(), view->value(), 1e-6);

    // Scrolling down (the content would move up) lowers the value; every notch is taken.
    const double before = view->value();
    const std::size_t calls = m_values.size();
    m_fingers.scroll(toolstest::ToolsTest::centerOf(*view), 0, 40);
    EXPECT_LT(view->value(), before);
    EXPECT_EQ(m_values.size(), calls + 1);
}

// Each tool shows the element's current setting when it loads, and every track move writes to the
// element.
TEST_F(SliderViewTest, ElementToolsLoadWithoutChangingAndApplyEveryMove) {
    const auto element = editortest::BoxElement::make({40, 20});
    element->setOpacity(0.4);
    element->setShadowRadius(15);

    const auto opacity = TSNToolView::create<TSNOpacityToolView>();
    opacity->editDrawableElement(element);
    EXPECT_NEAR(opacity->value(), 0.4, 1e-6);
    EXPECT_NEAR(element->opacity(), 0.4, 1e-9);
    moveTrack(*opacity->sliderView(), 0.7);
    EXPECT_NEAR(element->opacity(), 0.7, 1e-6);

    const auto shadow = TSNToolView::create<TSNShadowToolView>();
    shadow->editDrawableElement(element);
    // A radius of 15 shows as 0.5 and a track at 1 gives 30, so the shadow slider runs linearly
    // over 0..30.
    EXPECT_NEAR(shadow->value(), 0.5, 1e-6);
    moveTrack(*shadow->sliderView(), 1);
    EXPECT_NEAR(element->shadowRadius(), 30, 1e-6);

    // Without an element the slider still moves and nothing else happens.
    const auto lone = TSNToolView::create<TSNOpacityToolView>();
    moveTrack(*lone->sliderView(), 0.2);
    EXPECT_NEAR(lone->value(), 0.2, 1e-6);
}

} // namespace
