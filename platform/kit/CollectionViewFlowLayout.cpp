/*
 * Places the items of a collection view in lines, section after section, and keeps each item's
 * frame in a map keyed by index path. prepareLayout rebuilds that map and the content size from
 * the view's bounds, its data and either the layout's properties or the delegate's per-section and
 * per-item answers. The two queries only read the map, so they return empty results until
 * prepareLayout has run. Every setter stores a sanitised value and invalidates the layout.
 */
#include "platform/kit/CollectionViewFlowLayout.h"

#include "platform/kit/CollectionView.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

/// Rounding slack when deciding whether one more item fits on a line: sizes computed as
/// (width - gaps) / columns must fit exactly.
constexpr double kFitSlack = 1e-6;

// NaN, infinities, negatives and zero all become 0, so no spacing or size can move items
// backwards.
double nonNegative(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

} // namespace

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
    m_direction = direction;
    invalidateLayout();
}

void CollectionViewFlowLayout::setItemSize(gfx::Size size) {
    m_itemSize = {nonNegative(size.width), nonNegative(size.height)};
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
    m_lineSpacing = nonNegative(spacing);
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
    m_interitemSpacing = nonNegative(spacing);
    invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const gfx::EdgeInsets& inset) {
    m_sectionInset = inset;
    invalidateLayout();
}

// The frames and the content size are cleared first, so a layout with no collection view reports
// nothing.
void CollectionViewFlowLayout::prepareLayout() {
    m_frames.clear();
    m_contentSize = {};
    CollectionView* view = collectionView();
    if (!view) {
        return;
    }
    // When the delegate is a CollectionViewDelegateFlowLayout, its answers replace every property,
    // including the item size, for each section and item.
    const auto delegate =
        std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(view->delegate());
    const bool vertical = m_direction == CollectionViewScrollDirection::Vertical;
    const gfx::Size bounds = view->bounds().size;
    // "Across" is the direction lines fill (x when scrolling vertically), "along" the one
    // lines follow each other in.
    const double extent = vertical ? bounds.width : bounds.height;
    double along = 0;
    for (int s = 0; s < view->numberOfSections(); ++s) {
        const gfx::EdgeInsets inset =
            delegate ? delegate->collectionViewLayoutInsetForSectionAtIndex(*view, *this, s)
                     : m_sectionInset;
        const double lineSpacing = nonNegative(
            delegate
                ? delegate->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*view, *this, s)
                : m_lineSpacing);
        const double itemSpacing = nonNegative(
            delegate ? delegate->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
                           *view, *this, s)
                     : m_interitemSpacing);
        const double start = vertical ? inset.left : inset.top;
        // The room across a line between the section's two insets, clamped at 0 when the insets
        // exceed the bounds.
        const double available =
            std::max(0.0, extent - start - (vertical ? inset.right : inset.bottom));
        // `along` carries over from the previous section, so sections stack one after another.
        along += vertical ? inset.top : inset.left;

        const int count = view->numberOfItemsInSection(s);
        std::vector<gfx::Size> sizes;
        sizes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const gfx::Size size =
                delegate
                    ? delegate->collectionViewLayoutSizeForItemAtIndexPath(*view, *this, {s, i})
                    : m_itemSize;
            // Delegate sizes are sanitised like the properties: a NaN or negative width becomes 0.
            sizes.push_back({nonNegative(size.width), nonNegative(size.height)});
        }
        const auto across = [vertical](gfx::Size size) {
            return vertical ? size.width : size.height;
        };
        const auto depth = [vertical](gfx::Size size) {
            return vertical ? size.height : size.width;
        };
        int first = 0;
        // Each line takes its first item even when that item is wider than `available`, so every
        // pass advances `first` and the loop ends.
        while (first < count) {
            // Fill one line.
            double used = across(sizes[static_cast<std::size_t>(first)]);
            int end = first + 1;
            while (end < count &&
                   used + itemSpacing + across(sizes[static_cast<std::size_t>(end)]) <=
                       available + kFitSlack) {
                used += itemSpacing + across(sizes[static_cast<std::size_t>(end)]);
                ++end;
            }
            const int items = end - first;
            // Only the section's last line keeps the minimum spacing; every other line is
            // justified.
            const bool lastLine = end >= count;
            double lineDepth = 0;
            double total = 0;
            for (int i = first; i < end; ++i) {
                lineDepth = std::max(lineDepth, depth(sizes[static_cast<std::size_t>(i)]));
                total += across(sizes[static_cast<std::size_t>(i)]);
            }
            // For example, with available 300, three items 80 wide and spacing 10, all three fit
            // (260 ≤ 300) and total is 240. The gap becomes max(10, 60 / 2) = 30, so the items
            // start at 0, 110 and 220 and the last one ends at 300. The max keeps an overfull
            // single-item line from getting a negative gap.
            const double gap = items > 1 && !lastLine
                                   ? std::max(itemSpacing, (available - total) / (items - 1))
                                   : itemSpacing;
            double position = start;
            for (int i = first; i < end; ++i) {
                const gfx::Size size = sizes[static_cast<std::size_t>(i)];
                // Items shorter than the line's tallest item are centred in its depth: a 20-high
                // item on a 40-deep line is offset by 10.
                const double offset = along + (lineDepth - depth(size)) / 2;
                m_frames[{s, i}] = vertical ? gfx::Rect(position, offset, size.width, size.height)
                                            : gfx::Rect(offset, position, size.width, size.height);
                position += across(size) + gap;
            }
            along += lineDepth;
            if (!lastLine) {
                // Line spacing goes only between lines, never after a section's last line.
                along += lineSpacing;
            }
            first = end;
        }
        along += vertical ? inset.bottom : inset.right;
    }
    // Across the scroll direction the content matches the bounds; along it, the content ends after
    // the last section's trailing inset.
    m_contentSize = vertical ? gfx::Size(bounds.width, along) : gfx::Size(along, bounds.height);
}

std::vector<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForElementsInRect(const gfx::Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> out;
    for (const auto& [path, frame] : m_frames) {
        // Items with a zero width or height are left out of rectangle queries, but
        // layoutAttributesForItem still returns them.
        if (frame.width() > 0 && frame.height() > 0 && frame.intersects(rect)) {
            out.push_back({path, frame});
        }
    }
    return out;
}

std::optional<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForItem(const IndexPath& indexPath) const {
    // Items not laid out by the last prepareLayout, including any beyond the current data, yield
    // no attributes.
    const auto found = m_frames.find(indexPath);
    if (found == m_frames.end()) {
        return std::nullopt;
    }
    return CollectionViewLayoutAttributes{indexPath, found->second};
}

} // namespace kit
