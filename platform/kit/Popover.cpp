/*
 * Shows a view controller's view inside a white bubble with an arrow pointing at a source view.
 * The bubble sits on a transparent catcher that covers the window as an overlay. present builds
 * the catcher and bubble, places them with the static place, and fades the catcher in. Each layout
 * pass of the catcher places the bubble again, and a touch on the catcher outside the bubble
 * dismisses the popover. dismiss fades out and then finishDismiss takes the views down.
 * m_keepAlive holds the popover from present until finishDismiss. The didDismiss handler runs only
 * for outside dismissals, while a completion runs in every case.
 */
#include "platform/kit/Popover.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <array>

namespace kit {

namespace {

constexpr std::string_view kPopoverLog = "kit.popover";

double clampTo(double value, double low, double high) {
    // If the range is inverted, the low bound wins. For example, a bubble narrower than twice the
    // arrow inset gets its tip at x + inset.
    return high < low ? low : std::clamp(value, low, high);
}

} // namespace

/// Covers the window under the bubble: a touch that lands on it (outside the bubble) dismisses
/// the popover and goes no further.
class Popover::CatcherView : public View {
public:
    explicit CatcherView(std::weak_ptr<Popover> popover) : m_popover(std::move(popover)) {
        setBackgroundColor(gfx::Color::clear());
        setOpaque(false);
        setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    }

    // A touch whose view is the bubble or the content does not dismiss the popover; only a touch
    // on the catcher itself does.
    void touchesBegan(const TouchSet& touches, const Event&) override {
        for (const auto& touch : touches) {
            if (touch->view().get() == this) {
                if (const auto popover = m_popover.lock()) {
                    popover->dismissFromOutside();
                }
                return;
            }
        }
    }
    // These overrides are empty, so the rest of a touch sequence does nothing here.
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

    // The catcher resizes with the window through its flexible mask, so every layout pass places
    // the bubble again for the new bounds.
    void layoutSubviews() override {
        View::layoutSubviews();
        if (const auto popover = m_popover.lock()) {
            popover->layout();
        }
    }

private:
    std::weak_ptr<Popover> m_popover;
};

/// The white bubble: a rounded rectangle around the content with the arrow on one side.
class Popover::BubbleView : public View {
public:
    BubbleView() {
        setOpaque(false);
        setContentMode(ContentMode::Redraw);
        m_container = View::make();
        m_container->layer()->setCornerRadius(kCornerRadius);
        m_container->setClipsToBounds(true);
        m_container->setBackgroundColor(gfx::Color::white());
    }

    /// Adds the container (once the bubble is owned by a shared pointer).
    void attach() { addSubview(m_container); }

    const std::shared_ptr<View>& container() const { return m_container; }

    /// Places the bubble for `placement` (window coordinates).
    void place(const PopoverPlacement& placement) {
        // An Up arrow points up at a source above the bubble, so its rectangle starts at the tip's
        // y and reaches kArrowHeight down to the content.
        m_placement = placement;
        const gfx::Rect content = placement.contentFrame;
        gfx::Rect arrow;
        const gfx::Point tip = placement.arrowTip;
        switch (placement.direction) {
        case PopoverArrowDirection::Up:
            arrow = {tip.x - kArrowWidth / 2, tip.y, kArrowWidth, kArrowHeight};
            break;
        case PopoverArrowDirection::Down:
            arrow = {tip.x - kArrowWidth / 2, tip.y - kArrowHeight, kArrowWidth, kArrowHeight};
            break;
        case PopoverArrowDirection::Left:
            arrow = {tip.x, tip.y - kArrowWidth / 2, kArrowHeight, kArrowWidth};
            break;
        default:
            arrow = {tip.x - kArrowHeight, tip.y - kArrowWidth / 2, kArrowHeight, kArrowWidth};
            break;
        }
        // The frame is the union of the content rectangle and the arrow, both given in the
        // catcher's coordinates.
        const gfx::Rect frame = content.unionWith(arrow);
        setFrame(frame);
        // The container's frame is in the bubble's own coordinates, so the content rectangle is
        // shifted by the bubble's origin.
        m_container->setFrame(content.offsetBy(-frame.minX(), -frame.minY()));
        setNeedsDisplay();
    }

    // Only the arrow triangle is painted here. The rounded body is the container's white
    // background, clipped to its corner radius.
    void drawRect(gfx::Canvas& canvas, const gfx::Rect&) override {
        const gfx::Point origin = frame().origin;
        const gfx::Point tip(m_placement.arrowTip.x - origin.x, m_placement.arrowTip.y - origin.y);
        const double h = kArrowHeight;
        const double w = kArrowWidth / 2;
        canvas.setFillColor(gfx::Color::white());
        canvas.beginPath();
        canvas.moveTo(tip);
        switch (m_placement.direction) {
        case PopoverArrowDirection::Up:
            canvas.lineTo({tip.x + w, tip.y + h});
            canvas.lineTo({tip.x - w, tip.y + h});
            break;
        case PopoverArrowDirection::Down:
            canvas.lineTo({tip.x + w, tip.y - h});
            canvas.lineTo({tip.x - w, tip.y - h});
            break;
        case PopoverArrowDirection::Left:
            canvas.lineTo({tip.x + h, tip.y - w});
            canvas.lineTo({tip.x + h, tip.y + w});
            break;
        default:
            canvas.lineTo({tip.x - h, tip.y - w});
            canvas.lineTo({tip.x - h, tip.y + w});
            break;
        }
        canvas.closePath();
        canvas.fillPath();
    }

private:
    std::shared_ptr<View> m_container;
    PopoverPlacement m_placement;
};

std::shared_ptr<Popover> Popover::make(std::shared_ptr<ViewController> content) {
    return std::make_shared<Popover>(std::move(content));
}

Popover::Popover(std::shared_ptr<ViewController> content) : m_content(std::move(content)) {}

Popover::~Popover() = default;

void Popover::setPreferredContentSize(gfx::Size size) {
    // Negative sizes become 0. While the popover is shown, the catcher's next layout pass places
    // the bubble for the new size.
    m_preferredSize = {std::max(0.0, size.width), std::max(0.0, size.height)};
    if (m_presented && m_catcher) {
        m_catcher->setNeedsLayout();
    }
}

std::shared_ptr<View> Popover::bubbleView() const {
    return m_presented ? m_bubble : nullptr;
}

PopoverPlacement Popover::place(const gfx::Rect& source, gfx::Size contentSize,
                                const gfx::Rect& windowBounds, PopoverArrowDirection permitted) {
    // Unknown is treated as Any direction.
    if (permitted == PopoverArrowDirection::Unknown) {
        permitted = PopoverArrowDirection::Any;
    }
    gfx::Rect room = windowBounds.insetBy(kScreenMargin, kScreenMargin);
    // When the margins leave no room, because the window is smaller than twice the margin, the
    // whole window is used.
    if (room.isNull()) {
        room = windowBounds;
    }
    struct Candidate {
        PopoverArrowDirection direction;
        bool vertical;
        double space; // along the arrow's axis, arrow included
    };
    // Each side's space runs from the source's facing edge to the room's edge. For Up, for
    // example, it runs from the source's bottom to the room's bottom, since the bubble sits below.
    const std::array<Candidate, 4> candidates{{
        {PopoverArrowDirection::Up, true, room.maxY() - source.maxY()},
        {PopoverArrowDirection::Down, true, source.minY() - room.minY()},
        {PopoverArrowDirection::Left, false, room.maxX() - source.maxX()},
        {PopoverArrowDirection::Right, false, source.minX() - room.minX()},
    }};
    auto fits = [&](const Candidate& c) {
        return c.space >= (c.vertical ? contentSize.height : contentSize.width) + kArrowHeight;
    };
    auto fittedArea = [&](const Candidate& c) {
        const double along = std::max(0.0, c.space - kArrowHeight);
        return c.vertical
                   ? std::min(contentSize.height, along) * std::min(contentSize.width, room.width())
                   : std::min(contentSize.width, along) *
                         std::min(contentSize.height, room.height());
    };
    const Candidate* chosen = nullptr;
    // Vertical sides are tried first. Among the permitted sides that fit the whole content plus
    // the arrow, the one with the most space wins. Horizontal sides are tried only when no
    // vertical side fits.
    for (const bool vertical : {true, false}) {
        for (const auto& c : candidates) {
            if (c.vertical == vertical && permits(permitted, c.direction) && fits(c) &&
                (!chosen || c.space > chosen->space)) {
                chosen = &c;
            }
        }
        if (chosen) {
            break;
        }
    }
    // When nothing fits whole, the permitted side that shows the largest area after shrinking the
    // content to its space is chosen. On a tie the earlier candidate stays, in the order Up, Down,
    // Left, Right.
    if (!chosen) {
        for (const auto& c : candidates) {
            if (permits(permitted, c.direction) &&
                (!chosen || fittedArea(c) > fittedArea(*chosen))) {
                chosen = &c;
            }
        }
    }
    PopoverPlacement placement;
    if (!chosen) {
        // If no direction is permitted, the default placement is returned.
        return placement;
    }
    // The retry with Any cannot recurse again, because this condition excludes Any.
    if (fittedArea(*chosen) <= 0 && permitted != PopoverArrowDirection::Any) {
        // No room at all on the permitted sides: a bubble there would show nothing.
        return place(source, contentSize, windowBounds, PopoverArrowDirection::Any);
    }
    placement.direction = chosen->direction;
    const double along = std::max(0.0, chosen->space - kArrowHeight);
    // The arrow tip keeps this far from the content's ends so that it meets the straight edge and
    // not a rounded corner.
    const double inset = kCornerRadius + kArrowWidth / 2;
    if (chosen->vertical) {
        const double w = std::min(contentSize.width, room.width());
        const double h = std::min(contentSize.height, along);
        // The bubble is centred on the source and then pushed into the room: with a source midX of
        // 20, w 200 and the room starting at 10, x becomes 10.
        const double x = clampTo(source.midX() - w / 2, room.minX(), room.maxX() - w);
        const bool below = chosen->direction == PopoverArrowDirection::Up;
        const double y = below ? source.maxY() + kArrowHeight : source.minY() - kArrowHeight - h;
        placement.contentFrame = {x, y, w, h};
        placement.arrowTip = {clampTo(source.midX(), x + inset, x + w - inset),
                              below ? source.maxY() : source.minY()};
    } else {
        const double w = std::min(contentSize.width, along);
        const double h = std::min(contentSize.height, room.height());
        const double y = clampTo(source.midY() - h / 2, room.minY(), room.maxY() - h);
        const bool right = chosen->direction == PopoverArrowDirection::Left;
        const double x = right ? source.maxX() + kArrowHeight : source.minX() - kArrowHeight - w;
        placement.contentFrame = {x, y, w, h};
        placement.arrowTip = {right ? source.maxX() : source.minX(),
                              clampTo(source.midY(), y + inset, y + h - inset)};
    }
    return placement;
}

void Popover::present(bool animated) {
    TSN_ASSERT_MAIN_THREAD();
    if (m_presented || !m_content) {
        return;
    }
    const auto source = m_sourceView.lock();
    const auto window = source ? source->window() : nullptr;
    if (!window) {
        base::Log::warning(kPopoverLog, "refused a popover whose source view is in no window");
        return;
    }
    // m_keepAlive holds the popover while it is presented, so callers may drop their pointer;
    // finishDismiss releases it.
    m_presented = true;
    m_dismissing = false;
    m_keepAlive = shared_from_this();
    // The catcher holds the popover weakly, since the popover owns the catcher and a strong
    // pointer would form a cycle.
    m_catcher = std::make_shared<CatcherView>(weak_from_this());
    m_bubble = std::make_shared<BubbleView>();
    // attach needs the bubble to be owned by a shared pointer already, so it follows make_shared.
    m_bubble->attach();
    m_catcher->addSubview(m_bubble);
    const auto& contentView = m_content->view();
    contentView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Frames and alpha are set without animation, so the fade starts from alpha 0 and the frames
    // do not animate.
    ViewAnimation::performWithoutAnimation([&] {
        m_catcher->setFrame(window->bounds());
        // layout reads the catcher's bounds, so the catcher's frame has to be set first.
        layout();
        contentView->setFrame(m_bubble->container()->bounds());
        m_bubble->container()->addSubview(contentView);
        m_catcher->setAlpha(animated ? 0 : 1);
        window->addOverlayView(m_catcher);
    });
    if (animated) {
        ViewAnimation::animate(kFadeDuration, [catcher = m_catcher] { catcher->setAlpha(1); });
    }
}

void Popover::layout() {
    if (!m_presented || !m_catcher) {
        return;
    }
    const auto source = m_sourceView.lock();
    gfx::Rect sourceRect = m_sourceRect;
    // An empty source rectangle at the origin stands for the whole bounds of the source view.
    if (source && sourceRect.isEmpty() && sourceRect.origin == gfx::Point()) {
        sourceRect = source->bounds();
    }
    // The rectangle goes from the source's coordinates to the window's (nullptr), then into the
    // catcher's.
    const gfx::Rect inWindow =
        source ? m_catcher->convertRectFrom(source->convertRectTo(sourceRect, nullptr), nullptr)
               : sourceRect;
    m_placement = place(inWindow, m_preferredSize, m_catcher->bounds(), m_permitted);
    m_bubble->place(m_placement);
}

void Popover::dismissFromOutside() {
    if (!m_presented || m_dismissing) {
        return;
    }
    // The flag is set after dismiss() because dismiss() clears it. finishDismiss reads it later.
    dismiss(true);
    m_dismissedFromOutside = true;
}

void Popover::dismiss(bool animated, std::function<void()> completion) {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_presented || m_dismissing) {
        // When the popover is not presented or is already being dismissed, the completion still
        // runs, later on the main queue.
        if (completion) {
            base::DispatchQueue::main().async(std::move(completion));
        }
        return;
    }
    m_dismissing = true;
    m_dismissedFromOutside = false;
    const auto self = shared_from_this();
    const std::weak_ptr<Popover> weakSelf = self;
    auto finish = [weakSelf, completion = std::move(completion)](bool) {
        if (const auto popover = weakSelf.lock()) {
            popover->finishDismiss(completion);
        }
    };
    if (animated) {
        ViewAnimation::animate(
            kFadeDuration, [catcher = m_catcher] { catcher->setAlpha(0); }, std::move(finish));
    } else {
        // Even without animation, the teardown happens on a later turn of the main queue, so the
        // completion never runs inside dismiss().
        base::DispatchQueue::main().async([finish = std::move(finish)] { finish(true); });
    }
}

void Popover::finishDismiss(const std::function<void()>& completion) {
    // self keeps the popover alive to the end of this method, because resetting m_keepAlive below
    // may drop the last owner.
    const auto self = shared_from_this();
    if (m_catcher) {
        m_catcher->removeFromSuperview();
    }
    if (m_content && m_content->isViewLoaded()) {
        m_content->viewIfLoaded()->removeFromSuperview();
    }
    m_catcher.reset();
    m_bubble.reset();
    m_presented = false;
    m_dismissing = false;
    // The flag is read and cleared in one step, so a later dismiss() starts from false.
    const bool fromOutside = std::exchange(m_dismissedFromOutside, false);
    m_keepAlive.reset();
    if (fromOutside && m_didDismiss) {
        // A copy is called, so the handler may replace or clear m_didDismiss while it runs.
        const auto handler = m_didDismiss;
        handler();
    }
    if (completion) {
        completion();
    }
}

} // namespace kit
