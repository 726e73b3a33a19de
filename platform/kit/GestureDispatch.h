#pragma once

// The touch dispatcher that feeds gesture recognizers (installed as the Application's
// TouchDispatcher, and as View's GestureRecognizerHooks, as soon as a recognizer or
// kit::Fingers is made).
//
// For each touch that changed:
// 1. At touch-down the touch's recognizers are chosen: those of the hit view and then of each
//    ancestor up to the window, enabled, in Possible (not waiting for another to fail) or
//    already active, whose delegate lets them receive the touch. A touch that lands while a
//    touch on an exclusiveTouch view is down, or on an exclusiveTouch view while other
//    touches are down, goes nowhere. A view that is not multipleTouchEnabled gets only its
//    first touch in its own handlers (its recognizers still get all).
// 2. The recognizers process the touch first (they may change state, run their actions).
//    A recognizer whose view left the touch's window (or died) is cancelled instead; the same
//    check runs each time the main run loop is about to wait, so resting fingers do not keep
//    a removed view's recognizer active.
// 3. Then the hit view's own touchesBegan/Moved/Ended/Cancelled run, unless a recognizer that
//    cancels touches in view recognized, or delivery is held (see GestureRecognizer.h for
//    delaysTouchesBegan and delaysTouchesEnded; moves while touchesBegan is held are dropped).
// Every call into user code is followed by weak re-checks of the recognizer, view and window.

#include "platform/kit/Application.h"
#include "platform/kit/GestureRecognizer.h"

#include <map>
#include <memory>
#include <vector>

namespace kit {

class GestureDispatch : public TouchDispatcher {
public:
    /// The one dispatcher (process-wide).
    static const std::shared_ptr<GestureDispatch>& shared();
    /// Makes the shared dispatcher the Application's touch dispatcher and installs the view
    /// hooks, unless already done. Cheap; called by recognizers and Fingers.
    static void ensureInstalled();

    void dispatch(Window& window, const TouchSet& changed, const Event& event) override;

    /// Held or in-flight touches being tracked (for tests).
    std::size_t trackedTouchCount() const { return m_records.size(); }

private:
    friend class GestureRecognizer;

    struct Record {
        std::shared_ptr<Touch> touch;
        bool ignored = false;
        bool deliverToView = true;
        bool beganDelivered = false;
        bool heldBegan = false;
        bool heldEnd = false;
        bool viewCancelled = false;
        /// Recognizers that no longer hold this touch's touchesBegan (compared, never used).
        std::vector<const GestureRecognizer*> releasedBegan;
    };

    void touchBegan(Window& window, const std::shared_ptr<Touch>& touch, const Event& event);
    void deliverToRecognizers(Window& window, const std::shared_ptr<Touch>& touch,
                              const Event& event);
    void deliverToView(const std::shared_ptr<Touch>& touch, const Event& event);
    bool blocksBegan(const Record& record) const;
    bool blocksEnded(const Touch& touch) const;
    void flushHeld();
    /// Stops `recognizer` holding touchesBegan of its touches; delivers what is then free.
    void releaseHeldBegan(GestureRecognizer& recognizer);
    void forgetAll();
    void sweep();
    static void release(Touch& touch);
    void cancelViewTouches(GestureRecognizer& recognizer);

    // Arbitration, called from GestureRecognizer.
    void transition(GestureRecognizer& recognizer, GestureState state);
    void tryBegin(GestureRecognizer& recognizer, GestureState state);
    void commit(GestureRecognizer& recognizer, GestureState state);
    void fail(GestureRecognizer& recognizer);
    void finish(GestureRecognizer& recognizer, GestureState state);
    void settle(GestureRecognizer& recognizer);
    void reevaluatePending();
    /// Cancels or fails it and forgets its touches (view gone, disabled).
    void abandon(GestureRecognizer& recognizer, bool runActions);
    std::vector<std::shared_ptr<GestureRecognizer>>
    sharingTouches(const GestureRecognizer& recognizer) const;
    static bool simultaneous(GestureRecognizer& a, GestureRecognizer& b);
    static bool prevents(const GestureRecognizer& a, const GestureRecognizer& b);
    static Event currentEvent();

    std::map<const Touch*, Record> m_records;
    std::vector<std::weak_ptr<GestureRecognizer>> m_pending;
};

} // namespace kit
