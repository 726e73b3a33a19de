/*
 * Tests the switch view, which scrolls between two panes with a button between them. State 0 shows
 * the bottom pane, at content offset height - 90, and state 1 shows the top pane, at offset 0. The
 * did-switch block records each change as a (from, to) pair, so the tests can check when it fires
 * and in which direction. The fixture shows a 65-point-wide switch at the given height and waits
 * for layout.
 */
#include "tests/tools/ToolsTestSupport.h"

#include "tools/TSNSwitchView.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class SwitchViewTest : public toolstest::ToolsTest {
protected:
    std::shared_ptr<TSNSwitchView> makeSwitch(double height = 577) {
        auto view = TSNSwitchView::make();
        view->setTopTitle("Basic");
        view->setBottomTitle("Pro");
        view->setDidSwitchBlock([this](long from, long to) { m_switches.emplace_back(from, to); });
        show(view, gfx::Rect(50, 0, 65, height));
        return view;
    }
    std::vector<std::pair<long, long>> m_switches;
};

TEST_F(SwitchViewTest, StartsOnTheBottomPaneAndTheButtonFlipsAfterTheAnimation) {
    const auto view = makeSwitch();
    EXPECT_EQ(view->state(), 0);
    // 577 - 90 = 487 is the offset at which the bottom pane is shown.
    EXPECT_DOUBLE_EQ(view->scrollView()->contentOffset().y, 577 - 90);

    m_fingers.tap(centerOf(*view->switchButton()));
    // A tap only starts the slide; the block fires once it ends, which is within 0.35 s.
    EXPECT_TRUE(m_switches.empty());
    runFor(0.35);
    ASSERT_EQ(m_switches.size(), 1u);
    EXPECT_EQ(m_switches[0], std::make_pair(0L, 1L));
    EXPECT_EQ(view->state(), 1);
    EXPECT_DOUBLE_EQ(view->scrollView()->contentOffset().y, 0);
    // With the top pane shown, the button carries the top title.
    EXPECT_EQ(view->switchButton()->titleLabel()->text(), "Basic");

    // Without animation the block runs before the call returns.
    view->switchToState(0, false);
    ASSERT_EQ(m_switches.size(), 2u);
    EXPECT_EQ(m_switches[1], std::make_pair(1L, 0L));
}

TEST_F(SwitchViewTest, AFlipDuringTheSlideTurnsBackFromWhereThePanesStand) {
    const auto view = makeSwitch();
    const auto shownOffset = [&] {
        // The presentation layer gives the offset on screen while it is animating; contentOffset
        // would already hold the target.
        return view->scrollView()->layer()->presentation().bounds.origin.y;
    };
    m_fingers.tap(centerOf(*view->switchButton()));
    runFor(0.2);
    const double halfway = shownOffset();
    ASSERT_GT(halfway, 1);
    ASSERT_LT(halfway, 577 - 90 - 1);
    // Back to the bottom pane from where the panes stand, not from the top.
    view->switchToState(0, true);
    // Turning back must start within half a point of where the panes stand, with no jump to either
    // end.
    EXPECT_NEAR(shownOffset(), halfway, 0.5);
    runFor(0.5);
    EXPECT_DOUBLE_EQ(shownOffset(), 577 - 90);
    // The button takes a tap while the panes slide.
    m_fingers.tap(centerOf(*view->switchButton()));
    runFor(0.1);
    m_fingers.tap(centerOf(*view->switchButton()));
    runFor(0.5);
    EXPECT_EQ(view->state(), 0);
    EXPECT_DOUBLE_EQ(shownOffset(), 577 - 90);
}

TEST_F(SwitchViewTest, PanesLowerThanTheButtonAreEmptyAndANewSizeKeepsThePane) {
    // At 80 points the view is shorter than the 90 the button takes, so both pane containers come
    // out 0 high.
    const auto low = makeSwitch(80);
    EXPECT_DOUBLE_EQ(low->topContainer()->bounds().size.height, 0);
    EXPECT_DOUBLE_EQ(low->bottomContainer()->bounds().size.height, 0);

    const auto view = makeSwitch();
    view->setFrame(gfx::Rect(50, 0, 65, 400));
    view->layoutIfNeeded();
    // After a resize to 400 the bottom pane is still shown, now at 400 - 90 = 310.
    EXPECT_DOUBLE_EQ(view->scrollView()->contentOffset().y, 400 - 90);
}

TEST_F(SwitchViewTest, OnlyADragThatStartsOnTheButtonMovesThePanesAndTheStateFollows) {
    const auto view = makeSwitch();
    // A drag in the pane's content leaves the panes alone.
    m_fingers.drag({82, 400}, {82, 600}, 10, 0.3);
    runFor(1);
    EXPECT_EQ(view->state(), 0);
    EXPECT_DOUBLE_EQ(view->scrollView()->contentOffset().y, 577 - 90);

    // From the button, down past the middle: the top pane.
    m_fingers.drag({82, 45}, {82, 400}, 10, 0.3);
    runFor(1.5);
    EXPECT_EQ(view->state(), 1);
    EXPECT_DOUBLE_EQ(view->scrollView()->contentOffset().y, 0);
    ASSERT_FALSE(m_switches.empty());
    EXPECT_EQ(m_switches.back(), std::make_pair(0L, 1L));
    // Once the panes settle, no drag is counted as active.
    EXPECT_FALSE(view->scrollDragged());
}

// Twenty steps of 20 points over one second, then half a second held still, leave no fling speed.
// The panes must still come to rest at one end, and the state must match that end.
TEST_F(SwitchViewTest, ADragThatEndsWithoutDecelerationStillSettles) {
    const auto view = makeSwitch();
    // Slowly to the middle and held still before lifting: no fling, no deceleration.
    const gfx::Point start{82, 45};
    m_fingers.down(kit::Fingers::kFirstFinger, start);
    for (int i = 1; i <= 20; ++i) {
        m_fingers.wait(0.05);
        m_fingers.move(kit::Fingers::kFirstFinger, {82, 45 + 400.0 * i / 20});
    }
    m_fingers.wait(0.5);
    m_fingers.up(kit::Fingers::kFirstFinger);
    runFor(1.5);
    EXPECT_FALSE(view->scrollDragged());
    const double y = view->scrollView()->contentOffset().y;
    EXPECT_TRUE(y == 0 || y == 577 - 90) << y;
    EXPECT_EQ(view->state(), y == 0 ? 1 : 0);
}

} // namespace
