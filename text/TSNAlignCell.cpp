/*
 * Shows one text alignment as an icon. The constructor adds an aspect-fit image view to the
 * content view, layout centres it as a square, and setupWithAlignment picks the icon by its index.
 */
#include "text/TSNAlignCell.h"

#include "tools/TSNDeviceValue.h"

#include "platform/kit/NamedImage.h"

TSNAlignCell::TSNAlignCell(std::string reuseIdentifier) : TSNBaseToolCell(std::move(reuseIdentifier)) {
    m_alignImageView = kit::ImageView::make();
    m_alignImageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    contentView()->addSubview(m_alignImageView);
}

void TSNAlignCell::layoutSubviews() {
    TSNBaseToolCell::layoutSubviews();
    const gfx::Size size = contentView()->bounds().size;
    const double side = tsn_padOr(36, 25);
    // Centres the square in the content view: in a 100 by 66 content view with a side of 25, the
    // origin is (37.5, 20.5).
    m_alignImageView->setFrame(gfx::Rect((size.width - side) / 2, (size.height - side) / 2, side, side));
}

void TSNAlignCell::setupWithAlignment(std::int64_t alignment) {
    static constexpr const char* kIcons[] = {"align_left_icon.png", "align_center_icon.png",
                                             "align_right_icon.png", "align_justify_icon.png"};
    // Only 0 to 3 index the icon table; any other value gets an empty image rather than reading
    // past the array.
    m_alignImageView->setImage(alignment >= 0 && alignment < 4 ? kit::imageNamed(kIcons[alignment])
                                                               : gfx::Image());
}
