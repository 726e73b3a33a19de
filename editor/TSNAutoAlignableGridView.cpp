/*
 * Acts as the delegate of auto-alignable views and draws snap guides. An x snap adds a
 * 1-point-wide line at that x spanning the overlay's height, stored in m_horizontalLine. A y snap
 * adds a 1-point-high line spanning the width, stored in m_verticalLine. Each line stays until its
 * matching end call or clean removes it, so repeated snap calls during a drag show at most one
 * line per axis.
 */
#include "editor/TSNAutoAlignableGridView.h"

#include "editor/UIView+TSNAnimations.h"
#include "ui/UIColor+TSNColors.h"

std::shared_ptr<TSNAutoAlignableGridView> TSNAutoAlignableGridView::make() {
    return std::make_shared<TSNAutoAlignableGridView>();
}

TSNAutoAlignableGridView::TSNAutoAlignableGridView() = default;

void TSNAutoAlignableGridView::presentInView(kit::View& view) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    // With interaction off, touches are not taken by the overlay.
    setUserInteractionEnabled(false);
    // Pinned to the four edges: it fills the view and follows its size.
    setFrame(view.bounds());
    setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    view.addSubview(sharedView());
}

std::shared_ptr<kit::View> TSNAutoAlignableGridView::anchorAxisLine() {
    auto line = kit::View::make();
    line->setBackgroundColor(tsn_defaultTintColor());
    return line;
}

void TSNAutoAlignableGridView::viewDidAutoAlignedToXAxis(TSNAutoAlignableView& view, double x) {
    static_cast<void>(view);
    // While a line is shown, a snap to a different x in the same drag returns here. The old line
    // keeps its position until an end call removes it.
    if (m_horizontalLine) {
        return;
    }
    auto line = anchorAxisLine();
    tsn_fadeIn(*line);
    line->setFrame(gfx::Rect(x, 0, 1, bounds().size.height));
    line->setAutoresizingMask(kit::Autoresizing::FlexibleHeight);
    // Index 0 places the guide beneath the overlay's other subviews.
    insertSubview(line, 0);
    m_horizontalLine = line;
}

void TSNAutoAlignableGridView::viewDidAutoAlignedToYAxis(TSNAutoAlignableView& view, double y) {
    static_cast<void>(view);
    if (m_verticalLine) {
        return;
    }
    auto line = anchorAxisLine();
    tsn_fadeIn(*line);
    line->setFrame(gfx::Rect(0, y, bounds().size.width, 1));
    line->setAutoresizingMask(kit::Autoresizing::FlexibleWidth);
    insertSubview(line, 0);
    m_verticalLine = line;
}

void TSNAutoAlignableGridView::viewDidEndAutoAlignToYAxis(TSNAutoAlignableView& view) {
    static_cast<void>(view);
    removeVerticalLine();
}

void TSNAutoAlignableGridView::viewDidEndAutoAlignToXAxis(TSNAutoAlignableView& view) {
    static_cast<void>(view);
    removeHorizontalLine();
}

void TSNAutoAlignableGridView::clean() {
    removeVerticalLine();
    removeHorizontalLine();
}

void TSNAutoAlignableGridView::removeVerticalLine() {
    // std::exchange clears the member before removal, so a second call finds null and does
    // nothing.
    if (const auto line = std::exchange(m_verticalLine, nullptr)) {
        line->removeFromSuperview();
    }
}

void TSNAutoAlignableGridView::removeHorizontalLine() {
    if (const auto line = std::exchange(m_horizontalLine, nullptr)) {
        line->removeFromSuperview();
    }
}
