/*
 * Tests Popover in two ways. First, Popover::place is called directly: for a source rect, a
 * content size, a 400 x 600 window and the permitted arrow directions, it must return the expected
 * direction and a content frame inside the screen margins, with the arrow tip on the source's
 * edge. Then a fixture attaches a source view, presents a popover around a RecordingController,
 * and checks the real layout, the touch behaviour and the dismissal paths. The checks read the
 * order of the controller's appear and disappear calls and the didDismiss callback from one shared
 * log.
 */
#include "OverlayTestSupport.h"

#include "platform/kit/Popover.h"
#include "platform/kit/Window.h"

namespace {

using kit::Popover;
using kit::PopoverArrowDirection;
using kittest::OverlayTest;

TEST(PopoverPlacement, TheArrowPointsWhereTheRoomIs) {
    const gfx::Rect window(0, 0, 400, 600);
    struct Case {
        const char* name;
        gfx::Rect source;
        gfx::Size content;
        PopoverArrowDirection permitted;
        PopoverArrowDirection expected;
    };
    // Any lets place choose freely; the "sideways only" and "only down" cases narrow the choice
    // with a mask of directions.
    const auto Any = PopoverArrowDirection::Any;
    // Sources sit near the top (y 20), the middle (y 280), the lower half (y 380) or the bottom (y
    // 540) of the 600-point window. A 400-tall content leaves too little room above or below a
    // middle source, so it goes sideways; "only down permitted but no room above" still expects
    // Up, so the mask does not force a direction that cannot fit.
    const Case cases[] = {
        {"top centre", {180, 20, 40, 40}, {200, 200}, Any, PopoverArrowDirection::Up},
        {"bottom centre", {180, 540, 40, 40}, {200, 200}, Any, PopoverArrowDirection::Down},
        {"middle, fits both ways: below",
         {180, 280, 40, 40},
         {200, 200},
         Any,
         PopoverArrowDirection::Up},
        {"left edge, too tall for above or below",
         {20, 280, 40, 40},
         {200, 400},
         Any,
         PopoverArrowDirection::Left},
        {"right edge, too tall for above or below",
         {340, 280, 40, 40},
         {200, 400},
         Any,
         PopoverArrowDirection::Right},
        {"middle, fits nowhere: the most of it below",
         {180, 280, 40, 40},
         {200, 300},
         Any,
         PopoverArrowDirection::Up},
        {"top right corner, sideways only",
         {340, 20, 40, 40},
         {200, 200},
         PopoverArrowDirection::Left | PopoverArrowDirection::Right,
         PopoverArrowDirection::Right},
        {"top, only down permitted but no room above",
         {180, 20, 40, 40},
         {200, 200},
         PopoverArrowDirection::Down,
         PopoverArrowDirection::Up},
        {"middle, only down permitted",
         {180, 280, 40, 40},
         {200, 200},
         PopoverArrowDirection::Down,
         PopoverArrowDirection::Down},
        {"lower half, above has more room",
         {180, 380, 40, 40},
         {200, 150},
         Any,
         PopoverArrowDirection::Down},
    };
    // Every content frame must lie in the window shrunk by kScreenMargin on each side, whatever
    // direction is chosen.
    const gfx::Rect room = window.insetBy(Popover::kScreenMargin, Popover::kScreenMargin);
    for (const Case& c : cases) {
        const kit::PopoverPlacement p = Popover::place(c.source, c.content, window, c.permitted);
        EXPECT_EQ(p.direction, c.expected) << c.name;
        EXPECT_TRUE(room.contains(p.contentFrame)) << c.name;
        // The content may be shrunk to fit but never grown beyond the requested size; 1e-9 absorbs
        // floating-point rounding.
        EXPECT_LE(p.contentFrame.width(), c.content.width + 1e-9) << c.name;
        EXPECT_LE(p.contentFrame.height(), c.content.height + 1e-9) << c.name;
        // The arrow's tip touches the source on the side the arrow points to.
        switch (p.direction) {
        case PopoverArrowDirection::Up:
            EXPECT_DOUBLE_EQ(p.arrowTip.y, c.source.maxY()) << c.name;
            EXPECT_DOUBLE_EQ(p.contentFrame.minY(), c.source.maxY() + Popover::kArrowHeight);
            break;
        case PopoverArrowDirection::Down:
            EXPECT_DOUBLE_EQ(p.arrowTip.y, c.source.minY()) << c.name;
            EXPECT_DOUBLE_EQ(p.contentFrame.maxY(), c.source.minY() - Popover::kArrowHeight);
            break;
        case PopoverArrowDirection::Left:
            EXPECT_DOUBLE_EQ(p.arrowTip.x, c.source.maxX()) << c.name;
            break;
        case PopoverArrowDirection::Right:
            EXPECT_DOUBLE_EQ(p.arrowTip.x, c.source.minX()) << c.name;
            break;
        // A result of Any, or of several directions at once, is not a single side and fails the
        // case.
        default:
            ADD_FAILURE() << c.name;
        }
    }
}

// Logs each appearance and disappearance of the content into the fixture's shared log, so a test
// can check their order against "did dismiss".
class RecordingController : public kit::ViewController {
public:
    explicit RecordingController(std::shared_ptr<kittest::Log> log) : m_log(std::move(log)) {}
    void viewDidAppear(bool) override { m_log->push_back("content appeared"); }
    void viewDidDisappear(bool) override { m_log->push_back("content disappeared"); }

private:
    std::shared_ptr<kittest::Log> m_log;
};

class PopoverTest : public OverlayTest {
protected:
    // The source at {300, 40, 60, 30} lies near the top right of a 400-wide root view. Its bottom
    // edge at 70 gives the expected top of the content, and its right side forces a 240-wide
    // content to shift left to stay within the margin.
    PopoverTest() {
        m_source = kit::View::make({300, 40, 60, 30});
        m_root->view()->addSubview(m_source);
        m_content = std::make_shared<RecordingController>(m_log);
        m_popover = Popover::make(m_content);
        m_popover->setSourceView(m_source);
        m_popover->setPreferredContentSize({240, 200});
        // The lambda captures its own copy of the log pointer, so it does not depend on the
        // fixture's member.
        m_popover->setDidDismiss([log = m_log] { log->push_back("did dismiss"); });
        runUntilIdle();
    }

    std::shared_ptr<kit::View> m_source;
    std::shared_ptr<RecordingController> m_content;
    std::shared_ptr<Popover> m_popover;
};

TEST_F(PopoverTest, ShowsTheContentBelowASourceNearTheTop) {
    m_popover->present(true);
    runFor(0.5);
    ASSERT_TRUE(m_popover->isPresented());
    EXPECT_EQ(m_popover->arrowDirection(), PopoverArrowDirection::Up);
    const gfx::Rect content =
        m_content->view()->convertRectTo(m_content->view()->bounds(), nullptr);
    EXPECT_TRUE(gfx::approxEqual(content.size, gfx::Size(240, 200)));
    // The source's bottom is 40 + 30 = 70, so the content starts at 70 plus the arrow height.
    EXPECT_DOUBLE_EQ(content.minY(), 70 + Popover::kArrowHeight);
    EXPECT_LE(content.maxX(), 400 - Popover::kScreenMargin);
    EXPECT_EQ(*m_log, (kittest::Log{"content appeared"}));
}

TEST_F(PopoverTest, ATouchOutsideDismissesItAndATouchInsideDoesNot) {
    m_popover->present(false);
    runFor(0.5);
    // A point 20,20 inside the content view, in window coordinates, so the tap lands on the
    // popover itself.
    const gfx::Point inside = m_content->view()->convertPointTo({20, 20}, nullptr);
    m_fingers.tap(inside);
    runFor(0.5);
    EXPECT_TRUE(m_popover->isPresented());

    std::weak_ptr<Popover> weak = m_popover;
    m_popover.reset(); // the shown popover keeps itself alive
    // The point {50, 500} lies far outside the content, low on the screen.
    m_fingers.tap({50, 500});
    runFor(0.5);
    // The outside tap runs the whole dismissal: the content disappears first, then didDismiss is
    // called. Once it is over, no owner is left, so the weak pointer has expired.
    EXPECT_EQ(*m_log, (kittest::Log{"content appeared", "content disappeared", "did dismiss"}));
    EXPECT_FALSE(m_content->view()->window());
    EXPECT_TRUE(weak.expired());
}

TEST_F(PopoverTest, ADismissByTheOwnerRunsItsCompletionButNotDidDismiss) {
    m_popover->present(true);
    runFor(0.5);
    bool done = false;
    // A dismiss asked for by the owner calls the completion once, after the work has run, and logs
    // the disappearance but not "did dismiss".
    m_popover->dismiss(false, [&] { done = true; });
    runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(m_popover->isPresented());
    EXPECT_EQ(*m_log, (kittest::Log{"content appeared", "content disappeared"}));
}

} // namespace
