#pragma once

// A row of dots, one per page, with the current page's dot lit (the stand-in for
// UIPageControl).
//
// A tap on the left half of the control goes one page back, on the right half one page
// forward (never past the first or last page); when the page changed, the control shows it
// and sends ValueChanged. Setting currentPage in code clamps it to the pages and sends
// nothing. With hidesForSinglePage, a control with one page (or none) draws nothing and
// ignores taps.

#include "platform/kit/Control.h"

#include <memory>
#include <optional>

namespace kit {

class PageControl : public Control {
public:
    static constexpr double kDotDiameter = 7;
    static constexpr double kDotSpacing = 9;
    static constexpr double kDefaultHeight = 37;

    static std::shared_ptr<PageControl> make(const gfx::Rect& frame = {});

    explicit PageControl(const gfx::Rect& frame = {});

    int numberOfPages() const { return m_pages; }
    /// Negative counts become 0; the current page is clamped to the new count.
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);
    /// Defaults: white at 20 % (other pages) and white (current page).
    gfx::Color pageIndicatorTintColor() const;
    void setPageIndicatorTintColor(std::optional<gfx::Color> color);
    gfx::Color currentPageIndicatorTintColor() const;
    void setCurrentPageIndicatorTintColor(std::optional<gfx::Color> color);

    /// The size the dots of `pages` pages need.
    static gfx::Size sizeForNumberOfPages(int pages);
    /// The dots' rectangles in the bounds, first page first.
    std::vector<gfx::Rect> dotRects() const;

    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;
    void endTracking(const Touch* touch, const Event* event) override;

protected:
    bool claimsSingleTap() const override { return true; }

private:
    bool showsNothing() const { return m_hidesForSinglePage && m_pages <= 1; }

    int m_pages = 0;
    int m_current = 0;
    bool m_hidesForSinglePage = false;
    std::optional<gfx::Color> m_pageColor;
    std::optional<gfx::Color> m_currentColor;
};

} // namespace kit
