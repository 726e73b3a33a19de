/*
 * A View that turns one tracked touch into control events and dispatches them to registered
 * actions, while keeping its enabled, selected and highlighted state. Each touch handler installs
 * a TouchTimeScope so that actions can read the event's time through actionTime(). The handlers
 * call the tracking hooks (begin, continue, end, cancel), which by default accept everything.
 * Hooks and actions may destroy the control or end the touch, so after every such call the
 * handlers check a weak self-reference and m_hasTouch. Parts added before the control has a shared
 * owner are queued and attached at a later layout, hit test or superview change.
 */
#include "platform/kit/Control.h"

#include "platform/base/Clock.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Window.h"

#include <algorithm>

namespace kit {

Control::Control(const gfx::Rect& frame) : View(frame) {
    // A control starts out non-opaque.
    setOpaque(false);
}

Control::~Control() = default;

class Control::TouchTimeScope {
public:
    // Sets the control's touch time for the duration of a handler. A timestamp of 0 or less falls
    // back to the current clock time.
    TouchTimeScope(Control& control, const Event& event)
        : m_control(control), m_alive(control.weak_from_this()), m_shared(!m_alive.expired()),
          m_previous(control.m_touchTime) {
        // Events without a window-system time happen when they are handled.
        control.m_touchTime = event.timestamp() > 0 ? event.timestamp() : base::Clock::currentTime();
    }
    ~TouchTimeScope() {
        // An action may have let go of the last owner of the control.
        if (!m_shared || !m_alive.expired()) {
            m_control.m_touchTime = m_previous;
        }
    }
    TouchTimeScope(const TouchTimeScope&) = delete;
    TouchTimeScope& operator=(const TouchTimeScope&) = delete;

private:
    Control& m_control;
    // Used only to detect whether the control was destroyed during the handler.
    std::weak_ptr<const void> m_alive;
    bool m_shared;
    // Restoring the previous value rather than clearing it makes nested handling give back the
    // outer event's time.
    std::optional<double> m_previous;
};

double Control::actionTime() const {
    // Returns the time of the touch event being handled, or the current time when no handler is
    // running.
    return m_touchTime ? *m_touchTime : base::Clock::currentTime();
}

// --- Target / action ---------------------------------------------------------------------

Control::ActionId Control::addAction(ControlEvents events, Action action) {
    return addEntry(events, false, {}, std::move(action));
}

Control::ActionId Control::addEntry(ControlEvents events, bool hasTarget,
                                    std::weak_ptr<const void> target, Action action) {
    // Returns id 0 for an empty action or empty events. Only a real registration consumes an id
    // from m_nextId.
    if (!action || events == ControlEvents::None) {
        return 0;
    }
    Entry entry;
    entry.id = m_nextId++;
    entry.events = events;
    entry.hasTarget = hasTarget;
    entry.target = std::move(target);
    // The action is wrapped in a shared_ptr so a dispatch snapshot keeps the callable alive even
    // if its entry is removed mid-dispatch.
    entry.action = std::make_shared<Action>(std::move(action));
    m_entries.push_back(std::move(entry));
    return m_entries.back().id;
}

bool Control::entryIsLive(const Entry& entry) const {
    // An entry without a target is always live. An entry with a target is live only while its weak
    // target has not expired.
    return !entry.hasTarget || !entry.target.expired();
}

void Control::removeAction(ActionId id) {
    std::erase_if(m_entries, [id](const Entry& entry) { return entry.id == id; });
}

void Control::removeActions(ControlEvents events) {
    for (Entry& entry : m_entries) {
        // Clears only the given bits from each entry's mask. For example, an entry for
        // TouchDown|TouchUpInside keeps firing on TouchUpInside after removeActions(TouchDown).
        entry.events = static_cast<ControlEvents>(static_cast<std::uint32_t>(entry.events) &
                                                  ~static_cast<std::uint32_t>(events));
    }
    // Entries with no events left are deleted.
    std::erase_if(m_entries,
                  [](const Entry& entry) { return entry.events == ControlEvents::None; });
}

ControlEvents Control::allControlEvents() const {
    ControlEvents all = ControlEvents::None;
    for (const Entry& entry : m_entries) {
        // Entries whose target has expired do not count.
        if (entryIsLive(entry)) {
            all = all | entry.events;
        }
    }
    return all;
}

void Control::sendActionsForControlEvents(ControlEvents events) {
    // Keep the control alive while user code runs (it may drop the last other reference).
    const auto self = weak_from_this().lock();
    // Entries whose target expired are purged before dispatch.
    std::erase_if(m_entries, [this](const Entry& entry) { return !entryIsLive(entry); });
    // Dispatches one event bit at a time, from the lowest bit upward; the loop ends when the shift
    // moves past the top bit. Within a bit, actions run in registration order.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        const auto event = static_cast<ControlEvents>(bit);
        if (!intersects(events, event)) {
            continue;
        }
        // A snapshot, so that actions may add or remove actions safely.
        // (A target that dies meanwhile is skipped by its action's own weak check.)
        std::vector<std::shared_ptr<Action>> due;
        for (const Entry& entry : m_entries) {
            if (intersects(entry.events, event) && entryIsLive(entry)) {
                due.push_back(entry.action);
            }
        }
        // Each action receives the single event bit being dispatched, not the whole mask.
        for (const auto& action : due) {
            (*action)(*this, event);
        }
    }
}

// --- State -------------------------------------------------------------------------------

void Control::setEnabled(bool enabled) {
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    // Disabling a control mid-touch aborts tracking and sends TouchCancel before stateDidChange.
    if (!enabled && m_hasTouch) {
        abortTracking(nullptr, true);
    }
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    // Each setter returns early when the value is unchanged, so stateDidChange fires only on real
    // changes.
    if (m_highlighted == highlighted) {
        return;
    }
    m_highlighted = highlighted;
    stateDidChange();
}

ControlState Control::state() const {
    // Combines the flags; a control with none of them set reports Normal.
    ControlState state = ControlState::Normal;
    if (m_highlighted) {
        state = state | ControlState::Highlighted;
    }
    if (!m_enabled) {
        state = state | ControlState::Disabled;
    }
    if (m_selected) {
        state = state | ControlState::Selected;
    }
    return state;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
    if (m_horizontalAlignment != alignment) {
        m_horizontalAlignment = alignment;
        contentAlignmentDidChange();
    }
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment) {
    if (m_verticalAlignment != alignment) {
        m_verticalAlignment = alignment;
        contentAlignmentDidChange();
    }
}

// --- Tracking ----------------------------------------------------------------------------

bool Control::beginTracking(const Touch& touch, const Event& event) {
    static_cast<void>(touch);
    static_cast<void>(event);
    // By default tracking is accepted, so continueTracking runs on each move.
    return true;
}

bool Control::continueTracking(const Touch& touch, const Event& event) {
    static_cast<void>(touch);
    static_cast<void>(event);
    return true;
}

void Control::endTracking(const Touch* touch, const Event* event) {
    static_cast<void>(touch);
    static_cast<void>(event);
}

void Control::cancelTracking(const Event* event) {
    static_cast<void>(event);
}

bool Control::pointInsideForTracking(gfx::Point point) const {
    const gfx::Rect& b = bounds();
    // Bounds are widened by kTrackingSlop on every side, edges included, so a finger that drifts
    // slightly outside still counts as inside.
    return point.x >= b.minX() - kTrackingSlop && point.x <= b.maxX() + kTrackingSlop &&
           point.y >= b.minY() - kTrackingSlop && point.y <= b.maxY() + kTrackingSlop;
}

std::shared_ptr<Touch> Control::trackedTouch(const TouchSet& touches) const {
    // Returns null when the tracked touch has expired or is not in this set, so touches the
    // control is not tracking are ignored.
    const auto current = m_touch.lock();
    if (!current) {
        return nullptr;
    }
    const auto it = std::find(touches.begin(), touches.end(), current);
    return it == touches.end() ? nullptr : current;
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    const TouchTimeScope touchTime(*this, event);
    // Only one touch is tracked at a time. A disabled control, or one already tracking, ignores
    // new touches.
    if (m_hasTouch || touches.empty() || !m_enabled) {
        return;
    }
    const auto self = weak_from_this();
    // Only the first touch in the set is tracked.
    const auto touch = touches.front();
    m_touch = touch;
    m_hasTouch = true;
    m_touchInside = true;
    // The highlight is shown before beginTracking, so the hook sees a highlighted control.
    setHighlighted(true);
    m_tracking = beginTracking(*touch, event);
    // If beginTracking destroyed the control or aborted the touch, no TouchDown is sent.
    if (self.expired() || !m_hasTouch) {
        return;
    }
    ControlEvents events = ControlEvents::TouchDown;
    // A repeated tap sends TouchDownRepeat in the same dispatch as TouchDown.
    if (touch->tapCount() > 1) {
        events = events | ControlEvents::TouchDownRepeat;
    }
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    const TouchTimeScope touchTime(*this, event);
    const auto touch = trackedTouch(touches);
    if (!touch || !m_hasTouch) {
        return;
    }
    const auto self = weak_from_this();
    const bool wasInside = m_touchInside;
    m_touchInside = pointInsideForTracking(touch->locationInView(this));
    setHighlighted(m_touchInside);
    // Once continueTracking returns false, it is not called again for the rest of this touch.
    if (m_tracking) {
        m_tracking = continueTracking(*touch, event);
        if (self.expired() || !m_hasTouch) {
            return;
        }
    }
    // Enter and Exit are sent only when the touch crosses the slop boundary. Every move then also
    // sends DragInside or DragOutside.
    if (m_touchInside != wasInside) {
        sendActionsForControlEvents(m_touchInside ? ControlEvents::TouchDragEnter
                                                  : ControlEvents::TouchDragExit);
        if (self.expired() || !m_hasTouch) {
            return;
        }
    }
    sendActionsForControlEvents(m_touchInside ? ControlEvents::TouchDragInside
                                              : ControlEvents::TouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    const TouchTimeScope touchTime(*this, event);
    const auto touch = trackedTouch(touches);
    if (!touch || !m_hasTouch) {
        return;
    }
    const auto self = weak_from_this();
    m_touchInside = pointInsideForTracking(touch->locationInView(this));
    const bool inside = m_touchInside;
    const bool wasTracking = m_tracking;
    // Tracking state is cleared before the hooks and actions run, so they see a control that is no
    // longer tracking and not highlighted.
    m_hasTouch = false;
    m_touch.reset();
    m_tracking = false;
    setHighlighted(false);
    if (wasTracking) {
        endTracking(touch.get(), &event);
        if (self.expired()) {
            return;
        }
    }
    // The inside flag was captured before any user code ran, so actions cannot change which up
    // event is sent.
    sendActionsForControlEvents(inside ? ControlEvents::TouchUpInside
                                       : ControlEvents::TouchUpOutside);
    // The flag is reset only if the actions left the control alive.
    if (!self.expired()) {
        m_touchInside = false;
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    const TouchTimeScope touchTime(*this, event);
    if (!trackedTouch(touches) || !m_hasTouch) {
        return;
    }
    abortTracking(&event, true);
}

void Control::abortTracking(const Event* event, bool sendEvent) {
    const auto self = weak_from_this();
    // cancelTracking runs only if the tracking hooks were still active; TouchCancel is sent
    // whenever sendEvent is true.
    const bool wasTracking = m_tracking;
    m_hasTouch = false;
    m_touch.reset();
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    if (wasTracking) {
        cancelTracking(event);
        if (self.expired()) {
            return;
        }
    }
    if (sendEvent) {
        sendActionsForControlEvents(ControlEvents::TouchCancel);
    }
}

void Control::addPart(const std::shared_ptr<View>& part) {
    m_pendingParts.push_back(part);
    attachParts();
}

void Control::attachParts() {
    // Parts stay queued while the control has no shared owner.
    if (m_pendingParts.empty() || weak_from_this().expired()) {
        return;
    }
    // The queue is moved to a local and cleared first, so parts queued while subviews are being
    // added wait for the next call instead of being lost.
    const auto parts = std::move(m_pendingParts);
    m_pendingParts.clear();
    for (const auto& part : parts) {
        addSubview(part);
    }
}

void Control::willMoveToSuperview(View* newSuperview) {
    // Superview changes, layout and hit tests are the points where queued parts get attached.
    View::willMoveToSuperview(newSuperview);
    attachParts();
}

void Control::layoutSubviews() {
    attachParts();
    View::layoutSubviews();
}

std::shared_ptr<View> Control::hitTest(gfx::Point point, const Event* event) {
    attachParts();
    // A disabled control hides itself and its subviews from hit testing.
    if (!m_enabled) {
        return nullptr;
    }
    return View::hitTest(point, event);
}

bool Control::claimsGestureFromAncestor(const GestureRecognizer& recognizer) const {
    // Claims a tap from an ancestor only for a single-tap, single-touch tap recognizer, and only
    // while the control is enabled and claimsSingleTap() holds.
    const auto* tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer);
    return m_enabled && claimsSingleTap() && tap && tap->numberOfTapsRequired() == 1 &&
           tap->numberOfTouchesRequired() == 1;
}

void Control::didMoveToWindow() {
    View::didMoveToWindow();
    // Leaving the window mid-touch aborts tracking and sends TouchCancel.
    if (!window() && m_hasTouch) {
        abortTracking(nullptr, true);
    }
}

} // namespace kit
