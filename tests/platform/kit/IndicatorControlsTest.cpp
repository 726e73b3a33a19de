// Segmented controls, page controls and activity indicators: value-changed from taps through
// the real dispatch, selection bookkeeping, what they draw, and the spinner on the clock.

#include "GestureTestSupport.h"

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/PageControl.h"
#include "platform/kit/SegmentedControl.h"

#include <gtest/gtest.h>

#include <numbers>
#include <variant>

namespace {

using kit::ControlEvents;
using kit::PageControl;
using kit::SegmentedControl;
using kittest::GestureTest;

// Tests share one counter, so each step's expected change count is cumulative across the whole
// test.
class IndicatorControlsTest : public GestureTest {
protected:
    /// Counts value-changed events of `control`.
    void count(kit::Control& control) {
        // Every value-changed event from `control` increments m_changes, whether a tap or a
        // programmatic change triggered it.
        control.addAction(ControlEvents::ValueChanged,
                          [this](kit::Control&, ControlEvents) { ++m_changes; });
    }
    void tap(gfx::Point point) {
        m_fingers.tap(point);
        m_fingers.wait(1); // keep taps apart
    }

    int m_changes = 0;
};

TEST_F(IndicatorControlsTest, SegmentedControlSelectsOnTap) {
    auto control = SegmentedControl::make({"One", "Two", "Three"});
    // Three segments in 300 points are 100 points each: x 20 falls in segment 0, x 150 and 160 in
    // segment 1, and x 250 in segment 2. y 214 is inside the frame's 200 to 229 band.
    control->setFrame({0, 200, 300, 29});
    m_window->addSubview(control);
    count(*control);
    EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);

    struct Step {
        double x;
        int selected;
        int changes;
    };
    // Segment 2 is disabled before the taps, so the step at x 250 leaves both the selection and
    // the count unchanged.
    control->setEnabledForSegment(false, 2);
    const Step steps[] = {
        {150, 1, 1}, // the middle segment
        {160, 1, 1}, // again: no change, no event
        {250, 1, 1}, // a disabled segment
        {20, 0, 2},
    };
    for (const Step& step : steps) {
        tap({step.x, 214});
        EXPECT_EQ(control->selectedSegmentIndex(), step.selected) << step.x;
        EXPECT_EQ(m_changes, step.changes) << step.x;
    }
    // Lifting far outside selects nothing.
    m_fingers.drag({150, 214}, {150, 400}, 3);
    EXPECT_EQ(control->selectedSegmentIndex(), 0);

    // Momentary: every tap sends, and nothing stays selected on screen.
    control->setMomentary(true);
    // Momentary mode sends an event for each of the two taps on segment 0, taking the count from 2
    // to 4. The earlier repeat tap at x 160 sent nothing.
    tap({20, 214});
    tap({20, 214});
    EXPECT_EQ(m_changes, 4);
    EXPECT_EQ(control->selectedSegmentIndex(), 0);

    // Selected and pressed segments are filled with the tint.
    control->setMomentary(false);
    control->setTintColor(gfx::Color(1, 0, 0));
    control->setSelectedSegmentIndex(1);
    const gfx::Image shot = control->renderImage(control->bounds(), 1);
    // (104, 4) lies in the selected segment 1, which spans x 100 to 200. (50, 4) lies in
    // unselected segment 0, which has no fill at that point.
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 104, 4), kittest::kRed));
    EXPECT_EQ(kittest::pixel(shot, 50, 4)[3], 0);
}

TEST_F(IndicatorControlsTest, SegmentedControlKeepsItsSelectionThroughEdits) {
    auto control = SegmentedControl::make({"A", "B", "C"});
    control->setSelectedSegmentIndex(1);
    // Inserting before the selection shifts it from 1 to 2, and removing segment 0 shifts it back.
    // Removing the selected segment clears the selection. Index 7 is out of range for the two
    // remaining segments, so the selection stays cleared.
    control->insertSegment("Z", 0);
    EXPECT_EQ(control->selectedSegmentIndex(), 2);
    EXPECT_EQ(control->titleForSegment(2), "B");
    control->removeSegment(0);
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    control->removeSegment(1);
    EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    control->setSelectedSegmentIndex(7);
    EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);

    // Fixed widths first, the rest shared.
    control->setFrame({0, 0, 200, 29});
    // The segments are now A, C and D. Segment 0 is fixed at 80 points, and the other two share
    // the remaining 200 - 80 = 120 points, 60 each.
    control->insertSegment("D", 2);
    control->setWidth(80, 0);
    const auto rects = control->segmentRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], gfx::Rect(0, 0, 80, 29));
    EXPECT_EQ(rects[1], gfx::Rect(80, 0, 60, 29));
    EXPECT_EQ(rects[2], gfx::Rect(140, 0, 60, 29));
    EXPECT_GT(control->sizeThatFits({}).width, 80);
}

TEST_F(IndicatorControlsTest, PageControlStepsOnTaps) {
    auto pages = PageControl::make({0, 300, 200, 37});
    m_window->addSubview(pages);
    count(*pages);
    pages->setNumberOfPages(5);
    // Setting page 9 of 5 clamps to the last page, 4, and sends no event.
    pages->setCurrentPage(9);
    EXPECT_EQ(pages->currentPage(), 4);
    EXPECT_EQ(m_changes, 0);

    struct Step {
        double x;
        int page;
        int changes;
    };
    // Taps right of the control's centre (x 100) advance a page, and taps left of it go back one.
    // A forward tap on page 4 changes nothing.
    const Step steps[] = {
        {150, 4, 0}, // already the last page
        {50, 3, 1},
        {50, 2, 2},
        {190, 3, 3},
    };
    for (const Step& step : steps) {
        tap({step.x, 318});
        EXPECT_EQ(pages->currentPage(), step.page) << step.x;
        EXPECT_EQ(m_changes, step.changes) << step.x;
    }

    EXPECT_EQ(PageControl::sizeForNumberOfPages(3), gfx::Size(39, 37));
    pages->setPageIndicatorTintColor(gfx::Color(0, 0, 1));
    pages->setCurrentPageIndicatorTintColor(gfx::Color(1, 0, 0));
    gfx::Image shot = pages->renderImage(pages->bounds(), 1);
    // Dot 3 is the current page after the steps, so it shows the current-page tint. Dot 0 shows
    // the other tint. Each dot is sampled at its centre.
    const auto dots = pages->dotRects();
    auto dotPixel = [&](std::size_t i) {
        return kittest::pixel(shot, static_cast<int>(dots[i].midX()),
                              static_cast<int>(dots[i].midY()));
    };
    EXPECT_TRUE(kittest::near(dotPixel(3), kittest::kRed));
    EXPECT_TRUE(kittest::near(dotPixel(0), kittest::kBlue));

    // A single page with hidesForSinglePage: nothing drawn, taps ignored.
    pages->setNumberOfPages(1);
    // With one page the current page becomes 0. The tap changes nothing, the count stays at 3, and
    // the centre pixel is transparent.
    pages->setHidesForSinglePage(true);
    EXPECT_EQ(pages->currentPage(), 0);
    tap({190, 318});
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(m_changes, 3);
    shot = pages->renderImage(pages->bounds(), 1);
    EXPECT_EQ(kittest::pixel(shot, 100, 18)[3], 0);
}

TEST_F(IndicatorControlsTest, ActivityIndicatorSpinsWhileAnimating) {
    auto spinner = kit::ActivityIndicatorView::make(kit::ActivityIndicatorStyle::WhiteLarge);
    m_window->addSubview(spinner);
    EXPECT_EQ(spinner->bounds().size, gfx::Size(37, 37));
    EXPECT_TRUE(spinner->isHidden());

    // A missing rotation key reads as 0.
    auto rotation = [&] {
        const auto value =
            spinner->spokesLayer()->presentation().valueForKeyPath("transform.rotation");
        return value ? std::get<double>(*value) : 0.0;
    };
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    runFor(0.25);
    // After 0.25 s on the manual clock the spokes have turned a quarter turn, so a full turn takes
    // one second. The absolute value leaves the spin direction open.
    EXPECT_NEAR(std::abs(rotation()), std::numbers::pi / 2, 0.05);

    // Off screen it stops costing frames, and turns again when back.
    spinner->removeFromSuperview();
    // Leaving the window removes the spin animation, and rejoining the window adds it back.
    EXPECT_EQ(spinner->spokesLayer()->animation(kit::ActivityIndicatorView::kSpinKey), nullptr);
    m_window->addSubview(spinner);
    EXPECT_NE(spinner->spokesLayer()->animation(kit::ActivityIndicatorView::kSpinKey), nullptr);

    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->spokesLayer()->animation(kit::ActivityIndicatorView::kSpinKey), nullptr);

    spinner->setHidesWhenStopped(false);
    // Turning off hidesWhenStopped shows the stopped spinner again.
    EXPECT_FALSE(spinner->isHidden());
    spinner->setStyle(kit::ActivityIndicatorStyle::Gray);
    EXPECT_EQ(spinner->intrinsicContentSize(), gfx::Size(20, 20));
    EXPECT_EQ(spinner->color(), gfx::Color::fromWhite(0.5));
}

TEST_F(IndicatorControlsTest, SpinnersOfOneLookShareTheirSpokes) {
    // A list gives each row a spinner: the spokes are drawn once for a style and colour.
    const auto first = kit::ActivityIndicatorView::make(kit::ActivityIndicatorStyle::WhiteLarge);
    const auto second = kit::ActivityIndicatorView::make(kit::ActivityIndicatorStyle::WhiteLarge);
    const gfx::Image& spokes = first->spokesLayer()->contents();
    ASSERT_FALSE(spokes.isNull());
    // pixels() returns the buffer pointer, so equality means both spinners hold one shared buffer,
    // not merely equal pixels.
    EXPECT_EQ(second->spokesLayer()->contents().pixels(), spokes.pixels());
    // Another colour draws its own.
    second->setColor(gfx::Color(1, 0, 0));
    EXPECT_NE(second->spokesLayer()->contents().pixels(), spokes.pixels());
    const gfx::Image& red = second->spokesLayer()->contents();
    // A point a sixth of the way down, at mid width, lies on the top spoke. That spoke should now
    // be strongly red with no green.
    const auto top = red.pixelRGBA8(red.pixelWidth() / 2, red.pixelHeight() / 6); // top spoke
    EXPECT_GT(top[0], 200);
    EXPECT_EQ(top[1], 0);
}

} // namespace
