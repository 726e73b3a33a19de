#include "photos/TSNAlbumTableViewCell.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/kit/Screen.h"

#include <cstdio>

std::shared_ptr<TSNAlbumTableViewCell> TSNAlbumTableViewCell::make(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<TSNAlbumTableViewCell>(reuseIdentifier);
    cell->build();
    return cell;
}

TSNAlbumTableViewCell::TSNAlbumTableViewCell(std::string reuseIdentifier)
    : kit::TableViewCell(std::move(reuseIdentifier)) {}

void TSNAlbumTableViewCell::build() {
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
    // The content view exists once the cell has installed its subviews.
    layoutIfNeeded();
    const auto& content = contentView();
    m_leftImageView = TSNCellImageView::make();
    m_rightImageView = TSNCellImageView::make();
    // Two square slots side by side below a gap, sized for the screen's width: fixed for the
    // cell's life, so they are placed by their frames once, not by the constraint solver (a
    // screenful of rows is made each time the roll opens).
    const double width =
        qdl_widthForOrientation(kit::Screen::main(), tsnphotos::currentInterfaceOrientation());
    const double side = (width - kGap) * 0.5;
    m_leftImageView->setFrame({0, kGap, side, side});
    m_rightImageView->setFrame({side + kGap, kGap, side, side});
    for (const auto& view : {m_leftImageView, m_rightImageView}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(true);
        content->addSubview(view);
    }

    std::weak_ptr<TSNAlbumTableViewCell> weakSelf =
        std::static_pointer_cast<TSNAlbumTableViewCell>(shared_from_this());
    const auto report = [weakSelf](bool left) {
        const auto self = weakSelf.lock();
        if (!self || !self->m_imageSelectedBlock) {
            return;
        }
        const auto block = self->m_imageSelectedBlock;
        block(2 * self->m_row + (left ? 0 : 1), left, self->m_row, self->itemSize());
    };
    m_leftImageView->setImageSelectedBlock([report] { report(true); });
    m_rightImageView->setImageSelectedBlock([report] { report(false); });
}

gfx::Size TSNAlbumTableViewCell::itemSize() const {
    return m_leftImageView ? m_leftImageView->frame().size : gfx::Size{};
}

void TSNAlbumTableViewCell::updatLeftImage(const gfx::Image& image) {
    m_leftImageView->showImage(image);
}

void TSNAlbumTableViewCell::updatRightImage(const gfx::Image& image) {
    m_rightImageView->showImage(image);
}

std::shared_ptr<TSNCellImageView> TSNAlbumTableViewCell::imageViewAt(int slot) const {
    return slot == 0 ? m_leftImageView : (slot == 1 ? m_rightImageView : nullptr);
}

std::uint64_t TSNAlbumTableViewCell::nextToken(int slot) {
    static std::uint64_t counter = 0;
    if (slot < 0 || slot > 1) {
        return 0;
    }
    m_tokens[slot] = ++counter;
    return m_tokens[slot];
}

bool TSNAlbumTableViewCell::tokenMatches(int slot, std::uint64_t token) const {
    return slot >= 0 && slot <= 1 && m_tokens[slot] == token;
}

void TSNAlbumTableViewCell::prepareForReuse() {
    kit::TableViewCell::prepareForReuse();
    // Whatever was requested for the previous rows no longer belongs here.
    m_tokens[0] = m_tokens[1] = 0;
}
