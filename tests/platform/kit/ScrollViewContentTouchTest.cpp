// How a scroll view hands touches to the views inside it: a resting finger reaches them after
// a short delay, a drag that starts later takes the touch back, a drag that starts sooner never
// reaches them.

#include "GestureTestSupport.h"

#include "platform/kit/Button.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/Slider.h"

#include <string>
#include <vector>

using namespace kittest;
using kit::ControlEvents;
using kit::Fingers;
using kit::ScrollView;

namespace {

// Every case runs against one scroll view that is 300 by 400 with content 2000 tall, so its
// vertical offset can range from 0 to 1600 and there is nothing to scroll sideways.
class ScrollViewContentTouchTest : public GestureTest {
protected:
    ScrollViewContentTouchTest() {
        m_scroll = std::make_shared<ScrollView>(gfx::Rect(0, 0, 300, 400));
        m_scroll->setContentSize({300, 2000});
        m_window->addSubview(m_scroll);
        // Lets layout and any pending work settle before a test touches the view, so the first
        // finger meets a scroll view that is already in the window.
        runUntilIdle();
    }

    /// A button inside the scroll view whose touch events are logged as "down", "upInside"...
    std::shared_ptr<kit::Button> addButton() {
        // The frame is in content coordinates. At offset 0 the point (100, 100) that the cases
        // press lies inside it.
        auto button = kit::Button::make(gfx::Rect(50, 50, 100, 100));
        const std::pair<ControlEvents, const char*> names[] = {
            {ControlEvents::TouchDown, "down"},
            {ControlEvents::TouchUpInside, "upInside"},
            {ControlEvents::TouchUpOutside, "upOutside"},
            {ControlEvents::TouchCancel, "cancel"},
        };
        for (const auto& [event, name] : names) {
            // The lambda copies the shared log pointer and owns its own copy of the name, so it
            // stays valid after the local table goes out of scope. All buttons from this fixture
            // write to the one log that the tests read.
            button->addAction(event, [log = m_log, what = std::string(name)](
                                         kit::Control&, ControlEvents) { log->push_back(what); });
        }
        m_scroll->addSubview(button);
        return button;
    }

    /// A finger down at `from`, resting `hold` seconds, then (with `dragSteps`) moving up by
    /// 10 points every 20 ms, then lifted. Reports whether `probe` held during the rest.
    template <typename Probe> bool press(gfx::Point from, double hold, int dragSteps, Probe probe) {
        // The probe runs once, after the rest and before any move, so it shows what the content
        // saw while the finger lay still.
        m_fingers.down(Fingers::kFirstFinger, from);
        m_fingers.wait(hold);
        const bool seen = probe();
        gfx::Point at = from;
        for (int i = 1; i <= dragSteps; ++i) {
            m_fingers.wait(0.02);
            // Each step puts the finger 10 points higher than it started, which scrolls the
            // content down. For example, 8 steps end 80 points above the start, 160 ms after the
            // rest.
            at = from - gfx::Point{0, 10.0 * i};
            m_fingers.move(Fingers::kFirstFinger, at);
        }
        // When dragSteps is 0, `at` is still `from`, so the finger lifts where it went down.
        m_fingers.up(Fingers::kFirstFinger, at);
        runUntilIdle();
        return seen;
    }

    std::shared_ptr<ScrollView> m_scroll;
};

// delays is passed to setDelaysContentTouches, events is the exact log expected from the button,
// and scrolls says whether the offset ends above 0.
struct ButtonCase {
    const char* name;
    bool delays;
    double hold;
    int dragSteps;
    bool highlightedWhileResting;
    Log events;
    bool scrolls;
};

TEST_F(ScrollViewContentTouchTest, ButtonInsideFollowsTheFingerAfterTheDelay) {
    // `past` waits 50 ms longer than the delay, so the button has had the touch. `before` starts
    // the drag when only a third of the delay has passed.
    const double past = ScrollView::kContentTouchDelay + 0.05;
    const double before = ScrollView::kContentTouchDelay / 3;
    // A tap that lifts before the delay ends still reaches the button as "down" then "upInside",
    // even though the button was never highlighted during the rest. A drag that starts inside the
    // delay leaves the log empty. Without the delay the button is highlighted at once, and a drag
    // then cancels it.
    const std::vector<ButtonCase> cases{
        {"press held past the delay", true, past, 0, true, {"down", "upInside"}, false},
        {"quick tap", true, Fingers::kTapHold, 0, false, {"down", "upInside"}, false},
        {"drag after the delay", true, past, 8, true, {"down", "cancel"}, true},
        {"drag before the delay", true, before, 8, false, {}, true},
        {"no delay: tap", false, Fingers::kTapHold, 0, true, {"down", "upInside"}, false},
        {"no delay: drag", false, before, 8, true, {"down", "cancel"}, true},
    };
    const auto button = addButton();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same button serves every case, so the log, the offset and the delay setting are
        // reset first.
        m_log->clear();
        m_scroll->setContentOffset({0, 0});
        m_scroll->setDelaysContentTouches(c.delays);
        const bool highlighted =
            press({100, 100}, c.hold, c.dragSteps, [&] { return button->isHighlighted(); });
        EXPECT_EQ(highlighted, c.highlightedWhileResting);
        EXPECT_EQ(*m_log, c.events);
        // A case passes only if the button ends neither highlighted nor tracking, whether it was
        // released or cancelled.
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_FALSE(button->isTracking());
        EXPECT_EQ(m_scroll->contentOffset().y > 0, c.scrolls);
        runFor(5); // let the content come to rest before the next case
    }
}

TEST_F(ScrollViewContentTouchTest, ViewHandlersSeeTheRestingTouchThenItsMovesOrItsCancel) {
    // The finger goes down at (100, 200), inside the view's 50..250 range on both axes.
    const auto view = addView({50, 50, 200, 200}, "view", m_scroll.get());
    m_fingers.down(Fingers::kFirstFinger, {100, 200});
    m_fingers.wait(ScrollView::kContentTouchDelay / 2);
    // Half the delay has passed, so the scroll view is still holding the touch.
    EXPECT_TRUE(m_log->empty());
    m_fingers.wait(ScrollView::kContentTouchDelay);
    // By now 1.5 times the delay has passed, and the held touch has been delivered.
    EXPECT_EQ(*m_log, Log{"view began"});
    m_fingers.move(Fingers::kFirstFinger, {100, 196}); // within the drag threshold
    // A 4-point move still reaches the view. The next, larger move starts the scroll, which takes
    // the touch back as a cancel.
    m_fingers.move(Fingers::kFirstFinger, {100, 150});
    m_fingers.move(Fingers::kFirstFinger, {100, 100});
    m_fingers.up(Fingers::kFirstFinger, {100, 100});
    EXPECT_EQ(*m_log, (Log{"view began", "view moved", "view cancelled"}));
    EXPECT_GT(m_scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewContentTouchTest, AnotherRecognizerDelayingTheTouchStillHoldsIt) {
    const auto view = addView({50, 50, 200, 200}, "view", m_scroll.get());
    // The long press also asks for touches to be held back, so the view stays silent even after
    // the scroll view's own delay has ended.
    const auto press = attach<kit::LongPressGestureRecognizer>(*view, "press");
    press->setDelaysTouchesBegan(true);
    m_fingers.down(Fingers::kFirstFinger, {100, 100});
    m_fingers.wait(ScrollView::kContentTouchDelay + 0.05);
    EXPECT_TRUE(m_log->empty()) << m_log->front();
    m_fingers.wait(kit::LongPressGestureRecognizer::kDefaultMinimumPressDuration);
    m_fingers.up(Fingers::kFirstFinger, {100, 100});
    // The press recognized: what it held is dropped; the view sees nothing of the touch.
    EXPECT_EQ(collapsed(), (Log{"press began", "press ended"}));
}

TEST_F(ScrollViewContentTouchTest, SliderThumbKeepsAFingerThatRestedOnIt) {
    const auto slider = kit::Slider::make(gfx::Rect(20, 100, 260, 40));
    m_scroll->addSubview(slider);
    runUntilIdle();
    const gfx::Rect b = slider->bounds();
    // The thumb rectangle is taken for value 0 and then converted to window coordinates, because
    // that is where the simulated fingers are placed.
    const gfx::Rect thumb = slider->thumbRectForBounds(b, slider->trackRectForBounds(b), 0);
    const gfx::Point onThumb = slider->convertPointTo(thumb.center(), m_window.get());
    struct Case {
        const char* name;
        gfx::Point at;
        bool sliderTracks;
        bool scrolls;
    };
    // The second point is 150 points to the right of the thumb, still on the 260-wide slider but
    // away from the thumb.
    const Case cases[] = {
        {"on the thumb", onThumb, true, false},
        {"beside the thumb", onThumb + gfx::Point{150, 0}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scroll->setContentOffset({0, 0});
        // The rest runs past the delay, then six steps move the finger 60 points up. A slider that
        // keeps the touch stops the scroll; otherwise the content moves.
        const bool tracking = press(c.at, ScrollView::kContentTouchDelay + 0.05, 6,
                                    [&] { return slider->isTracking(); });
        EXPECT_EQ(tracking, c.sliderTracks);
        EXPECT_EQ(m_scroll->contentOffset().y > 0, c.scrolls);
        runFor(5);
    }
}

} // namespace
