// How touches reach recognizers and views: ancestors, ordering against the view's handlers,
// arbitration (simultaneous recognition, require-to-fail), delegates, cancels, and views or
// recognizers that go away in the middle of a gesture.

#include "GestureTestSupport.h"

#include "platform/kit/GestureDispatch.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/RotationGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace kittest {
namespace {

using kit::GestureState;

// Lies inside the 400×600 view "v" and outside every child view, so taps here hit "v" itself.
constexpr gfx::Point kCenter{200, 300};

// Keeps the entries that begin with prefix, in their order. rfind(prefix, 0) can only match at
// position 0, so "outer ended" is kept for "outer" while an entry that merely contains it is not.
Log only(const Log& log, const std::string& prefix) {
    Log out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out),
                 [&prefix](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    return out;
}

// Every test starts with the logging view "v" covering 0,0 to 400,600. Log entries are named after
// the name given to addView or attach.
class GestureDispatchTest : public GestureTest {
protected:
    std::shared_ptr<LoggingView> m_view = addView(gfx::Rect(0, 0, 400, 600), "v");
};

// With cancelsTouchesInView off, the action's "tap ended" falls between the view's began and
// ended. The view still hears its touch first and last.
TEST_F(GestureDispatchTest, ActionRunsBeforeTheViewHandlers) {
    auto tap = attach<kit::TapGestureRecognizer>(*m_view, "tap");
    tap->setCancelsTouchesInView(false);
    m_fingers.tap(kCenter);
    EXPECT_EQ(*m_log, (Log{"v began", "tap ended", "v ended"}));

    // By default recognizing cancels the view's touch instead of ending it.
    m_log->clear();
    tap->setCancelsTouchesInView(true);
    m_fingers.wait(1);
    m_fingers.tap(kCenter);
    EXPECT_EQ(*m_log, (Log{"v began", "v cancelled", "tap ended"}));
}

// The view's touch is cancelled before "pan began" is logged, so the view never sees an ended
// touch for a drag the pan takes.
TEST_F(GestureDispatchTest, PanCancelsTheViewTouchOnceItBegins) {
    attach<kit::PanGestureRecognizer>(*m_view, "pan");
    m_fingers.drag({100, 100}, {100, 200}, 10);
    EXPECT_EQ(collapsed(),
              (Log{"v began", "v cancelled", "pan began", "pan changed", "pan ended"}));
}

// The grandchild spans 110 to 160 in window coordinates, so (120,120) hits it. The recognizer on
// "v", two levels up, still recognizes the tap and cancels the grandchild's touch.
TEST_F(GestureDispatchTest, AncestorRecognizersSeeDescendantTouches) {
    auto child = addView(gfx::Rect(100, 100, 100, 100), "child", m_view.get());
    auto grandchild = addView(gfx::Rect(10, 10, 50, 50), "grandchild", child.get());
    auto outer = attach<kit::TapGestureRecognizer>(*m_view, "outer");
    m_fingers.tap({120, 120});
    EXPECT_EQ(only(*m_log, "outer"), (Log{"outer ended"}));
    EXPECT_EQ(only(*m_log, "grandchild"), (Log{"grandchild began", "grandchild cancelled"}));

    // The recognizer nearest the hit view is offered the touch first and wins.
    m_log->clear();
    m_fingers.wait(1);
    // With "inner" on child, nearer to the hit view, "inner" wins. "outer" logs nothing and is
    // left in Possible.
    attach<kit::TapGestureRecognizer>(*child, "inner");
    m_fingers.tap({120, 120});
    EXPECT_EQ(only(*m_log, "inner"), (Log{"inner ended"}));
    EXPECT_TRUE(only(*m_log, "outer").empty());
    EXPECT_EQ(outer->state(), GestureState::Possible);
}

// hidden covers (50,50), but with interaction disabled the hit falls through to "v". hiddenTap
// never sees the touch.
TEST_F(GestureDispatchTest, ViewsIgnoringInteractionKeepTheirRecognizersOut) {
    auto hidden = addView(gfx::Rect(0, 0, 100, 100), "hidden", m_view.get());
    attach<kit::TapGestureRecognizer>(*hidden, "hiddenTap");
    hidden->setUserInteractionEnabled(false);
    m_fingers.tap({50, 50});
    EXPECT_EQ(*m_log, (Log{"v began", "v ended"}));
}

// Each case builds a fresh view "w" and removes it at the end, so no recognizer or failure
// requirement carries over. When the single tap is independent, two taps fire it twice and the
// double tap once. When it must wait for the double tap to fail, a double tap leaves only "double
// ended".
TEST_F(GestureDispatchTest, SingleAndDoubleTap) {
    struct Case {
        const char* name;
        bool requireFailure;
        int taps;
        Log expected;
    };
    const std::vector<Case> cases{
        {"independent, one tap", false, 1, {"single ended"}},
        {"independent, two taps", false, 2, {"single ended", "single ended", "double ended"}},
        {"single waits, one tap", true, 1, {"single ended"}},
        {"single waits, two taps", true, 2, {"double ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Added last and covering the same area as "v", so "w" is hit by the taps instead of "v".
        auto view = addView(gfx::Rect(0, 0, 400, 600), "w");
        auto single = attach<kit::TapGestureRecognizer>(*view, "single");
        auto doubleTap = attach<kit::TapGestureRecognizer>(*view, "double");
        doubleTap->setNumberOfTapsRequired(2);
        if (c.requireFailure) {
            single->requireGestureRecognizerToFail(doubleTap);
        }
        m_log->clear();
        m_fingers.tap(kCenter, c.taps);
        // Checked before the wait: a single tap that waits on the double has not fired yet,
        // because the double tap has not failed.
        if (c.requireFailure && c.taps == 1) {
            EXPECT_TRUE(only(*m_log, "single").empty()) << "waits for the double tap to fail";
        }
        // The one-second wait lets a pending double tap fail, so a waiting single tap fires before
        // the log is collected.
        m_fingers.wait(1);
        Log actions;
        // Drops the view's own "w ..." entries and keeps only the recognizers' actions.
        for (const auto& entry : *m_log) {
            if (entry.rfind("single", 0) == 0 || entry.rfind("double", 0) == 0) {
                actions.push_back(entry);
            }
        }
        EXPECT_EQ(actions, c.expected);
        // Both recognizers must be back in Possible once the sequence is over.
        EXPECT_EQ(single->state(), GestureState::Possible);
        EXPECT_EQ(doubleTap->state(), GestureState::Possible);
        view->removeFromSuperview();
    }
}

// After one tap, the double tap holds back the view's touch end until it fails, which happens only
// after the wait. With delaysTouchesEnded off, the end reaches the view at once.
TEST_F(GestureDispatchTest, ViewTouchEndIsHeldWhileADoubleTapWaits) {
    auto doubleTap = attach<kit::TapGestureRecognizer>(*m_view, "double");
    doubleTap->setNumberOfTapsRequired(2);
    m_fingers.tap(kCenter);
    EXPECT_EQ(*m_log, (Log{"v began"})) << "delaysTouchesEnded";
    m_fingers.wait(1);
    EXPECT_EQ(*m_log, (Log{"v began", "v ended"})) << "delivered once the double tap failed";

    m_log->clear();
    doubleTap->setDelaysTouchesEnded(false);
    m_fingers.tap(kCenter);
    EXPECT_EQ(*m_log, (Log{"v began", "v ended"}));
    // Lets the pending double tap fail before the test ends.
    m_fingers.wait(1);
}

// With delaysTouchesBegan on, the view hears nothing of a drag the pan recognizes. A tap, which
// the pan fails on, reaches the view as a late began followed by ended.
TEST_F(GestureDispatchTest, DelaysTouchesBeganHoldsTheViewUntilTheRecognizerFails) {
    auto pan = attach<kit::PanGestureRecognizer>(*m_view, "pan");
    pan->setDelaysTouchesBegan(true);
    m_fingers.drag(kCenter, kCenter + gfx::Point{50, 0});
    EXPECT_EQ(collapsed(), (Log{"pan began", "pan changed", "pan ended"}))
        << "the view never hears of a touch the pan took";
    m_log->clear();
    m_fingers.tap(kCenter);
    EXPECT_EQ(*m_log, (Log{"v began", "v ended"})) << "delivered late when the pan failed";
}

// A delegate that refuses shouldBegin makes the pan fail, so the view keeps its touch and sees
// moved and ended as if no recognizer were there.
TEST_F(GestureDispatchTest, DelegateDecisions) {
    auto pan = attach<kit::PanGestureRecognizer>(*m_view, "pan");
    auto delegate = std::make_shared<kit::GestureRecognizerDelegateFunctions>();
    pan->setDelegate(delegate);

    // shouldBegin false: it fails, the view keeps its touch.
    delegate->shouldBegin = [](kit::GestureRecognizer&) { return false; };
    m_fingers.drag(kCenter, kCenter + gfx::Point{50, 0});
    EXPECT_EQ(collapsed(), (Log{"v began", "v moved", "v ended"}));

    // shouldReceiveTouch false: it never sees the touch.
    m_log->clear();
    delegate->shouldBegin = nullptr;
    std::size_t touchesSeen = 0;
    // Only touches with window x above 300 are handed to the pan. The drag from kCenter runs from
    // x 200 to 250 and is never received. The drag at x 350 is received, and the action reports
    // one touch.
    delegate->shouldReceiveTouch = [](kit::GestureRecognizer&, const kit::Touch& touch) {
        return touch.locationInWindow().x > 300;
    };
    pan->addTarget([&](kit::GestureRecognizer& r) { touchesSeen = r.numberOfTouches(); });
    m_fingers.drag(kCenter, kCenter + gfx::Point{50, 0});
    EXPECT_EQ(collapsed(), (Log{"v began", "v moved", "v ended"}));
    m_fingers.drag({350, 100}, {350, 200});
    EXPECT_EQ(collapsed().back(), "pan ended");
    EXPECT_EQ(touchesSeen, 1u);

    // The delegate goes away: defaults apply.
    m_log->clear();
    // With the test's only reference dropped, the drag from kCenter, refused before, is recognized
    // again.
    delegate.reset();
    m_fingers.drag(kCenter, kCenter + gfx::Point{50, 0});
    EXPECT_EQ(collapsed().back(), "pan ended");
}

// Two fingers that spread, turn and travel together.
void twistAndTravel(kit::Fingers& fingers) {
    // The fingers start 100 apart (radius 50) and end 200 apart (radius 100), turned 0.8 radians,
    // with their centre moved by (60,40). This gives a scale of 2, a rotation of 0.8 and a
    // translation all in one gesture. At step 5, t is 0.5: the angle is 0.4, the radius 75 and the
    // centre (230,320).
    const int steps = 10;
    fingers.down(1, {150, 300});
    fingers.down(2, {250, 300});
    for (int i = 1; i <= steps; ++i) {
        fingers.wait(0.03);
        const double t = static_cast<double>(i) / steps;
        const double angle = 0.8 * t;
        const double radius = 50 + 50 * t;
        const gfx::Point center{200 + 60 * t, 300 + 40 * t};
        // Finger 2 sits at centre plus offset and finger 1 at centre minus offset, so their
        // distance is 2×radius and the line through them turns by angle.
        const gfx::Point offset{radius * std::cos(angle), radius * std::sin(angle)};
        fingers.move(1, center - offset);
        fingers.move(2, center + offset);
    }
    fingers.up(1);
    fingers.up(2);
}

TEST_F(GestureDispatchTest, SimultaneousRecognitionNeedsADelegate) {
    auto pan = attach<kit::PanGestureRecognizer>(*m_view, "pan");
    auto pinch = attach<kit::PinchGestureRecognizer>(*m_view, "pinch");
    auto rotation = attach<kit::RotationGestureRecognizer>(*m_view, "rotation");
    // Counts recognizer "began" entries only. Entries starting with 'v' come from the view and are
    // skipped.
    const auto began = [this] {
        return std::count_if(m_log->begin(), m_log->end(), [](const std::string& entry) {
            return entry.find(" began") != std::string::npos && entry[0] != 'v';
        });
    };

    twistAndTravel(m_fingers);
    EXPECT_EQ(began(), 1) << "without a delegate one recognizer wins";

    m_log->clear();
    auto delegate = std::make_shared<kit::GestureRecognizerDelegateFunctions>();
    delegate->shouldRecognizeSimultaneously = [](kit::GestureRecognizer&, kit::GestureRecognizer&) {
        return true;
    };
    pinch->setDelegate(delegate); // one side is enough for pinch+pan and pinch+rotation
    rotation->setDelegate(delegate);
    double scale = 1;
    double angle = 0;
    // Each action multiplies the step's scale into the total and resets it to 1, so the product
    // over all steps is the whole change, 200/100 = 2. Rotation does the same by summing
    // increments to 0.8.
    pinch->addTarget([&](kit::GestureRecognizer&) {
        scale *= pinch->scale();
        pinch->setScale(1);
    });
    rotation->addTarget([&](kit::GestureRecognizer&) {
        angle += rotation->rotation();
        rotation->setRotation(0);
    });
    twistAndTravel(m_fingers);
    EXPECT_EQ(began(), 3);
    for (const char* name : {"pan", "pinch", "rotation"}) {
        EXPECT_EQ(only(*m_log, name).back(), std::string(name) + " ended");
    }
    EXPECT_NEAR(scale, 2.0, 1e-9);
    EXPECT_NEAR(angle, 0.8, 1e-9);
    EXPECT_NEAR(pan->translationInView(nullptr).x, 0, 1e-9) << "reset after the end";
}

// Disabling the pan while it is in Began logs "pan cancelled" at once and puts it back to
// Possible. Later moves and the lift add nothing. Once re-enabled, it recognizes a new drag.
TEST_F(GestureDispatchTest, DisablingMidGestureCancels) {
    auto pan = attach<kit::PanGestureRecognizer>(*m_view, "pan");
    m_fingers.down(1, {100, 100});
    m_fingers.move(1, {100, 150});
    EXPECT_EQ(pan->state(), GestureState::Began);
    pan->setEnabled(false);
    EXPECT_EQ(m_log->back(), "pan cancelled");
    EXPECT_EQ(pan->state(), GestureState::Possible);
    m_fingers.move(1, {100, 200});
    m_fingers.up(1);
    EXPECT_EQ(m_log->back(), "pan cancelled") << "nothing more after the cancel";

    m_log->clear();
    pan->setEnabled(true);
    m_fingers.drag({100, 100}, {100, 200});
    EXPECT_EQ(collapsed().back(), "pan ended");
}

// The case runs twice. In the destroyed case the test drops its own references before any touch,
// so only the view tree keeps child and pan alive. Removing the view on the first Changed cancels
// the pan. The weak pointers then show that nothing else keeps either alive.
TEST_F(GestureDispatchTest, ViewRemovedOrDestroyedByAnAction) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "removed");
        m_log->clear();
        auto child = addView(gfx::Rect(0, 0, 200, 200), "child", m_view.get());
        auto pan = attach<kit::PanGestureRecognizer>(*child, "pan");
        std::weak_ptr<kit::View> weakChild = child;
        // Holds the view weakly. A strong capture here would keep child alive through its own
        // recognizer's action, and the expiry check below would fail.
        pan->addTarget([weakChild](kit::GestureRecognizer& recognizer) {
            if (recognizer.state() == GestureState::Changed) {
                if (const auto view = weakChild.lock()) {
                    view->removeFromSuperview();
                }
            }
        });
        std::weak_ptr<kit::GestureRecognizer> weakPan = pan;
        if (destroy) {
            child.reset();
            pan.reset();
        }
        m_fingers.down(1, {50, 50});
        // Six moves of 15 points take the finger from y 50 to 140. The pan begins, and its first
        // Changed removes the view.
        for (int i = 1; i <= 6; ++i) {
            m_fingers.move(1, {50, 50.0 + 15 * i});
        }
        m_fingers.up(1);
        EXPECT_EQ(collapsed(), (Log{"child began", "child cancelled", "pan began", "pan changed",
                                    "pan cancelled"}));
        if (destroy) {
            EXPECT_TRUE(weakChild.expired());
            EXPECT_TRUE(weakPan.expired());
        }
    }
}

// The view goes while the finger is still. The check comes after runUntilIdle so that pending work
// has run; the pan ends cancelled and in Possible, and the later lift adds nothing.
TEST_F(GestureDispatchTest, ViewRemovedWhileTheFingerRests) {
    auto child = addView(gfx::Rect(0, 0, 200, 200), "child", m_view.get());
    auto pan = attach<kit::PanGestureRecognizer>(*child, "pan");
    m_fingers.down(1, {50, 50});
    m_fingers.move(1, {50, 100});
    child->removeFromSuperview();
    runUntilIdle();
    EXPECT_EQ(collapsed().back(), "pan cancelled");
    EXPECT_EQ(pan->state(), GestureState::Possible);
    m_fingers.up(1);
    EXPECT_EQ(collapsed().back(), "pan cancelled");
}

// Removing the recognizer resets it to Possible and detaches it without a cancel. The log still
// ends with "pan began" after further moves and the lift.
TEST_F(GestureDispatchTest, RecognizerRemovedFromItsViewMidGesture) {
    auto pan = attach<kit::PanGestureRecognizer>(*m_view, "pan");
    m_fingers.down(1, {100, 100});
    m_fingers.move(1, {100, 150});
    m_view->removeGestureRecognizer(pan);
    EXPECT_EQ(pan->state(), GestureState::Possible);
    EXPECT_EQ(pan->view(), nullptr);
    m_fingers.move(1, {100, 200});
    m_fingers.up(1);
    EXPECT_EQ(collapsed().back(), "pan began") << "silently dropped";
}

// Resigning active cancels the pan and each view's touch, in the order logged, and leaves no
// active touches. The long press, which had not begun, logs nothing even after a one-second wait.
TEST_F(GestureDispatchTest, SystemCancelReachesRecognizersAndViews) {
    auto& app = kit::Application::shared();
    app.becomeActive();
    auto pan = attach<kit::PanGestureRecognizer>(*m_view, "pan");
    auto press = attach<kit::LongPressGestureRecognizer>(*m_view, "press");
    // Added at the root and spanning 300 to 350 by 500 to 550, so finger 2 at (320,520) hits it
    // rather than "v".
    auto other = addView(gfx::Rect(300, 500, 50, 50), "other");
    m_fingers.down(1, {100, 100});
    m_fingers.move(1, {100, 150});
    m_fingers.down(2, {320, 520});
    app.resignActive();
    EXPECT_EQ(pan->state(), GestureState::Possible);
    EXPECT_EQ(collapsed(), (Log{"v began", "v cancelled", "pan began", "other began",
                                "pan cancelled", "other cancelled"}));
    EXPECT_TRUE(app.activeTouches().empty());
    m_fingers.wait(1);
    EXPECT_TRUE(only(*m_log, "press").empty());
}

// left and right split "v" down x 200. Neither has multiple touch enabled at first, so left hears
// only finger 1.
TEST_F(GestureDispatchTest, ExclusiveAndMultipleTouch) {
    auto left = addView(gfx::Rect(0, 0, 200, 600), "left", m_view.get());
    auto right = addView(gfx::Rect(200, 0, 200, 600), "right", m_view.get());

    // A view without multiple touch hears only its first finger.
    m_fingers.down(1, {50, 50});
    m_fingers.down(2, {100, 50});
    m_fingers.up(2);
    m_fingers.up(1);
    EXPECT_EQ(*m_log, (Log{"left began", "left ended"}));

    m_log->clear();
    left->setMultipleTouchEnabled(true);
    m_fingers.down(1, {50, 50});
    m_fingers.down(2, {100, 50});
    m_fingers.up(2);
    m_fingers.up(1);
    EXPECT_EQ(*m_log, (Log{"left began", "left began", "left ended", "left ended"}));

    // While a finger is on an exclusive-touch view, other fingers go nowhere, and a finger
    // on an exclusive view while others are down goes nowhere.
    m_log->clear();
    // First, finger 1 rests on exclusive left, so the tap on right goes nowhere. Then finger 1
    // rests on right, so finger 2 on exclusive left goes nowhere. The only gesture is the
    // right-hand touch, which rightTap recognizes, cancelling right's own touch.
    left->setExclusiveTouch(true);
    auto rightTap = attach<kit::TapGestureRecognizer>(*right, "rightTap");
    m_fingers.down(1, {50, 50});
    m_fingers.tap({300, 50});
    m_fingers.up(1);
    m_fingers.down(1, {300, 50});
    m_fingers.down(2, {50, 50});
    m_fingers.up(2);
    m_fingers.up(1);
    EXPECT_EQ(*m_log, (Log{"left began", "left ended", "right began", "right cancelled",
                           "rightTap ended"}));
}

// The 100×100 child, scaled 2 about its centre (150,150), spans 50 to 250. A window point maps to
// (p − 150)/2 + 50, so (60,240) gives (5,95). (260,240) falls outside the child and reaches "v".
// Afterwards no touch is still tracked.
TEST_F(GestureDispatchTest, FingersGoThroughHitTesting) {
    auto child = addView(gfx::Rect(100, 100, 100, 100), "child");
    child->setTransform(gfx::AffineTransform::makeScale(2, 2)); // covers 50...250
    auto tap = attach<kit::TapGestureRecognizer>(*child, "tap");
    gfx::Point location;
    tap->addTarget([&](kit::GestureRecognizer& r) { location = r.locationInView(child.get()); });
    m_fingers.tap({60, 240});
    EXPECT_EQ(location, (gfx::Point{5, 95}));
    m_log->clear();
    m_fingers.wait(1);
    m_fingers.tap({260, 240});
    EXPECT_EQ(*m_log, (Log{"v began", "v ended"}));
    EXPECT_EQ(kit::GestureDispatch::shared()->trackedTouchCount(), 0u);
}

} // namespace
} // namespace kittest
