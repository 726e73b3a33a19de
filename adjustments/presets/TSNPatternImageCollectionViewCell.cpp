/*
 * Shows one pattern's preview in a grid cell, with the image view filling the content view and the
 * preview rendered off the main thread. setupWithItem stores the item first, renders on a global
 * queue, then applies the result on the main queue only if m_item is still that same pointer.
 * prepareForReuse clears m_item, so a preview that finishes after reuse is dropped instead of
 * flashing the previous pattern.
 */
#include "adjustments/presets/TSNPatternImageCollectionViewCell.h"

#include "platform/base/DispatchQueue.h"
#include "platform/kit/Screen.h"

TSNPatternImageCollectionViewCell::TSNPatternImageCollectionViewCell(std::string reuseIdentifier)
    : kit::CollectionViewCell(std::move(reuseIdentifier)), m_imageView(kit::ImageView::make()) {
    m_imageView->setClipsToBounds(true);
    m_imageView->setContentMode(kit::ContentMode::ScaleAspectFill);
    m_imageView->setFrame(contentView()->bounds());
    contentView()->addSubview(m_imageView);
}

void TSNPatternImageCollectionViewCell::layoutSubviews() {
    kit::CollectionViewCell::layoutSubviews();
    // Pinned to the content view's four edges.
    m_imageView->setFrame(contentView()->bounds());
}

void TSNPatternImageCollectionViewCell::setupWithItem(const std::shared_ptr<TSNImagePattern>& item) {
    m_item = item;
    if (!item) {
        return;
    }
    // The size is read here, on the main thread: the worker only renders.
    gfx::Size size = bounds().size;
    // Only a cell with both sides zero falls back to kDefaultPreviewSide; at screen scale 3 that
    // asks for 1536 x 1536 pixels.
    if (size.width == 0 && size.height == 0) {
        size = gfx::Size(kDefaultPreviewSide, kDefaultPreviewSide);
    }
    const double scale = kit::Screen::main().scale();
    const gfx::Size pixels(size.width * scale, size.height * scale);
    // The blocks hold only a weak pointer, so a cell released during rendering is skipped rather
    // than kept alive by the queued work.
    std::weak_ptr<TSNPatternImageCollectionViewCell> weakSelf =
        std::static_pointer_cast<TSNPatternImageCollectionViewCell>(shared_from_this());
    base::DispatchQueue::global().async([weakSelf, item, pixels] {
        gfx::Image preview = item->presetPreviewWithSize(pixels);
        base::DispatchQueue::main().async([weakSelf, item, preview = std::move(preview)] {
            auto self = weakSelf.lock();
            // Pointer comparison with the item captured at dispatch: a cell reused for another
            // pattern, or cleared by prepareForReuse, ignores this preview.
            if (self && self->m_item == item) {
                self->m_imageView->setImage(preview);
            }
        });
    });
}

void TSNPatternImageCollectionViewCell::prepareForReuse() {
    kit::CollectionViewCell::prepareForReuse();
    m_imageView->setImage({});
    m_item = nullptr;
}
