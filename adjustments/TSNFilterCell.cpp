/*
 * Builds the filter cell's thumbnail view and centered title, lays both out in the content view
 * and keeps the thumbnail in step with the shown item. setupWithItem makes the cell the item's
 * observer, and previewUpdatedForItem then takes new thumbnails only from that item.
 */
#include "adjustments/TSNFilterCell.h"

#include "platform/typeset/Font.h"

#include <algorithm>

TSNFilterCell::TSNFilterCell(std::string reuseIdentifier) : TSNBaseToolCell(std::move(reuseIdentifier)) {
    m_filterImageView = kit::ImageView::make();
    m_filterImageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    contentView()->addSubview(m_filterImageView);

    m_titleLabel = kit::Label::make();
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_titleLabel->setFont(typeset::Font::named("Roboto-Regular", kTitleFontSize));
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setBaselineAdjustment(kit::BaselineAdjustment::AlignCenters);
    contentView()->addSubview(m_titleLabel);
}

void TSNFilterCell::layoutSubviews() {
    TSNBaseToolCell::layoutSubviews();
    const gfx::Size size = contentView()->bounds().size;
    // The thumbnail is inset 7 points at the top and sides and leaves 19.5 at the bottom for the
    // title, clamped at zero; for example, 80 x 100 content gives a 66 x 73.5 image.
    m_filterImageView->setFrame(gfx::Rect(kImageInset, kImageInset,
                                          std::max(0.0, size.width - 2 * kImageInset),
                                          std::max(0.0, size.height - kImageInset - kImageBottomInset)));
    const double titleWidth = std::max(0.0, size.width - 2 * kImageInset);
    // The title spans the image's width and sits 0.5 above the bottom: at a height of 100 its top
    // is 80.5.
    m_titleLabel->setFrame(gfx::Rect((size.width - titleWidth) / 2,
                                     size.height - kTitleBottomInset - kTitleHeight, titleWidth,
                                     kTitleHeight));
}

void TSNFilterCell::setupWithItem(std::shared_ptr<ITSNPreviewItem> item) {
    m_item = std::move(item);
    m_filterImageView->setImage(m_item ? m_item->previewImage() : gfx::Image());
    m_titleLabel->setText(m_item ? m_item->title() : std::string());
    if (m_item) {
        m_item->setObserver(std::dynamic_pointer_cast<TSNFilterCell>(sharedView()));
    }
}

void TSNFilterCell::previewUpdatedForItem(const ITSNPreviewItem& item) {
    // An item shown before may still call this cell, so its updates are dropped by address.
    if (m_item.get() != &item) {
        return;
    }
    m_filterImageView->setImage(item.previewImage());
}

void TSNFilterCell::prepareForReuse() {
    TSNBaseToolCell::prepareForReuse();
    // The title and item remain until the next setupWithItem.
    m_filterImageView->setImage(gfx::Image());
}
