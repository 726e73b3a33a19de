/*
 * Marks a layout stale and tells its attached collection view, when there is one.
 */
#include "platform/kit/CollectionViewLayout.h"

#include "platform/kit/CollectionView.h"

namespace kit {

void CollectionViewLayout::invalidateLayout() {
    m_valid = false;
    if (m_collectionView) {
        m_collectionView->layoutWasInvalidated();
    }
}

} // namespace kit
