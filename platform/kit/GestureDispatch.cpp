/*
 * Routes touches from the application to gesture recognizers and views, and decides which
 * recognizers may recognize. For each changed touch, touchBegan records it and picks recognizers
 * from the hit view up to the window. deliverToRecognizers then feeds those recognizers, and
 * deliverToView forwards the touch to the hit view. When a recognizer delays or cancels view
 * delivery, phases are held in the touch's Record and later released by flushHeld. State requests
 * go through transition into tryBegin, commit, fail and finish, which apply delegates, prevention
 * and failure requirements, park waiters in m_pending, and call settle to reset a recognizer once
 * it is terminal and has no touches.
 */
#include "platform/kit/GestureDispatch.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <algorithm>

namespace kit {

namespace {

bool isActive(GestureState state) {
    return state == GestureState::Began || state == GestureState::Changed;
}

// Terminal states persist until settle calls resetToPossible, which happens only after the
// recognizer's last touch is gone.
bool isTerminal(GestureState state) {
    return state == GestureState::Ended || state == GestureState::Cancelled ||
           state == GestureState::Failed;
}

bool isFinished(const Touch& touch) {
    return touch.phase() == TouchPhase::Ended || touch.phase() == TouchPhase::Cancelled;
}

// Locking the weak self-reference keeps the recognizer alive while actions and delegate callbacks
// run inside the caller. It yields null if no shared_ptr owns the recognizer.
std::shared_ptr<GestureRecognizer> keepAlive(GestureRecognizer& recognizer) {
    return recognizer.weak_from_this().lock();
}

// Matches by object identity, so a touch is found only if this exact Touch object is in the set.
bool contains(const TouchSet& touches, const Touch* touch) {
    return std::any_of(touches.begin(), touches.end(),
                       [touch](const auto& candidate) { return candidate.get() == touch; });
}

} // namespace

// A function-local static, so one dispatcher exists for the process and is created on first use.
const std::shared_ptr<GestureDispatch>& GestureDispatch::shared() {
    static const auto dispatch = std::make_shared<GestureDispatch>();
    return dispatch;
}

void GestureDispatch::ensureInstalled() {
    // The view hooks and the run-loop observer are registered only once per process. Registering
    // the dispatcher with the application, below, is checked on every call.
    static bool hooksInstalled = false;
    if (!hooksInstalled) {
        hooksInstalled = true;
        GestureRecognizerHooks hooks;
        hooks.attached = [](GestureRecognizer& recognizer, View& view) {
            // Attaching to a new view first removes the recognizer from its previous view, so it
            // is never linked to two views.
            if (const auto old = recognizer.view(); old && old.get() != &view) {
                old->removeGestureRecognizer(recognizer.shared_from_this());
            }
            recognizer.m_view = view.sharedView();
        };
        hooks.detached = [](GestureRecognizer& recognizer, View& view) {
            // Acts only if the recognizer is still linked to this view, so a late detach from an
            // old view cannot break a newer link. Abandoning with false cancels an active gesture
            // without firing its actions.
            if (recognizer.view().get() == &view) {
                shared()->abandon(recognizer, false);
                recognizer.m_view.reset();
            }
        };
        View::setGestureRecognizerHooks(std::move(hooks));
        // Views that left their window while fingers rest still have their recognizers
        // cancelled before the loop waits for more input.
        base::RunLoop::main().addBeforeWaitingObserver([] { shared()->sweep(); });
    }
    auto& app = Application::shared();
    // A different or missing dispatcher, for example after the application was reset, means the
    // stored records are stale, so they are dropped before this dispatcher is registered again.
    if (app.touchDispatcher() != shared()) {
        shared()->forgetAll();
        app.setTouchDispatcher(shared());
    }
}

void GestureDispatch::sweep() {
    // Nothing to check when no touch is down or when another dispatcher handles input.
    if (m_records.empty() || Application::shared().touchDispatcher() != shared()) {
        return;
    }
    // The touches are copied first because abandon ends in flushHeld, which can erase entries from
    // m_records while it would otherwise be iterated.
    std::vector<std::shared_ptr<Touch>> touches;
    for (const auto& [key, record] : m_records) {
        touches.push_back(record.touch);
    }
    for (const auto& touch : touches) {
        const auto window = touch->window();
        // This is a copy, because the loop erases from the touch's own recognizer list.
        const auto recognizers = touch->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            const auto view = recognizer->view();
            if (!window || !view || view->window() != window) {
                std::erase(touch->gestureRecognizers(), recognizer);
                abandon(*recognizer, true);
            }
        }
    }
}

void GestureDispatch::forgetAll() {
    // Touches left down when the application was reset: break the touch <-> recognizer links.
    auto records = std::move(m_records);
    // A moved-from map is valid but unspecified, so it is cleared explicitly before reuse.
    m_records.clear();
    m_pending.clear();
    for (auto& [key, record] : records) {
        release(*record.touch);
    }
}

void GestureDispatch::release(Touch& touch) {
    // Moved out and then cleared for the same reason. A recognizer is reset only when this touch
    // was its last one; others keep their remaining touches.
    const auto recognizers = std::move(touch.gestureRecognizers());
    touch.gestureRecognizers().clear();
    for (const auto& recognizer : recognizers) {
        if (contains(recognizer->m_touches, &touch)) {
            std::erase_if(recognizer->m_touches,
                          [&touch](const auto& candidate) { return candidate.get() == &touch; });
            if (recognizer->m_touches.empty()) {
                recognizer->resetToPossible();
            }
        }
    }
}

Event GestureDispatch::currentEvent() {
    // Held phases are delivered later than their own event, so a fresh event is built from the
    // application's active touches and stamped now.
    Event event(Event::Type::Touches, base::Clock::currentTime());
    TouchSet all;
    for (const auto& entry : Application::shared().activeTouches()) {
        all.push_back(entry.second);
    }
    event.setAllTouches(std::move(all));
    return event;
}

// --- Touch delivery --------------------------------------------------------------------------

void GestureDispatch::dispatch(Window& window, const TouchSet& changed, const Event& event) {
    // Keeps the window alive while recognizer and view handlers run, because they may remove it.
    const auto keepWindow = std::static_pointer_cast<Window>(window.sharedView());
    for (const auto& touch : changed) {
        if (!touch) {
            continue;
        }
        // Only a Began touch creates a record. Later phases of touches without a record are
        // skipped entirely.
        if (touch->phase() == TouchPhase::Began) {
            touchBegan(window, touch, event);
        } else if (m_records.find(touch.get()) == m_records.end()) {
            continue; // a touch that began before this dispatcher was installed
        }
        deliverToRecognizers(window, touch, event);
        deliverToView(touch, event);
        // A finished touch whose record was erased, whether delivered or dropped, loses its
        // recognizer list. A touch whose end is still held keeps the list, because blocksEnded
        // reads it.
        if (isFinished(*touch) && m_records.find(touch.get()) == m_records.end()) {
            touch->gestureRecognizers().clear();
        }
    }
    flushHeld();
}

void GestureDispatch::touchBegan(Window& window, const std::shared_ptr<Touch>& touch,
                                 const Event& event) {
    Record record;
    record.touch = touch;
    const auto hit = touch->view();
    bool othersDown = false;
    bool exclusiveDown = false;
    bool viewHasTouch = false;
    // Scans the other touches that are still down and not ignored, to apply the exclusive-touch
    // and multiple-touch rules.
    for (const auto& [key, other] : m_records) {
        if (other.touch == touch || isFinished(*other.touch) || other.ignored) {
            continue;
        }
        othersDown = true;
        const auto otherView = other.touch->view();
        if (otherView && otherView->isExclusiveTouch()) {
            exclusiveDown = true;
        }
        if (otherView == hit && other.deliverToView) {
            viewHasTouch = true;
        }
    }
    // The new touch is ignored when any other live touch rests on an exclusive view, or when its
    // own hit view is exclusive while others are down. It still gets a record, so its later phases
    // are recognized and the record is erased when it finishes.
    if (exclusiveDown || (hit && hit->isExclusiveTouch() && othersDown)) {
        record.ignored = true;
        record.deliverToView = false;
        touch->gestureRecognizers().clear();
        m_records[touch.get()] = std::move(record);
        return;
    }
    // A second touch on a view that already holds one is sent to the view only if the view enables
    // multiple touch. Otherwise only recognizers see it.
    record.deliverToView = hit && (!viewHasTouch || hit->isMultipleTouchEnabled());
    m_records[touch.get()] = record;

    std::vector<std::shared_ptr<GestureRecognizer>> chosen;
    // Collects recognizers from the hit view outward, so the hit view's own recognizers come
    // first. A recognizer pending on a failure requirement takes no new touches.
    for (auto view = hit; view; view = view->superview()) {
        const auto recognizers = view->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            const GestureState state = recognizer->state();
            const bool accepts =
                (state == GestureState::Possible && !recognizer->m_pending) || isActive(state);
            if (!recognizer->isEnabled() || !accepts) {
                continue;
            }
            if (const auto delegate = recognizer->delegate()) {
                if (!delegate->gestureRecognizerShouldReceiveTouch(*recognizer, *touch)) {
                    continue;
                }
            }
            chosen.push_back(recognizer);
        }
        // The walk stops at the window that owns the touch.
        if (view.get() == &window) {
            break;
        }
    }
    static_cast<void>(event);
    touch->gestureRecognizers() = std::move(chosen);
}

void GestureDispatch::deliverToRecognizers(Window& window, const std::shared_ptr<Touch>& touch,
                                           const Event& event) {
    // This is a copy, because leaving recognizers are erased from the touch's list during the
    // loop.
    const auto recognizers = touch->gestureRecognizers();
    const TouchPhase phase = touch->phase();
    const TouchSet one{touch};
    for (const auto& recognizer : recognizers) {
        const auto view = recognizer->view();
        // A recognizer whose view is gone or has moved to another window drops this touch and is
        // abandoned with its actions run.
        if (!view || view->window().get() != &window) {
            std::erase(touch->gestureRecognizers(), recognizer);
            abandon(*recognizer, true);
            continue;
        }
        const GestureState state = recognizer->state();
        const bool live = recognizer->isEnabled() && !isTerminal(state) && !recognizer->m_pending;
        // On Began, only live recognizers adopt the touch. Others never list it in m_touches, so
        // the contains check below skips them for later phases.
        if (phase == TouchPhase::Began) {
            if (!live) {
                continue;
            }
            recognizer->m_touches.push_back(touch);
            recognizer->touchesBegan(one, event);
            continue;
        }
        if (!contains(recognizer->m_touches, touch.get())) {
            continue;
        }
        // Recognizers that are terminal, disabled or pending get no callbacks, but they still let
        // go of the touch when it ends.
        if (live) {
            switch (phase) {
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                recognizer->touchesMoved(one, event);
                break;
            case TouchPhase::Ended:
                recognizer->touchesEnded(one, event);
                break;
            case TouchPhase::Cancelled:
                recognizer->touchesCancelled(one, event);
                break;
            case TouchPhase::Began:
                break;
            }
        }
        // The last location is captured before the touch is removed from m_touches. settle then
        // resets a terminal recognizer that has just lost its final touch.
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
            recognizer->m_lastLocation = recognizer->locationInView(nullptr);
            std::erase(recognizer->m_touches, touch);
            settle(*recognizer);
        }
    }
}

// Began stays held while any attached recognizer that delays began is enabled, still Possible,
// still on a view, and has not released this touch.
bool GestureDispatch::blocksBegan(const Record& record) const {
    const auto& recognizers = record.touch->gestureRecognizers();
    const auto& released = record.releasedBegan;
    return std::any_of(recognizers.begin(), recognizers.end(), [&released](const auto& recognizer) {
        return recognizer->delaysTouchesBegan() && recognizer->isEnabled() &&
               recognizer->state() == GestureState::Possible && recognizer->view() &&
               std::find(released.begin(), released.end(), recognizer.get()) == released.end();
    });
}

void GestureDispatch::releaseHeldBegan(GestureRecognizer& recognizer) {
    const auto keep = keepAlive(recognizer);
    for (const auto& touch : recognizer.m_touches) {
        const auto found = m_records.find(touch.get());
        if (found != m_records.end()) {
            // Records the release per touch, so blocksBegan stops counting this recognizer for
            // those touches even though it is still Possible.
            found->second.releasedBegan.push_back(&recognizer);
        }
    }
    flushHeld();
}

// The end stays held only while a delaying recognizer is still Possible and is either pending or
// awaiting further touches.
bool GestureDispatch::blocksEnded(const Touch& touch) const {
    return std::any_of(touch.gestureRecognizers().begin(), touch.gestureRecognizers().end(),
                       [](const auto& recognizer) {
                           return recognizer->delaysTouchesEnded() && recognizer->isEnabled() &&
                                  recognizer->state() == GestureState::Possible &&
                                  (recognizer->m_pending ||
                                   recognizer->isAwaitingFurtherTouches()) &&
                                  recognizer->view();
                       });
}

void GestureDispatch::deliverToView(const std::shared_ptr<Touch>& touch, const Event& event) {
    const auto found = m_records.find(touch.get());
    if (found == m_records.end()) {
        return;
    }
    Record& record = found->second;
    const TouchPhase phase = touch->phase();
    const bool finished = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    const auto view = touch->view();
    // Touches that are not meant for the view are ignored here. Their record is dropped once they
    // finish, which is the only cleanup they get.
    if (record.ignored || !record.deliverToView || record.viewCancelled || !view) {
        if (finished) {
            m_records.erase(found);
        }
        return;
    }
    const TouchSet one{touch};
    switch (phase) {
    case TouchPhase::Began:
        if (blocksBegan(record)) {
            // While began is held, moves are swallowed because the view has not seen the touch
            // start; the began is delivered later by flushHeld.
            record.heldBegan = true;
            return;
        }
        record.beganDelivered = true;
        view->touchesBegan(one, event);
        return;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        if (!record.heldBegan) {
            view->touchesMoved(one, event);
        }
        return;
    case TouchPhase::Ended:
        // An end arriving while began is still held is always held as well, so the view never gets
        // an end before its began.
        if (record.heldBegan || blocksEnded(*touch)) {
            record.heldEnd = true;
            return;
        }
        m_records.erase(found);
        view->touchesEnded(one, event);
        return;
    case TouchPhase::Cancelled: {
        // A cancel reaches the view only if the view saw the began. A touch whose began was still
        // held vanishes silently.
        const bool began = record.beganDelivered;
        m_records.erase(found);
        if (began) {
            view->touchesCancelled(one, event);
        }
        return;
    }
    }
}

void GestureDispatch::flushHeld() {
    // Ready touches are collected first and looked up again one by one, because view handlers
    // called below may change m_records.
    std::vector<std::shared_ptr<Touch>> ready;
    for (const auto& [key, record] : m_records) {
        if ((record.heldBegan && !blocksBegan(record)) ||
            (record.heldEnd && !record.heldBegan && !blocksEnded(*record.touch))) {
            ready.push_back(record.touch);
        }
    }
    for (const auto& touch : ready) {
        const auto found = m_records.find(touch.get());
        if (found == m_records.end()) {
            continue;
        }
        Record& record = found->second;
        const auto view = touch->view();
        const Event event = currentEvent();
        const TouchSet one{touch};
        if (record.heldBegan) {
            record.heldBegan = false;
            record.beganDelivered = true;
            // A late began is followed at once by the cancel, or by the held end once nothing
            // blocks it, and then the record is erased. If the end is still blocked, the record
            // stays with only heldEnd set for a later flush.
            const bool end = record.heldEnd && !blocksEnded(*touch);
            if (end || touch->phase() == TouchPhase::Cancelled) {
                m_records.erase(found);
            }
            if (view) {
                view->touchesBegan(one, event);
                if (touch->phase() == TouchPhase::Cancelled) {
                    view->touchesCancelled(one, event);
                } else if (end) {
                    view->touchesEnded(one, event);
                }
            }
            continue;
        }
        // Only a held end remains, and it is no longer blocked.
        m_records.erase(found);
        if (view) {
            view->touchesEnded(one, event);
        }
    }
}

void GestureDispatch::cancelViewTouches(GestureRecognizer& recognizer) {
    std::vector<std::shared_ptr<Touch>> cancel;
    for (const auto& touch : recognizer.m_touches) {
        const auto found = m_records.find(touch.get());
        if (found == m_records.end() || found->second.viewCancelled) {
            continue;
        }
        Record& record = found->second;
        // Marks the touch so the view gets nothing further. A began that is still held is
        // discarded rather than delivered, and only touches whose began was delivered receive a
        // cancel.
        record.viewCancelled = true;
        record.heldBegan = false;
        if (record.beganDelivered) {
            cancel.push_back(touch);
        }
        // The records of touches that have already ended get nothing more, so they are erased now.
        if (record.heldEnd || isFinished(*touch)) {
            m_records.erase(found);
        }
    }
    if (cancel.empty()) {
        return;
    }
    const Event event = currentEvent();
    for (const auto& touch : cancel) {
        if (const auto view = touch->view()) {
            view->touchesCancelled(TouchSet{touch}, event);
        }
    }
}

// --- Arbitration -----------------------------------------------------------------------------

bool GestureDispatch::simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    // Either recognizer's delegate may allow simultaneous recognition. Each is asked with its own
    // recognizer first.
    if (const auto delegate = a.delegate();
        delegate && delegate->gestureRecognizerShouldRecognizeSimultaneously(a, b)) {
        return true;
    }
    if (const auto delegate = b.delegate();
        delegate && delegate->gestureRecognizerShouldRecognizeSimultaneously(b, a)) {
        return true;
    }
    return false;
}

bool GestureDispatch::prevents(const GestureRecognizer& a, const GestureRecognizer& b) {
    // Prevention needs consent from both sides.
    return a.canPrevent(b) && b.canBePreventedBy(a);
}

std::vector<std::shared_ptr<GestureRecognizer>>
GestureDispatch::sharingTouches(const GestureRecognizer& recognizer) const {
    std::vector<std::shared_ptr<GestureRecognizer>> others;
    for (const auto& touch : recognizer.m_touches) {
        for (const auto& other : touch->gestureRecognizers()) {
            if (other.get() != &recognizer &&
                std::find(others.begin(), others.end(), other) == others.end() &&
                contains(other->m_touches, touch.get())) {
                others.push_back(other);
            }
        }
    }
    return others;
}

void GestureDispatch::transition(GestureRecognizer& recognizer, GestureState state) {
    const auto keep = keepAlive(recognizer);
    const GestureState from = recognizer.m_state;
    // From Possible, a Failed or Cancelled request fails the recognizer. Began or Changed is tried
    // as Began, and Ended is tried directly as a one-shot recognition.
    if (from == GestureState::Possible) {
        switch (state) {
        case GestureState::Possible:
            return;
        case GestureState::Failed:
        case GestureState::Cancelled:
            fail(recognizer);
            return;
        case GestureState::Began:
        case GestureState::Changed:
            tryBegin(recognizer, GestureState::Began);
            return;
        case GestureState::Ended:
            tryBegin(recognizer, GestureState::Ended);
            return;
        }
    }
    // While active, any Began or Changed request becomes Changed and fires the actions. Failed is
    // treated like Cancelled.
    if (isActive(from)) {
        switch (state) {
        case GestureState::Possible:
            return;
        case GestureState::Began:
        case GestureState::Changed:
            recognizer.m_state = GestureState::Changed;
            recognizer.fireActions();
            return;
        case GestureState::Ended:
            finish(recognizer, GestureState::Ended);
            return;
        case GestureState::Cancelled:
        case GestureState::Failed:
            finish(recognizer, GestureState::Cancelled);
            return;
        }
    }
    // Ended, Cancelled and Failed wait for the reset.
}

void GestureDispatch::tryBegin(GestureRecognizer& recognizer, GestureState state) {
    if (!recognizer.isEnabled()) {
        return;
    }
    // While waiting on a failure requirement, an Ended request upgrades the stored target so the
    // later commit ends the gesture. A Began request leaves the target as it is.
    if (recognizer.m_pending) {
        if (state == GestureState::Ended) {
            recognizer.m_pending = state;
        }
        return;
    }
    if (const auto delegate = recognizer.delegate()) {
        if (!delegate->gestureRecognizerShouldBegin(recognizer)) {
            fail(recognizer);
            return;
        }
        // The delegate callback may itself have moved the recognizer out of Possible, in which
        // case nothing more is done.
        if (recognizer.m_state != GestureState::Possible) {
            return; // the delegate changed it
        }
    }
    {
        // A view under one of its touches may keep its own gesture (see View).
        const auto owner = recognizer.view();
        for (const auto& touch : recognizer.touches()) {
            const auto hit = touch->view();
            if (hit && hit != owner && hit->claimsGestureFromAncestor(recognizer)) {
                fail(recognizer);
                return;
            }
        }
    }
    // An active rival on the same touches that can prevent this one, and does not allow
    // simultaneous recognition, makes it fail.
    for (const auto& other : sharingTouches(recognizer)) {
        if (isActive(other->state()) && prevents(*other, recognizer) &&
            !simultaneous(recognizer, *other)) {
            fail(recognizer);
            return;
        }
    }
    bool wait = false;
    // Expired or disabled requirements are ignored. A requirement that is active or has ended
    // makes this recognizer fail. One that is still Possible and has touches, awaits more touches
    // or is itself pending makes this recognizer wait, parked in m_pending with its target state.
    for (const auto& weak : recognizer.m_requiredToFail) {
        const auto required = weak.lock();
        if (!required || !required->isEnabled()) {
            continue;
        }
        const GestureState requiredState = required->state();
        if (isActive(requiredState) || requiredState == GestureState::Ended) {
            fail(recognizer);
            return;
        }
        if (requiredState == GestureState::Possible &&
            (!required->m_touches.empty() || required->isAwaitingFurtherTouches() ||
             required->m_pending)) {
            wait = true;
        }
    }
    if (wait) {
        recognizer.m_pending = state;
        m_pending.push_back(recognizer.weak_from_this());
        return;
    }
    commit(recognizer, state);
}

void GestureDispatch::commit(GestureRecognizer& recognizer, GestureState state) {
    const auto keep = keepAlive(recognizer);
    recognizer.m_state = state;
    recognizer.m_pending.reset();
    // The view's touches go first: failing the others below flushes held touches, and what
    // this recognizer held must be dropped rather than delivered.
    if (recognizer.cancelsTouchesInView()) {
        cancelViewTouches(recognizer);
    }
    // Possible rivals that this recognizer prevents, and that do not allow simultaneous
    // recognition, fail now that it has committed.
    for (const auto& other : sharingTouches(recognizer)) {
        if (other->state() == GestureState::Possible && prevents(recognizer, *other) &&
            !simultaneous(recognizer, *other)) {
            fail(*other);
        }
    }
    // Recognizers waiting for this one to fail give up.
    for (const auto& weak : std::vector(m_pending)) {
        const auto waiter = weak.lock();
        if (!waiter || !waiter->m_pending) {
            continue;
        }
        for (const auto& required : waiter->m_requiredToFail) {
            if (required.lock().get() == &recognizer) {
                fail(*waiter);
                break;
            }
        }
    }
    // Actions fire only after arbitration is done. A one-shot Ended may then reset at once if no
    // touches remain, and flushHeld releases deliveries this recognizer was delaying while
    // Possible.
    recognizer.fireActions();
    if (state == GestureState::Ended) {
        settle(recognizer);
    }
    flushHeld();
}

void GestureDispatch::fail(GestureRecognizer& recognizer) {
    const auto keep = keepAlive(recognizer);
    // Only a Possible recognizer can fail; in any other state this does nothing.
    if (recognizer.m_state != GestureState::Possible) {
        return;
    }
    recognizer.m_state = GestureState::Failed;
    recognizer.m_pending.reset();
    recognizer.cancelTimer();
    // Failing can free waiters that required this recognizer to fail, so they are re-checked
    // before this one settles.
    reevaluatePending();
    settle(recognizer);
    flushHeld();
}

void GestureDispatch::finish(GestureRecognizer& recognizer, GestureState state) {
    recognizer.m_state = state;
    recognizer.fireActions();
    settle(recognizer);
    flushHeld();
}

// A reset needs both a terminal state and no touches left. The same pass removes this recognizer
// and any expired entries from m_pending.
void GestureDispatch::settle(GestureRecognizer& recognizer) {
    if (isTerminal(recognizer.m_state) && recognizer.m_touches.empty()) {
        recognizer.resetToPossible();
        std::erase_if(m_pending, [&recognizer](const auto& weak) {
            const auto locked = weak.lock();
            return !locked || locked.get() == &recognizer;
        });
    }
}

void GestureDispatch::reevaluatePending() {
    // Iterates over a copy because commit and fail, which this calls, change m_pending and can
    // re-enter this method.
    for (const auto& weak : std::vector(m_pending)) {
        const auto waiter = weak.lock();
        if (!waiter || !waiter->m_pending || waiter->m_state != GestureState::Possible) {
            continue;
        }
        bool wait = false;
        bool lost = false;
        for (const auto& requiredWeak : waiter->m_requiredToFail) {
            const auto required = requiredWeak.lock();
            if (!required || !required->isEnabled()) {
                continue;
            }
            const GestureState state = required->state();
            if (isActive(state) || state == GestureState::Ended) {
                lost = true;
            } else if (state == GestureState::Possible &&
                       (!required->m_touches.empty() || required->isAwaitingFurtherTouches() ||
                        required->m_pending)) {
                wait = true;
            }
        }
        // A requirement that recognized makes the waiter fail. When no requirement is still
        // undecided, the waiter is removed from m_pending and committed with the target it stored.
        if (lost) {
            fail(*waiter);
        } else if (!wait) {
            const GestureState target = *waiter->m_pending;
            std::erase_if(m_pending,
                          [&waiter](const auto& entry) { return entry.lock() == waiter; });
            commit(*waiter, target);
        }
    }
}

void GestureDispatch::abandon(GestureRecognizer& recognizer, bool runActions) {
    const auto keep = keepAlive(recognizer);
    recognizer.cancelTimer();
    // Touches are cleared first so that the settle reached through finish, fail or the direct call
    // below can reset the recognizer.
    recognizer.m_touches.clear();
    if (isActive(recognizer.m_state)) {
        // Without actions, an active recognizer becomes Cancelled silently. With actions, its
        // targets see the cancel.
        if (runActions) {
            finish(recognizer, GestureState::Cancelled);
        } else {
            recognizer.m_state = GestureState::Cancelled;
            settle(recognizer);
        }
    } else if (recognizer.m_state == GestureState::Possible) {
        fail(recognizer);
    } else {
        settle(recognizer);
    }
    flushHeld();
}

} // namespace kit
