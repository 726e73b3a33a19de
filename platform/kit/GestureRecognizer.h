#pragma once

// The base of gesture recognizers (the stand-in for UIGestureRecognizer): a state machine fed
// with the touches that land on its view or a descendant, target actions, a delegate, failure
// requirements and the options that decide what the view's own touch handlers see.
//
// States: Possible -> Began -> Changed... -> Ended (continuous gestures), Possible -> Ended
// (discrete gestures: Ended is "recognized"), Possible -> Failed, Began/Changed -> Cancelled.
// After Ended, Failed or Cancelled the recognizer goes back to Possible (reset()) once all of
// its touches have lifted.
//
// Arbitration (GestureDispatch does it when a subclass calls setState):
// - leaving Possible asks the delegate's shouldBegin (false: Failed);
// - a recognizer that must wait for others to fail (requireGestureRecognizerToFail) stays in
//   Possible with its wish pending until they fail (then it moves on) or recognize (then it
//   fails);
// - when one begins or recognizes, the others that share a touch with it fail (or are
//   refused while it is active) unless either delegate allows simultaneous recognition;
// - with cancelsTouchesInView the view's touches get touchesCancelled at that moment, just
//   before the actions run.
//
// Options for the view's own handlers (see GestureDispatch for the details):
// - delaysTouchesBegan (default false): touchesBegan (and the moves) reach the view only once
//   every such recognizer on the touch has failed; dropped when one recognizes.
//   A recognizer may let its held touches through earlier (releaseDelayedTouchesBegan).
// - delaysTouchesEnded (default true): touchesEnded reaches the view only once every such
//   recognizer on the touch that is still undecided at touch-up (a double tap waiting for its
//   second tap, a tap waiting for another recognizer to fail) has failed; when one of them
//   recognizes instead, the view gets touchesCancelled (with cancelsTouchesInView) or the held
//   touchesEnded.
//
// Timers (press durations, tap intervals) run on the main run loop and read base::Clock.
// Main thread only. Recognizers are made with std::make_shared.

#include "platform/base/RunLoop.h"
#include "platform/gfx/Geometry.h"
#include "platform/kit/Responder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

/// The name discrete gestures use for Ended.
inline constexpr GestureState kGestureRecognized = GestureState::Ended;

const char* gestureStateName(GestureState state);

/// Optional decisions about a recognizer; every member has a default.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    /// Asked when the recognizer is about to leave Possible; false makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
        static_cast<void>(recognizer);
        return true;
    }
    /// Asked for each new touch; false keeps the touch away from the recognizer.
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer,
                                                     const Touch& touch) {
        static_cast<void>(recognizer);
        static_cast<void>(touch);
        return true;
    }
    /// True lets both recognize together (asked of either side's delegate).
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                                GestureRecognizer& other) {
        static_cast<void>(recognizer);
        static_cast<void>(other);
        return false;
    }
};

/// A delegate made of optional functions (unset members use the defaults).
class GestureRecognizerDelegateFunctions : public GestureRecognizerDelegate {
public:
    std::function<bool(GestureRecognizer&)> shouldBegin;
    std::function<bool(GestureRecognizer&, const Touch&)> shouldReceiveTouch;
    std::function<bool(GestureRecognizer&, GestureRecognizer&)> shouldRecognizeSimultaneously;

    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override {
        return shouldBegin ? shouldBegin(recognizer) : true;
    }
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer,
                                             const Touch& touch) override {
        return shouldReceiveTouch ? shouldReceiveTouch(recognizer, touch) : true;
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                        GestureRecognizer& other) override {
        return shouldRecognizeSimultaneously ? shouldRecognizeSimultaneously(recognizer, other)
                                             : false;
    }
};

/// Velocity of a value from its recent samples (the last ~0.1 s).
class GestureVelocity {
public:
    void clear() { m_samples.clear(); }
    void add(double time, gfx::Point value);
    /// Units per second; zero with fewer than two samples.
    gfx::Point velocity() const;

private:
    struct Sample {
        double time;
        gfx::Point value;
    };
    std::deque<Sample> m_samples;
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    using ActionId = std::uint64_t;

    GestureRecognizer();
    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // --- Actions -----------------------------------------------------------------------------
    /// Called on every state change except to Possible and Failed, in the order added.
    ActionId addTarget(Action action);
    void removeTarget(ActionId id);
    void removeAllTargets();

    GestureState state() const { return m_state; }
    /// The view it is attached to (null when none or gone).
    std::shared_ptr<View> view() const { return m_view.lock(); }

    // --- Options -----------------------------------------------------------------------------
    bool isEnabled() const { return m_enabled; }
    /// Disabling cancels an active recognition (Cancelled, actions run) or fails a possible one.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool value) { m_cancelsTouchesInView = value; }
    bool delaysTouchesBegan() const { return m_delaysTouchesBegan; }
    void setDelaysTouchesBegan(bool value) { m_delaysTouchesBegan = value; }
    bool delaysTouchesEnded() const { return m_delaysTouchesEnded; }
    void setDelaysTouchesEnded(bool value) { m_delaysTouchesEnded = value; }

    /// This recognizer may leave Possible only once `other` has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    /// Kept weakly.
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) {
        m_delegate = delegate;
    }

    // --- Touches -----------------------------------------------------------------------------
    /// The centroid of its touches in `view`'s bounds space (nullptr: window coordinates);
    /// after the touches lifted, where they were last.
    gfx::Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return m_touches.size(); }
    /// Zero point for an index out of range.
    gfx::Point locationOfTouch(std::size_t index, const View* view) const;
    const TouchSet& touches() const { return m_touches; }

protected:
    // Subclass hooks: the touches that changed, with the touch already in (or, for Ended and
    // Cancelled, still in) touches().
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    /// The default cancels an active recognition and fails a possible one.
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    /// Back to the initial values; called when returning to Possible.
    virtual void reset() {}

    /// Whether this recognizer recognizing may fail `other` / `preventing` may fail this one.
    virtual bool canPrevent(const GestureRecognizer& other) const;
    virtual bool canBePreventedBy(const GestureRecognizer& preventing) const;
    /// True while it has no touches but waits for more (a multi-tap between taps): recognizers
    /// that require it to fail keep waiting.
    virtual bool isAwaitingFurtherTouches() const { return false; }

    /// Requests a state change; GestureDispatch arbitrates (see the header comment).
    void setState(GestureState state);
    /// For continuous gestures whose fingers have lifted: an active recognition ends, a possible
    /// one fails.
    void endOrFail();

    /// Runs `task` after `delay` seconds unless reset or cancelled first (one timer at a time).
    /// Runs `task` `delay` seconds after `since` (an input's time; now when not given) unless
    /// cancelled first. Input the application has received but not read yet is delivered before
    /// the task runs, so that a late main loop judges a deadline against the input that came
    /// before it (compare an input's time with the deadline for input that came after it).
    void startTimer(double delay, std::function<void()> task, std::optional<double> since = {});
    void cancelTimer();
    bool hasTimer() const { return m_timer.has_value(); }

    /// Lets the view's touchesBegan that this recognizer holds back (delaysTouchesBegan) through
    /// now, for the touches it has, although it is still undecided; later moves, ends and
    /// cancellations of those touches reach the view as usual. Other recognizers that delay the
    /// same touches still hold them.
    void releaseDelayedTouchesBegan();
    /// Touches of touches() that are still down (not ended or cancelled).
    TouchSet activeTouches() const;
    static double now();
    /// When `event` happened (the window system's time where it gives one), now for an event
    /// without a time. Measure time between touches with this, not with now().
    static double inputTime(const Event& event);

private:
    friend class GestureDispatch;

    void fireActions();
    void resetToPossible();

    struct Target {
        ActionId id;
        Action action;
    };

    GestureState m_state = GestureState::Possible;
    std::optional<GestureState> m_pending;
    std::weak_ptr<View> m_view;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    std::vector<Target> m_targets;
    ActionId m_nextTarget = 1;
    std::vector<std::weak_ptr<GestureRecognizer>> m_requiredToFail;
    TouchSet m_touches;
    gfx::Point m_lastLocation;
    std::optional<base::RunLoop::TimerId> m_timer;
    std::uint64_t m_timerGeneration = 0;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    bool m_delaysTouchesBegan = false;
    bool m_delaysTouchesEnded = true;
};

} // namespace kit
