#pragma once

// Where the items of a collection view go (the stand-in for a UICollectionViewLayout): the
// collection view asks its layout to prepare after a reload, a size change or an
// invalidation, then asks for the content size and the attributes of the items in a rectangle.

#include "platform/gfx/Geometry.h"
#include "platform/kit/IndexPath.h"

#include <memory>
#include <optional>
#include <vector>

namespace kit {

class CollectionView;

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    gfx::Rect frame;
    double alpha = 1;
    bool hidden = false;

    friend bool operator==(const CollectionViewLayoutAttributes&,
                           const CollectionViewLayoutAttributes&) = default;
};

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    /// The collection view using the layout (null when none).
    CollectionView* collectionView() const { return m_collectionView; }

    /// Computes the layout from the collection view's current data and size.
    virtual void prepareLayout() = 0;
    virtual gfx::Size collectionViewContentSize() const = 0;
    virtual std::vector<CollectionViewLayoutAttributes>
    layoutAttributesForElementsInRect(const gfx::Rect& rect) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes>
    layoutAttributesForItem(const IndexPath& indexPath) const = 0;

    /// Makes the collection view prepare the layout again before its next layout pass.
    void invalidateLayout();
    bool isValid() const { return m_valid; }

private:
    friend class CollectionView;

    CollectionView* m_collectionView = nullptr;
    bool m_valid = false;
};

} // namespace kit
