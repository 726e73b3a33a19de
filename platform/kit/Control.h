#pragma once

// The base of views that turn touches into actions (the stand-in for UIControl): target/action
// for control events, the enabled / selected / highlighted states and touch tracking.
//
// Tracking follows one finger, the first that lands on the control, through the ordinary
// Responder touch handlers (so gesture recognizers on the control or its ancestors see the
// touch first and may cancel it, as for any view):
// - down: highlighted, beginTracking, then TouchDown (TouchDownRepeat as well for a second tap);
// - move: the finger is "inside" while it lies within the bounds grown by kTrackingSlop on each
//   side (pointInsideForTracking, overridable); highlighted follows it; TouchDragInside or
//   TouchDragOutside each move, TouchDragEnter / TouchDragExit when it crosses; continueTracking
//   while tracking (false stops tracking; the events still follow the finger);
// - up: not highlighted, endTracking, then TouchUpInside or TouchUpOutside;
// - cancel (a recognizer took the touch, the control was disabled or left its window): not
//   highlighted, cancelTracking, then TouchCancel.
// A disabled control is skipped by hit testing: touches on it reach what lies behind, as if
// it were not there.
//
// Actions run in the order they were added; a list changed by an action takes effect for the
// next event. Actions added with a target run only while the target exists (the control keeps
// it weakly). The control keeps itself alive while it sends actions.

#include "platform/kit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

enum class ControlEvents : std::uint32_t {
    None = 0,
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    AllTouchEvents = 0x0FFFu,
    AllEvents = 0xFFFFFFFFu,
};

constexpr ControlEvents operator|(ControlEvents a, ControlEvents b) {
    return static_cast<ControlEvents>(static_cast<std::uint32_t>(a) |
                                      static_cast<std::uint32_t>(b));
}
constexpr ControlEvents operator&(ControlEvents a, ControlEvents b) {
    return static_cast<ControlEvents>(static_cast<std::uint32_t>(a) &
                                      static_cast<std::uint32_t>(b));
}
/// True when the two masks share an event.
constexpr bool intersects(ControlEvents a, ControlEvents b) {
    return (a & b) != ControlEvents::None;
}

/// Flags combined into the control's state; Normal is the absence of the others.
enum class ControlState : std::uint32_t {
    Normal = 0,
    Highlighted = 1u << 0,
    Disabled = 1u << 1,
    Selected = 1u << 2,
};

constexpr ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ControlState operator&(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool hasFlag(ControlState state, ControlState flag) {
    return (state & flag) != ControlState::Normal;
}

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    /// How far outside its bounds a finger still counts as inside while tracking.
    static constexpr double kTrackingSlop = 70;

    /// Called with the control and the single event being sent.
    using Action = std::function<void(Control& sender, ControlEvents event)>;
    using ActionId = std::uint64_t;

    explicit Control(const gfx::Rect& frame = {});
    ~Control() override;

    // --- Target / action -------------------------------------------------------------------
    /// Runs `action` for each of `events`; the id removes it again.
    ActionId addAction(ControlEvents events, Action action);
    /// Runs `action` with the target while the target exists (it is kept weakly).
    template <typename Target>
    ActionId addTarget(const std::shared_ptr<Target>& target, ControlEvents events,
                       std::function<void(Target&, Control&, ControlEvents)> action) {
        std::weak_ptr<Target> weak = target;
        return addEntry(events, true, std::weak_ptr<const void>(target),
                        [weak, action = std::move(action)](Control& sender, ControlEvents event) {
                            if (const auto strong = weak.lock()) {
                                action(*strong, sender, event);
                            }
                        });
    }
    void removeAction(ActionId id);
    /// Removes every action for any of `events` from those events (an action kept for other
    /// events stays for them).
    void removeActions(ControlEvents events);
    /// The events some live action listens to.
    ControlEvents allControlEvents() const;
    /// Runs the actions of each event in `events` (in the order of the flags, lowest first).
    void sendActionsForControlEvents(ControlEvents events);

    // --- State -----------------------------------------------------------------------------
    bool isEnabled() const { return m_enabled; }
    /// Disabling cancels a touch being tracked.
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    ControlState state() const;

    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_horizontalAlignment; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
    ContentVerticalAlignment contentVerticalAlignment() const { return m_verticalAlignment; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment);

    /// True between a touch-down that beginTracking accepted and the end of that touch.
    bool isTracking() const { return m_tracking; }
    /// Whether the tracked finger is inside (with the slop) right now.
    bool isTouchInside() const { return m_touchInside; }
    /// When the user did what the actions being sent answer: while the control handles a touch
    /// event, that event's input time (the window system's time where it gives one), so that a
    /// burst of queued touches is judged by when they were made; otherwise (actions sent by
    /// code) the clock's time now.
    double actionTime() const;

    // --- Tracking hooks ----------------------------------------------------------------------
    /// The finger went down; false: no continue/endTracking for this touch.
    virtual bool beginTracking(const Touch& touch, const Event& event);
    /// The finger moved; false stops tracking.
    virtual bool continueTracking(const Touch& touch, const Event& event);
    virtual void endTracking(const Touch* touch, const Event* event);
    virtual void cancelTracking(const Event* event);
    /// Whether a tracked finger at `point` (bounds space) counts as inside.
    virtual bool pointInsideForTracking(gfx::Point point) const;

    // --- Responder / view --------------------------------------------------------------------
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;
    void didMoveToWindow() override;
    void willMoveToSuperview(View* newSuperview) override;
    void layoutSubviews() override;
    /// An enabled control that claims single taps (claimsSingleTap) makes an ancestor's
    /// one-finger single-tap recognizer yield to it, so a button inside a tappable view still
    /// gets its tap.
    bool claimsGestureFromAncestor(const GestureRecognizer& recognizer) const override;

protected:
    /// Whether a single tap is this control's own gesture (false for plain controls).
    virtual bool claimsSingleTap() const { return false; }
    /// Adds a subview the control is made of. A constructor cannot add subviews (the control
    /// is not yet owned by a shared pointer), so parts added there are attached, in order, at
    /// the first chance: attachParts(), called by the control before layout, hit testing and
    /// moving to a superview, and by subclasses from their setters.
    void addPart(const std::shared_ptr<View>& part);
    void attachParts();

    /// Told after enabled, selected or highlighted changed (the default does nothing).
    virtual void stateDidChange() {}
    /// Told after a content alignment changed; the default asks for layout.
    virtual void contentAlignmentDidChange() { setNeedsLayout(); }

private:
    struct Entry {
        ActionId id = 0;
        ControlEvents events = ControlEvents::None;
        bool hasTarget = false;
        std::weak_ptr<const void> target;
        std::shared_ptr<Action> action;
    };

    ActionId addEntry(ControlEvents events, bool hasTarget, std::weak_ptr<const void> target,
                      Action action);
    bool entryIsLive(const Entry& entry) const;
    /// Ends tracking as a cancel (no TouchCancel when `sendEvent` is false).
    void abortTracking(const Event* event, bool sendEvent);
    std::shared_ptr<Touch> trackedTouch(const TouchSet& touches) const;
    /// Sets the time actionTime() answers while a touch event is handled.
    class TouchTimeScope;

    std::vector<Entry> m_entries;
    std::vector<std::shared_ptr<View>> m_pendingParts;
    ActionId m_nextId = 1;

    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    ContentHorizontalAlignment m_horizontalAlignment = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment m_verticalAlignment = ContentVerticalAlignment::Center;

    /// The finger being followed (between its down and its end), tracked or not.
    std::weak_ptr<Touch> m_touch;
    bool m_hasTouch = false;
    bool m_tracking = false;
    bool m_touchInside = false;
    /// The input time of the touch event being handled, if any.
    std::optional<double> m_touchTime;
};

} // namespace kit
