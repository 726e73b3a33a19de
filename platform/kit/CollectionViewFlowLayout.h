#pragma once

// A line-by-line layout (the stand-in for a UICollectionViewFlowLayout). Vertically scrolling:
// each section starts on a new line after its top inset; items fill a line from the left while
// they fit between the section's left and right insets with at least the interitem spacing;
// the next line starts minimumLineSpacing below the tallest item of the line (items are
// centred on their line). Full lines spread their items so that the first touches the left
// inset and the last the right one; a section's last line keeps the minimum spacing. The
// horizontal direction is the same with the axes swapped (columns from top to bottom, sections
// from left to right).
//
// Sizes, insets and spacings come from the layout's properties or, per item and per section,
// from a collection view delegate that is a CollectionViewDelegateFlowLayout.

#include "platform/kit/CollectionViewLayout.h"

#include <map>

namespace kit {

enum class CollectionViewScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    CollectionViewScrollDirection scrollDirection() const { return m_direction; }
    void setScrollDirection(CollectionViewScrollDirection direction);
    gfx::Size itemSize() const { return m_itemSize; }
    void setItemSize(gfx::Size size);
    double minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(double spacing);
    const gfx::EdgeInsets& sectionInset() const { return m_sectionInset; }
    void setSectionInset(const gfx::EdgeInsets& inset);

    void prepareLayout() override;
    gfx::Size collectionViewContentSize() const override { return m_contentSize; }
    std::vector<CollectionViewLayoutAttributes>
    layoutAttributesForElementsInRect(const gfx::Rect& rect) const override;
    std::optional<CollectionViewLayoutAttributes>
    layoutAttributesForItem(const IndexPath& indexPath) const override;

private:
    CollectionViewScrollDirection m_direction = CollectionViewScrollDirection::Vertical;
    gfx::Size m_itemSize{50, 50};
    double m_lineSpacing = 10;
    double m_interitemSpacing = 10;
    gfx::EdgeInsets m_sectionInset;

    gfx::Size m_contentSize;
    std::map<IndexPath, gfx::Rect> m_frames;
};

} // namespace kit
