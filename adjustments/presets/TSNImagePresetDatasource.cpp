/*
 * Backs the two preset grids. The base class holds the item list and checks rows against its
 * bounds. Each subclass answers the collection view with the list's count and with a dequeued cell
 * filled from the item at that row.
 */
#include "adjustments/presets/TSNImagePresetDatasource.h"

#include "adjustments/presets/TSNPatternImageCollectionViewCell.h"

std::shared_ptr<TSNImagePresetItem> TSNImagePresetDatasource::itemAtIndexPath(
    const kit::IndexPath& indexPath) const {
    // Negative rows are rejected before the cast to size_t, which would otherwise turn them into
    // huge indices.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_items.size()) {
        return nullptr;
    }
    return m_items[static_cast<std::size_t>(indexPath.row)];
}

int TSNImagePresetColorDatasource::collectionViewNumberOfItemsInSection(kit::CollectionView&, int) {
    return static_cast<int>(m_items.size());
}

std::shared_ptr<kit::CollectionViewCell>
TSNImagePresetColorDatasource::collectionViewCellForItemAtIndexPath(
    kit::CollectionView& collectionView, const kit::IndexPath& indexPath) {
    auto cell = collectionView.dequeueReusableCell(kCellIdentifier, indexPath);
    // Only a colour item sets the background; for any other item, or for a row out of range, the
    // dequeued cell is returned as it came.
    if (auto preset = std::dynamic_pointer_cast<TSNImagePresetColor>(itemAtIndexPath(indexPath))) {
        cell->contentView()->setBackgroundColor(preset->color());
    }
    return cell;
}

int TSNImagePresetPatternDatasource::collectionViewNumberOfItemsInSection(kit::CollectionView&,
                                                                         int) {
    return static_cast<int>(m_items.size());
}

std::shared_ptr<kit::CollectionViewCell>
TSNImagePresetPatternDatasource::collectionViewCellForItemAtIndexPath(
    kit::CollectionView& collectionView, const kit::IndexPath& indexPath) {
    auto cell = collectionView.dequeueReusableCell(
        TSNPatternImageCollectionViewCell::kReuseIdentifier, indexPath);
    if (auto patternCell = std::dynamic_pointer_cast<TSNPatternImageCollectionViewCell>(cell)) {
        // setupWithItem receives null when the row is out of range or holds something other than a
        // pattern.
        patternCell->setupWithItem(
            std::dynamic_pointer_cast<TSNImagePattern>(itemAtIndexPath(indexPath)));
    }
    return cell;
}
