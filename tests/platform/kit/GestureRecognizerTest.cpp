// Each recognizer's state machine driven by synthetic fingers, and the values continuous
// recognizers report (translation, velocity, scale, rotation).

#include "GestureTestSupport.h"

#include "platform/kit/Application.h"
#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/PinchGestureRecognizer.h"
#include "platform/kit/RotationGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace kittest {
namespace {

using kit::Fingers;
using kit::GestureState;

// Centre of every scripted gesture; it lies well inside the 400 by 600 views the cases add, so
// every touch lands on the view that carries the recognizer.
constexpr gfx::Point kGestureCenter{200, 300};
// Finger id used by the one-finger scripts; the two-finger scripts use the plain ids 1 and 2
// instead.
constexpr std::uint64_t kF = Fingers::kFirstFinger;

// Fixture whose recognizers all log under the name "g", so a test can pick the actions out of the
// shared log by the "g " prefix and ignore the view's own touch entries.
class GestureStateTest : public GestureTest {
public:
    template <typename Recognizer> std::shared_ptr<Recognizer> make(kit::View& view) {
        return attach<Recognizer>(view, "g");
    }
};

// Tap recognizer that needs `taps` taps in a row; the cases use 1 for a single tap and 2 for a
// double tap.
std::shared_ptr<kit::GestureRecognizer> tap(GestureStateTest& test, kit::View& view, int taps) {
    auto recognizer = test.make<kit::TapGestureRecognizer>(view);
    recognizer->setNumberOfTapsRequired(taps);
    return recognizer;
}

// Long press recognizer that begins only after the finger has been held for `duration` seconds;
// the tables use 0.5 s against holds of 0.3, 0.6 and 0.8 s.
std::shared_ptr<kit::GestureRecognizer> longPress(GestureStateTest& test, kit::View& view,
                                                  double duration) {
    auto recognizer = test.make<kit::LongPressGestureRecognizer>(view);
    recognizer->setMinimumPressDuration(duration);
    return recognizer;
}

// Runs each scripted gesture against a freshly made recognizer and compares only the recognizer's
// action entries with the expected sequence; an empty expectation means the recognizer never
// fired.
TEST_F(GestureStateTest, StateSequencesAsTheActionsSeeThem) {
    using Make =
        std::function<std::shared_ptr<kit::GestureRecognizer>(GestureStateTest&, kit::View&)>;
    const Make tap1 = [](GestureStateTest& t, kit::View& v) { return tap(t, v, 1); };
    const Make tap2 = [](GestureStateTest& t, kit::View& v) { return tap(t, v, 2); };
    const Make press = [](GestureStateTest& t, kit::View& v) { return longPress(t, v, 0.5); };
    const Make pan = [](GestureStateTest& t, kit::View& v) {
        return std::static_pointer_cast<kit::GestureRecognizer>(
            t.make<kit::PanGestureRecognizer>(v));
    };
    const Make pinch = [](GestureStateTest& t, kit::View& v) {
        return std::static_pointer_cast<kit::GestureRecognizer>(
            t.make<kit::PinchGestureRecognizer>(v));
    };
    const Make rotation = [](GestureStateTest& t, kit::View& v) {
        return std::static_pointer_cast<kit::GestureRecognizer>(
            t.make<kit::RotationGestureRecognizer>(v));
    };
    struct Case {
        const char* name;
        Make make;
        std::function<void(Fingers&)> gesture;
        Log expected;
    };
    // Negative cases break one rule at a time: too much movement, a missing or late second tap,
    // taps too far apart, too short a hold, too many fingers, or a motion the recognizer does not
    // measure.
    const std::vector<Case> cases{
        {"tap", tap1, [](Fingers& f) { f.tap(kGestureCenter); }, {"g ended"}},
        {"tap that moves too far",
         tap1,
         [](Fingers& f) {
             // Moving 11 points before lifting is past the tap's movement allowance, so nothing is
             // reported.
             f.down(kF, kGestureCenter);
             f.move(kF, kGestureCenter + gfx::Point{11, 0});
             f.up(kF);
         },
         {}},
        {"tap that wanders and comes back",
         tap1,
         [](Fingers& f) {
             // The finger comes back to where it started, yet the 30-point excursion has already
             // failed the tap; only the path counts, not where the finger lifts.
             f.down(kF, kGestureCenter);
             f.move(kF, kGestureCenter + gfx::Point{0, 30});
             f.up(kF, kGestureCenter);
         },
         {}},
        {"two taps on a tap",
         tap1,
         [](Fingers& f) { f.doubleTap(kGestureCenter); },
         {"g ended", "g ended"}}, // once per tap
        {"double tap", tap2, [](Fingers& f) { f.doubleTap(kGestureCenter); }, {"g ended"}},
        {"double tap with a single tap",
         tap2,
         [](Fingers& f) {
             // The one-second wait lets the interval for the second tap run out, so the double tap
             // fails.
             f.tap(kGestureCenter);
             f.wait(1);
         },
         {}},
        {"double tap with too long a pause",
         tap2,
         [](Fingers& f) {
             // A half-second pause between the taps is already too long, so the second tap does
             // not complete the double tap.
             f.tap(kGestureCenter);
             f.wait(0.5);
             f.tap(kGestureCenter);
             f.wait(1);
         },
         {}},
        {"double tap whose taps are apart",
         tap2,
         [](Fingers& f) {
             // Timing is fine here, but the second tap lands 40 points away, which is too far for
             // it to pair with the first.
             f.tap(kGestureCenter);
             f.wait(0.1);
             f.tap(kGestureCenter + gfx::Point{40, 0});
             f.wait(1);
         },
         {}},
        {"long press held too briefly", press, [](Fingers& f) { f.longPress(kGestureCenter, 0.3); }, {}},
        {"long press held long enough",
         press,
         [](Fingers& f) { f.longPress(kGestureCenter, 0.8); },
         {"g began", "g ended"}},
        {"long press that moves before it begins",
         press,
         [](Fingers& f) {
             // 15 points of movement at 0.2 s, before the 0.5 s hold is reached, fails the press,
             // and the later wait cannot revive it.
             f.down(kF, kGestureCenter);
             f.wait(0.2);
             f.move(kF, kGestureCenter + gfx::Point{15, 0});
             f.wait(1);
             f.up(kF);
         },
         {}},
        {"long press that moves after it began",
         press,
         [](Fingers& f) {
             // Once the press has begun at 0.5 s, movement is reported as changes instead of
             // failing it.
             f.down(kF, kGestureCenter);
             f.wait(0.6);
             f.move(kF, kGestureCenter + gfx::Point{50, 0});
             f.move(kF, kGestureCenter + gfx::Point{80, 0});
             f.up(kF);
         },
         {"g began", "g changed", "g ended"}},
        {"long press that wobbles within the allowance",
         press,
         [](Fingers& f) {
             // A (6, 6) move is about 8.5 points, inside the allowance, so the press still begins
             // once 0.5 s have passed in total.
             f.down(kF, kGestureCenter);
             f.wait(0.2);
             f.move(kF, kGestureCenter + gfx::Point{6, 6});
             f.wait(0.5);
             f.up(kF);
         },
         {"g began", "g ended"}},
        {"pan",
         pan,
         [](Fingers& f) {
             // A 100-point drag is far beyond the hysteresis, so the pan begins, changes and ends.
             f.drag(kGestureCenter, kGestureCenter + gfx::Point{100, 0});
         },
         {"g began", "g changed", "g ended"}},
        {"one-finger pan under two fingers",
         [](GestureStateTest& t, kit::View& v) {
             // With at most one touch allowed, the second finger at 50 points away stops the pan
             // before either finger moves far enough to begin it.
             auto recognizer = t.make<kit::PanGestureRecognizer>(v);
             recognizer->setMaximumNumberOfTouches(1);
             return std::static_pointer_cast<kit::GestureRecognizer>(recognizer);
         },
         [](Fingers& f) {
             f.down(1, kGestureCenter);
             f.down(2, kGestureCenter + gfx::Point{50, 0});
             f.move(1, kGestureCenter + gfx::Point{0, 50});
             f.move(2, kGestureCenter + gfx::Point{50, 50});
             f.up(1);
             f.up(2);
         },
         {}},
        {"pan within the hysteresis",
         pan,
         [](Fingers& f) {
             // A (6, 6) drag stays inside the pan's hysteresis, so it never begins.
             f.drag(kGestureCenter, kGestureCenter + gfx::Point{6, 6});
         },
         {}},
        {"pan cancelled by the system",
         pan,
         [](Fingers& f) {
             // 40 points begins the pan; a touch cancelled by the system then ends it as cancelled
             // rather than ended.
             f.down(kF, kGestureCenter);
             f.move(kF, kGestureCenter + gfx::Point{0, 40});
             f.cancel(kF);
         },
         {"g began", "g cancelled"}},
        {"pinch",
         pinch,
         [](Fingers& f) { f.pinch(kGestureCenter, 100, 200); },
         {"g began", "g changed", "g ended"}},
        {"pinch with one finger",
         pinch,
         [](Fingers& f) {
             // A pinch needs two fingers, so a one-finger drag never begins it.
             f.drag(kGestureCenter, kGestureCenter + gfx::Point{100, 0});
         },
         {}},
        {"rotation",
         rotation,
         [](Fingers& f) { f.rotate(kGestureCenter, 50, 0, 1); },
         {"g began", "g changed", "g ended"}},
        {"rotation of a pure pinch", rotation, [](Fingers& f) { f.pinch(kGestureCenter, 100, 200); }, {}},
    };
    // Each case gets its own view and recognizer. The log is cleared after attaching, so only the
    // gesture's own entries are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
        auto recognizer = c.make(*this, *view);
        m_log->clear();
        c.gesture(m_fingers);
        Log actions;
        for (const auto& entry : collapsed()) {
            // Keeps entries that start with "g " (the recognizer's actions) and drops the view's
            // touch entries.
            if (entry.rfind("g ", 0) == 0) {
                actions.push_back(entry);
            }
        }
        EXPECT_EQ(actions, c.expected);
        // Every case, whether it fired or failed, must leave the recognizer back in Possible,
        // ready for the next gesture.
        EXPECT_EQ(recognizer->state(), GestureState::Possible) << "reset after the gesture";
        // Removing the view and running the loop for a second lets any timer still pending come
        // due before the next case adds its view.
        view->removeFromSuperview();
        runFor(1);
    }
}

/// Touches with the times they happened; those from `readFrom` on wait unread while the main
/// loop is busy until `busyUntil`, then its due timers run first (as Application::run does)
/// and the waiting input is read after them.
struct LateTouch {
    // Offset in seconds from the start of playback at which the touch happened.
    double time;
    kit::TouchPhase phase;
    // Offset from kGestureCenter.
    gfx::Point offset;
};

void playReadLate(base::ManualClockScope& clock, const std::vector<LateTouch>& touches,
                  double readFrom, double busyUntil) {
    // A fresh headless backend for each call, so input from one case never waits into the next.
    auto backend = std::make_shared<kit::HeadlessBackend>();
    auto& app = kit::Application::shared();
    app.setBackend(backend);
    const double start = clock.now();
    for (const auto& touch : touches) {
        if (touch.time >= readFrom) {
            continue;
        }
        // Moving the clock to the touch's own time before pumping makes the early touches look
        // read as they happened.
        clock.clock().set(start + touch.time);
        backend->inject(
            kit::TouchInput{kF, touch.phase, kGestureCenter + touch.offset, start + touch.time});
        app.pumpEvents();
    }
    // Queued only: these touches stay unread until the pumpEvents call below.
    for (const auto& touch : touches) {
        if (touch.time >= readFrom) {
            backend->inject(kit::TouchInput{kF, touch.phase, kGestureCenter + touch.offset,
                                            start + touch.time});
        }
    }
    clock.clock().set(start + busyUntil);
    // Timers that came due during the busy time run before any waiting input is read, which is the
    // order being tested.
    base::RunLoop::main().runUntilIdle();
    app.pumpEvents();
    // Lets the timers the late input started run to completion before the backend is removed.
    base::RunLoop::main().runFor(1);
    app.setBackend(nullptr);
}

// Expectations match what the same touches would produce if read on time. A second tap at 0.15 s
// still completes the double tap although it is read at 1.5 s, and a release at 0.3 s still fails
// the press although its 0.5 s timer came due first.
TEST_F(GestureStateTest, InputReadLateIsJudgedByTheTimesItHappened) {
    using Phase = kit::TouchPhase;
    struct Case {
        const char* name;
        std::function<std::shared_ptr<kit::GestureRecognizer>(GestureStateTest&, kit::View&)> make;
        std::vector<LateTouch> touches;
        double readFrom;
        Log expected;
    };
    const auto tap2 = [](GestureStateTest& t, kit::View& v) { return tap(t, v, 2); };
    const auto press = [](GestureStateTest& t, kit::View& v) { return longPress(t, v, 0.5); };
    const std::vector<Case> cases{
        {"double tap whose second tap waits unread past the tap interval",
         tap2,
         {{0, Phase::Began, {}},
          {0.05, Phase::Ended, {}},
          {0.15, Phase::Began, {}},
          {0.2, Phase::Ended, {}}},
         0.1,
         {"g ended"}},
        {"double tap whose second tap came too late, read late",
         tap2,
         {{0, Phase::Began, {}},
          {0.05, Phase::Ended, {}},
          {0.6, Phase::Began, {}},
          {0.65, Phase::Ended, {}}},
         0.1,
         {}},
        {"long press held long enough, read in one go",
         press,
         {{0, Phase::Began, {}}, {0.8, Phase::Ended, {}}},
         0,
         {"g began", "g ended"}},
        {"long press that moved after it began, read in one go",
         press,
         {{0, Phase::Began, {}}, {0.6, Phase::Moved, {50, 0}}, {0.7, Phase::Ended, {50, 0}}},
         0,
         {"g began", "g changed", "g ended"}},
        {"long press released early, read in one go",
         press,
         {{0, Phase::Began, {}}, {0.3, Phase::Ended, {}}},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
        auto recognizer = c.make(*this, *view);
        m_log->clear();
        // Busy until 1.5 s, which is past every touch time and every timeout in the table.
        playReadLate(m_clock, c.touches, c.readFrom, 1.5);
        Log actions;
        for (const auto& entry : collapsed()) {
            if (entry.rfind("g ", 0) == 0) {
                actions.push_back(entry);
            }
        }
        EXPECT_EQ(actions, c.expected);
        view->removeFromSuperview();
        runFor(1);
    }
}

// The ten moves cover 100 points in 0.1 s, so the velocity must be 1000 pt/s by the touch times,
// even though all of them are read together at 0.6 s.
TEST_F(GestureStateTest, PanVelocityOfInputReadLateIsItsOwn) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto pan = make<kit::PanGestureRecognizer>(*view);
    gfx::Point endVelocity;
    pan->addTarget([&](kit::GestureRecognizer&) {
        if (pan->state() == GestureState::Ended) {
            endVelocity = pan->velocityInView(nullptr);
        }
    });
    // 10 points every 10 ms, all read together half a second later.
    std::vector<LateTouch> touches{{0, kit::TouchPhase::Began, {}}};
    for (int i = 1; i <= 10; ++i) {
        touches.push_back({0.01 * i, kit::TouchPhase::Moved, {10.0 * i, 0}});
    }
    touches.push_back({0.1, kit::TouchPhase::Ended, {100, 0}});
    playReadLate(m_clock, touches, 0, 0.6);
    EXPECT_NEAR(endVelocity.x, 1000, 1e-6);
    EXPECT_NEAR(endVelocity.y, 0, 1e-6);
}

// With a zero duration the press begins on the first turn of the run loop after the finger goes
// down, without the clock advancing.
TEST_F(GestureStateTest, ZeroPressDurationBeginsAsSoonAsTheRunLoopTurns) {
    auto view = addView(gfx::Rect(0, 0, 100, 100), "v");
    auto press = make<kit::LongPressGestureRecognizer>(*view);
    press->setMinimumPressDuration(0);
    m_fingers.down(kF, {50, 50}); // runs the loop once, no clock time passes
    EXPECT_EQ(press->state(), GestureState::Began);
    m_fingers.up(kF);
    // Beginning cancels the view's touch (cancelsTouchesInView), then the action runs.
    EXPECT_EQ(collapsed(), (Log{"v began", "v cancelled", "g began", "g ended"}));
}

// The default press takes one finger, so a second finger fails it at once. After both lift it is
// Possible again; then it is reconfigured for two fingers.
TEST_F(GestureStateTest, LongPressFailsWhenHeldWithTooManyFingers) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto press = make<kit::LongPressGestureRecognizer>(*view);
    m_fingers.down(1, {50, 50});
    m_fingers.down(2, {150, 50});
    EXPECT_EQ(press->state(), GestureState::Failed);
    m_fingers.wait(1);
    m_fingers.up(1);
    m_fingers.up(2);
    EXPECT_EQ(press->state(), GestureState::Possible);
    press->setNumberOfTouchesRequired(2);
    m_fingers.down(1, {50, 50});
    m_fingers.down(2, {150, 50});
    // 0.6 s is past the default duration, which the first part never overrode.
    m_fingers.wait(0.6);
    EXPECT_EQ(press->state(), GestureState::Began);
    EXPECT_EQ(press->numberOfTouches(), 2u);
    // The gesture's location is the centroid of (50, 50) and (150, 50). Touch index 1 is the
    // second finger, and index 2 does not exist, so it yields the zero point.
    EXPECT_EQ(press->locationInView(nullptr), (gfx::Point{100, 50}));
    EXPECT_EQ(press->locationOfTouch(1, view.get()), (gfx::Point{150, 50}));
    EXPECT_EQ(press->locationOfTouch(2, nullptr), (gfx::Point{}));
    m_fingers.up(1);
    // Lifting either finger of a begun two-finger press ends it before the other lifts.
    EXPECT_EQ(m_log->back(), "g ended");
    m_fingers.up(2);
}

TEST_F(GestureStateTest, TwoFingerTapNeedsBothFingers) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto recognizer = make<kit::TapGestureRecognizer>(*view);
    recognizer->setNumberOfTouchesRequired(2);
    // A one-finger tap fails the two-touch tap, and that failure must not carry into the
    // two-finger tap that follows.
    m_fingers.tap({100, 100}); // one finger: fails
    m_fingers.down(1, {100, 100});
    m_fingers.down(2, {200, 100});
    // Lifting only the first finger leaves the tap Possible; it ends only when both have lifted,
    // and it fires exactly once.
    m_fingers.up(1);
    EXPECT_EQ(recognizer->state(), GestureState::Possible);
    m_fingers.up(2);
    EXPECT_EQ(std::count(m_log->begin(), m_log->end(), "g ended"), 1);
}

// --- Values --------------------------------------------------------------------------------

TEST_F(GestureStateTest, PanTranslationVelocityAndReset) {
    // The child view is scaled by 2, so a translation expressed in it is half the view's: (200,
    // 100) becomes (100, 50).
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto zoomed = addView(gfx::Rect(0, 0, 100, 100), "z", view.get());
    zoomed->setTransform(gfx::AffineTransform::makeScale(2, 2));
    auto pan = make<kit::PanGestureRecognizer>(*view);
    std::vector<gfx::Point> translations;
    std::vector<gfx::Point> inZoomed;
    gfx::Point endVelocity;
    pan->addTarget([&](kit::GestureRecognizer&) {
        translations.push_back(pan->translationInView(view.get()));
        inZoomed.push_back(pan->translationInView(zoomed.get()));
        if (pan->state() == GestureState::Ended) {
            endVelocity = pan->velocityInView(nullptr);
        }
    });
    // Ten steps of (20, 10) over 0.5 s: 200 points across and 100 down give 400 and 200 pt/s. The
    // first report is already (20, 10), measured from where the finger went down, not from where
    // the hysteresis was crossed.
    m_fingers.drag({100, 100}, {300, 200}, 10, 0.5); // 400 pt/s across, 200 pt/s down
    ASSERT_FALSE(translations.empty());
    EXPECT_EQ(translations.front(), (gfx::Point{20, 10})) << "began after the hysteresis";
    EXPECT_EQ(translations.back(), (gfx::Point{200, 100}));
    EXPECT_EQ(inZoomed.back(), (gfx::Point{100, 50}));
    EXPECT_NEAR(endVelocity.x, 400, 1e-6);
    EXPECT_NEAR(endVelocity.y, 200, 1e-6);

    // Setting the translation back to zero after each step: the steps add up to the drag.
    gfx::Point sum;
    // Second pass: each action adds the step's translation in the scaled view and then zeroes it,
    // so the sum equals the whole drag, (100, 50).
    pan->removeAllTargets();
    pan->addTarget([&](kit::GestureRecognizer&) {
        sum = sum + pan->translationInView(zoomed.get());
        pan->setTranslation({}, zoomed.get());
        EXPECT_EQ(pan->translationInView(zoomed.get()), (gfx::Point{}));
    });
    m_fingers.drag({100, 100}, {300, 200}, 10, 0.5);
    EXPECT_NEAR(sum.x, 100, 1e-9);
    EXPECT_NEAR(sum.y, 50, 1e-9);
}

// Moves at 500 pt/s (10 points every 20 ms), then rests for half a second before lifting; the
// velocity at the end must be 0, not the speed of the earlier moves.
TEST_F(GestureStateTest, PanVelocityFallsToZeroWhenTheFingerRests) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto pan = make<kit::PanGestureRecognizer>(*view);
    gfx::Point endVelocity{-1, -1};
    pan->addTarget([&](kit::GestureRecognizer&) {
        if (pan->state() == GestureState::Ended) {
            endVelocity = pan->velocityInView(nullptr);
        }
    });
    m_fingers.down(kF, {100, 100});
    for (int i = 1; i <= 5; ++i) {
        m_fingers.wait(0.02);
        m_fingers.move(kF, {100.0 + 10 * i, 100});
    }
    m_fingers.wait(0.5);
    m_fingers.up(kF);
    EXPECT_NEAR(endVelocity.x, 0, 1e-9);
}

TEST_F(GestureStateTest, PanKeepsTranslationWhenFingersChange) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto pan = make<kit::PanGestureRecognizer>(*view);
    m_fingers.down(1, {100, 100});
    m_fingers.move(1, {150, 100});
    EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{50, 0}));
    // Adding a finger moves the centroid from (150, 100) to (225, 200); the pan absorbs that jump
    // instead of reporting it as movement.
    m_fingers.down(2, {300, 300}); // centroid jumps, translation does not
    EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{50, 0}));
    m_fingers.move(2, {300, 320});
    // Moving one of two fingers 20 points moves the centroid 10, so the translation grows by (0,
    // 10).
    EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{50, 10}));
    m_fingers.up(1);
    // Lifting one finger leaves the pan running and jumps the centroid again without changing the
    // translation.
    EXPECT_EQ(pan->state(), GestureState::Changed);
    EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{50, 10}));
    m_fingers.up(2);
    EXPECT_EQ(collapsed().back(), "g ended");

    // With a two-touch minimum, a one-finger drag produces only the view's own touch entries.
    pan->setMinimumNumberOfTouches(2);
    m_log->clear();
    m_fingers.drag({100, 100}, {300, 100});
    EXPECT_EQ(collapsed(), (Log{"v began", "v moved", "v ended"})) << "one finger is not enough";
}

TEST_F(GestureStateTest, PinchScaleAndReset) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto pinch = make<kit::PinchGestureRecognizer>(*view);
    double lastScale = 0;
    double lastVelocity = 0;
    pinch->addTarget([&](kit::GestureRecognizer&) {
        lastScale = pinch->scale();
        lastVelocity = pinch->velocity();
    });
    // The finger spread doubles from 100 to 200 in 0.5 s, so the scale is 2 and the velocity is (2
    // - 1) / 0.5 = 2 per second.
    m_fingers.pinch(kGestureCenter, 100, 200, 10, 0.5);
    EXPECT_NEAR(lastScale, 2.0, 1e-9);
    EXPECT_NEAR(lastVelocity, 2.0, 1e-6) << "scale 1.0 -> 2.0 in 0.5 s";

    double product = 1;
    pinch->removeAllTargets();
    // Setting the scale back to 1 after each step makes each reading a step ratio, so their
    // product is 50 / 200 = 0.25.
    pinch->addTarget([&](kit::GestureRecognizer&) {
        product *= pinch->scale();
        pinch->setScale(1);
    });
    m_fingers.pinch(kGestureCenter, 200, 50, 10, 0.5);
    EXPECT_NEAR(product, 0.25, 1e-9);
}

TEST_F(GestureStateTest, RotationAngleAndReset) {
    auto view = addView(gfx::Rect(0, 0, 400, 600), "v");
    auto rotation = make<kit::RotationGestureRecognizer>(*view);
    double last = 0;
    double velocity = 0;
    rotation->addTarget([&](kit::GestureRecognizer&) {
        last = rotation->rotation();
        velocity = rotation->velocity();
    });
    // A whole turn and a half, through the -pi/pi seam.
    m_fingers.rotate(kGestureCenter, 80, 0.5, 0.5 + 3 * std::numbers::pi, 30, 1.5);
    EXPECT_NEAR(last, 3 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(velocity, 2 * std::numbers::pi, 1e-6);

    double sum = 0;
    rotation->removeAllTargets();
    // With the rotation zeroed after each step, the readings add up to the whole turn of -1.2 rad,
    // clockwise.
    rotation->addTarget([&](kit::GestureRecognizer&) {
        sum += rotation->rotation();
        rotation->setRotation(0);
    });
    m_fingers.rotate(kGestureCenter, 80, 0, -1.2, 12, 0.5);
    EXPECT_NEAR(sum, -1.2, 1e-9);
}

} // namespace
} // namespace kittest
