/*
 * Keeps a page count and a current page, and draws one dot per page with the current dot in its
 * own tint. The setters keep the count non-negative and the current page inside it, then ask for a
 * redraw. dotRects centres a row as wide as sizeForNumberOfPages in the bounds, and both drawing
 * and sizing rely on it. When a tap ends inside the control, the page moves one step toward the
 * half where the finger lifted, and ValueChanged is sent only if the page really changed.
 */
#include "platform/kit/PageControl.h"

#include "platform/gfx/Canvas.h"

#include <algorithm>

namespace kit {

std::shared_ptr<PageControl> PageControl::make(const gfx::Rect& frame) {
    return std::make_shared<PageControl>(frame);
}

PageControl::PageControl(const gfx::Rect& frame) : Control(frame) {
    setContentMode(ContentMode::Redraw);
}

void PageControl::setNumberOfPages(int pages) {
    m_pages = std::max(0, pages);
    // With 0 pages the range is [0, 0], so the current page becomes 0 rather than -1. For example,
    // with 5 pages and page 4 current, setNumberOfPages(3) clamps the current page to 2.
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
    // The width depends on the count, so layout has to ask for the size again.
    invalidateIntrinsicContentSize();
}

void PageControl::setCurrentPage(int page) {
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides) {
    m_hidesForSinglePage = hides;
    setNeedsDisplay();
}

gfx::Color PageControl::pageIndicatorTintColor() const {
    return m_pageColor.value_or(gfx::Color(1, 1, 1, 0.2));
}

void PageControl::setPageIndicatorTintColor(std::optional<gfx::Color> color) {
    m_pageColor = color;
    setNeedsDisplay();
}

gfx::Color PageControl::currentPageIndicatorTintColor() const {
    return m_currentColor.value_or(gfx::Color::white());
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<gfx::Color> color) {
    m_currentColor = color;
    setNeedsDisplay();
}

gfx::Size PageControl::sizeForNumberOfPages(int pages) {
    const int n = std::max(0, pages);
    // The width is the dots plus the gaps between them, with no gap after the last dot: 3 pages
    // are 3*7 + 2*9 = 39 points wide and 37 high.
    const double width = n > 0 ? n * kDotDiameter + (n - 1) * kDotSpacing : 0;
    return {width, kDefaultHeight};
}

std::vector<gfx::Rect> PageControl::dotRects() const {
    std::vector<gfx::Rect> rects;
    const gfx::Rect& b = bounds();
    const double width = sizeForNumberOfPages(m_pages).width;
    // The row is centred: with bounds 100 wide and 3 pages (39), the first dot starts at x = 50 -
    // 19.5 = 30.5. If the bounds are narrower than the row, the dots overhang them.
    double x = b.midX() - width / 2;
    const double y = b.midY() - kDotDiameter / 2;
    for (int i = 0; i < m_pages; ++i) {
        rects.emplace_back(x, y, kDotDiameter, kDotDiameter);
        x += kDotDiameter + kDotSpacing;
    }
    return rects;
}

gfx::Size PageControl::sizeThatFits(gfx::Size size) const {
    static_cast<void>(size);
    return sizeForNumberOfPages(m_pages);
}

gfx::Size PageControl::intrinsicContentSize() const {
    return sizeForNumberOfPages(m_pages);
}

void PageControl::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    static_cast<void>(rect);
    if (showsNothing()) {
        return;
    }
    const auto rects = dotRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        canvas.setFillColor(static_cast<int>(i) == m_current ? currentPageIndicatorTintColor()
                                                             : pageIndicatorTintColor());
        canvas.fillEllipse(rects[i]);
    }
}

void PageControl::endTracking(const Touch* touch, const Event* event) {
    static_cast<void>(event);
    if (!touch || !isTouchInside() || showsNothing() || m_pages == 0) {
        return;
    }
    const double x = touch->locationInView(this).x;
    // This steps one page from the current one rather than jumping to the tapped dot. A count of 0
    // is ruled out above, because the clamp's upper bound would then be -1. At the first or last
    // page the clamp returns the same page, so no event is sent.
    const int page = std::clamp(m_current + (x < bounds().midX() ? -1 : 1), 0, m_pages - 1);
    if (page != m_current) {
        m_current = page;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEvents::ValueChanged);
    }
}

} // namespace kit
