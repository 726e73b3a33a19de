#pragma once

// A cell of the pattern grid: the pattern's preview, filling the cell (aspect fill, clipped).
// The preview is made off the main thread; a cell reused in the meantime never shows the old
// pattern's preview.

#include "adjustments/presets/TSNImagePattern.h"

#include "platform/kit/CollectionViewCell.h"
#include "platform/kit/ImageView.h"

#include <memory>
#include <string>

class TSNPatternImageCollectionViewCell : public kit::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TSNPatternImageCollectionViewCell";
    /// The preview's size in points when the cell has no size yet.
    static constexpr double kDefaultPreviewSide = 512;

    explicit TSNPatternImageCollectionViewCell(std::string reuseIdentifier = kReuseIdentifier);

    const std::shared_ptr<kit::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<TSNImagePattern>& item() const { return m_item; }

    /// Records the item and renders its preview (cell size, or 512 x 512 points without one,
    /// times the screen's scale) on the default-priority global queue; the preview is shown on
    /// the main queue if the cell still holds the item then. Main thread.
    void setupWithItem(const std::shared_ptr<TSNImagePattern>& item);
    /// Clears the image and the item.
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> m_imageView;
    std::shared_ptr<TSNImagePattern> m_item;
};
