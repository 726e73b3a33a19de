#pragma once

// The data sources of the two preset grids: colours (plain cells coloured by their background,
// no picture at all) and patterns (pattern cells with their previews).

#include "adjustments/presets/TSNImagePattern.h"
#include "adjustments/presets/TSNImagePresetColor.h"

#include "platform/kit/CollectionView.h"

#include <memory>
#include <vector>

class TSNImagePresetDatasource {
public:
    using Items = std::vector<std::shared_ptr<TSNImagePresetItem>>;

    virtual ~TSNImagePresetDatasource() = default;

    virtual void setupWithItems(Items items) { m_items = std::move(items); }
    const Items& items() const { return m_items; }
    /// The item at the path's row (the section is ignored); null out of range.
    std::shared_ptr<TSNImagePresetItem> itemAtIndexPath(const kit::IndexPath& indexPath) const;

protected:
    Items m_items;
};

class TSNImagePresetColorDatasource : public TSNImagePresetDatasource,
                                      public kit::CollectionViewDataSource {
public:
    static constexpr const char* kCellIdentifier = "UICollectionViewCell";

    int collectionViewNumberOfItemsInSection(kit::CollectionView& collectionView,
                                             int section) override;
    std::shared_ptr<kit::CollectionViewCell>
    collectionViewCellForItemAtIndexPath(kit::CollectionView& collectionView,
                                         const kit::IndexPath& indexPath) override;
};

class TSNImagePresetPatternDatasource : public TSNImagePresetDatasource,
                                        public kit::CollectionViewDataSource {
public:
    int collectionViewNumberOfItemsInSection(kit::CollectionView& collectionView,
                                             int section) override;
    std::shared_ptr<kit::CollectionViewCell>
    collectionViewCellForItemAtIndexPath(kit::CollectionView& collectionView,
                                         const kit::IndexPath& indexPath) override;
};
