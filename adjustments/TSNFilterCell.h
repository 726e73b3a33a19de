#pragma once

// One row of the filter tool: the filter's thumbnail above its name. The cell observes the item
// it shows and takes each new thumbnail of that item; a late thumbnail of an item it showed
// before is ignored.

#include "adjustments/TSNFilterPreviewItem.h"
#include "tools/TSNBaseToolCell.h"

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"

#include <memory>
#include <string>

class TSNFilterCell : public TSNBaseToolCell,
                      public TSNPreviewItemObserver {
public:
    static constexpr double kImageInset = 7;
    static constexpr double kImageBottomInset = 19.5;
    static constexpr double kTitleHeight = 19;
    static constexpr double kTitleBottomInset = 0.5;
    static constexpr double kTitleFontSize = 11;

    explicit TSNFilterCell(std::string reuseIdentifier = {});

    const std::shared_ptr<kit::ImageView>& filterImageView() const { return m_filterImageView; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ITSNPreviewItem>& item() const { return m_item; }

    /// Shows the item's thumbnail and title and observes the item.
    void setupWithItem(std::shared_ptr<ITSNPreviewItem> item);
    void previewUpdatedForItem(const ITSNPreviewItem& item) override;
    void prepareForReuse() override;

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> m_filterImageView;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<ITSNPreviewItem> m_item;
};
