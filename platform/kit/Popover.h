#pragma once

// A content controller shown in a bubble with an arrow that points at a place on the screen
// (the stand-in for a popover presentation): the bubble floats over the window as an overlay,
// a touch anywhere outside it dismisses it, and the owner hears about that dismissal.
//
// The arrow direction names where the arrow points: Up means the arrow is on the bubble's top
// edge pointing up at the source, with the bubble below the source. Among the permitted
// directions the bubble goes where the content fits at its preferred size: above or below when
// either fits (the side with more room, below on a tie), else left or right (more room, right
// of the source on a tie); when nothing fits, where the most of it fits, shrunk to the room.
// When the permitted sides leave no room at all, the other sides are used.
// The bubble stays kScreenMargin inside the window.
//
// The popover keeps itself alive while shown. didDismiss runs after the bubble went away
// because of a touch outside it; dismiss() has its own completion.

#include "platform/gfx/Geometry.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>

namespace kit {

class ViewController;

enum class PopoverArrowDirection : unsigned {
    Unknown = 0,
    Up = 1u << 0,
    Down = 1u << 1,
    Left = 1u << 2,
    Right = 1u << 3,
    Any = 0xFu,
};

constexpr PopoverArrowDirection operator|(PopoverArrowDirection a, PopoverArrowDirection b) {
    return static_cast<PopoverArrowDirection>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool permits(PopoverArrowDirection mask, PopoverArrowDirection direction) {
    return (static_cast<unsigned>(mask) & static_cast<unsigned>(direction)) != 0;
}

/// Where a bubble goes: the arrow direction, the content's frame and the arrow's tip (window
/// coordinates).
struct PopoverPlacement {
    PopoverArrowDirection direction = PopoverArrowDirection::Unknown;
    gfx::Rect contentFrame;
    gfx::Point arrowTip;
};

class Popover : public std::enable_shared_from_this<Popover> {
public:
    static constexpr double kArrowHeight = 13;
    static constexpr double kArrowWidth = 26;
    static constexpr double kCornerRadius = 13;
    static constexpr double kScreenMargin = 10;
    static constexpr double kFadeDuration = 0.2;

    static std::shared_ptr<Popover> make(std::shared_ptr<ViewController> content);

    explicit Popover(std::shared_ptr<ViewController> content);
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    const std::shared_ptr<ViewController>& contentViewController() const { return m_content; }

    /// The source: a rectangle in the source view's bounds space (the view's bounds when empty).
    void setSourceView(const std::shared_ptr<View>& view) { m_sourceView = view; }
    void setSourceRect(const gfx::Rect& rect) { m_sourceRect = rect; }
    gfx::Rect sourceRect() const { return m_sourceRect; }
    void setPermittedArrowDirections(PopoverArrowDirection directions) { m_permitted = directions; }
    PopoverArrowDirection permittedArrowDirections() const { return m_permitted; }
    /// The content's size in the bubble (320 x 480 unless set).
    void setPreferredContentSize(gfx::Size size);
    gfx::Size preferredContentSize() const { return m_preferredSize; }
    void setDidDismiss(std::function<void()> handler) { m_didDismiss = std::move(handler); }

    /// Shows the bubble in the source view's window (refused with a log line when the source
    /// view is in none, or the popover is already shown).
    void present(bool animated = true);
    void dismiss(bool animated = true, std::function<void()> completion = {});
    bool isPresented() const { return m_presented; }
    /// The direction chosen at the last placement (Unknown before).
    PopoverArrowDirection arrowDirection() const { return m_placement.direction; }
    const PopoverPlacement& placement() const { return m_placement; }
    /// The bubble (arrow and content) while shown.
    std::shared_ptr<View> bubbleView() const;

    /// The placement rule of the header comment, for a source rectangle in a window's bounds.
    static PopoverPlacement place(const gfx::Rect& source, gfx::Size contentSize,
                                  const gfx::Rect& windowBounds, PopoverArrowDirection permitted);

private:
    class CatcherView;
    class BubbleView;
    friend class CatcherView;

    void layout();
    void dismissFromOutside();
    void finishDismiss(const std::function<void()>& completion);

    std::shared_ptr<ViewController> m_content;
    std::weak_ptr<View> m_sourceView;
    gfx::Rect m_sourceRect;
    PopoverArrowDirection m_permitted = PopoverArrowDirection::Any;
    gfx::Size m_preferredSize{320, 480};
    std::function<void()> m_didDismiss;

    bool m_presented = false;
    bool m_dismissing = false;
    bool m_dismissedFromOutside = false;
    PopoverPlacement m_placement;
    std::shared_ptr<CatcherView> m_catcher;
    std::shared_ptr<BubbleView> m_bubble;
    std::shared_ptr<Popover> m_keepAlive;
};

} // namespace kit
