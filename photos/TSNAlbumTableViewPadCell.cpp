/*
 * Builds and lays out one pad grid row of five thumbnail views and reports their taps by slot.
 * make constructs the cell and then runs build, which creates the views, wires their taps, pins
 * them vertically and applies the horizontal layout for the orientation; setOrientation swaps that
 * layout later. Tokens from nextToken, cleared by prepareForReuse, let the grid drop thumbnails
 * that arrive after the row was reused.
 */
#include "photos/TSNAlbumTableViewPadCell.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/kit/VisualFormat.h"

std::shared_ptr<TSNAlbumTableViewPadCell>
TSNAlbumTableViewPadCell::make(const std::string& reuseIdentifier,
                               QDLInterfaceOrientation orientation) {
    auto cell = std::make_shared<TSNAlbumTableViewPadCell>(reuseIdentifier, orientation);
    // build needs an owning shared_ptr for shared_from_this, so it runs here and not in the
    // constructor.
    cell->build();
    return cell;
}

TSNAlbumTableViewPadCell::TSNAlbumTableViewPadCell(std::string reuseIdentifier,
                                                   QDLInterfaceOrientation orientation)
    : kit::TableViewCell(std::move(reuseIdentifier)), m_orientation(orientation) {}

void TSNAlbumTableViewPadCell::build() {
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
    layoutIfNeeded();
    for (auto& view : m_views) {
        view = TSNCellImageView::make();
    }
    setupImageView(m_views);
    setupToLayoutImageView(m_views);
    updateConstraintsForOrientation(m_orientation);
}

void TSNAlbumTableViewPadCell::setupImageView(
    const std::array<std::shared_ptr<TSNCellImageView>, kSlots>& views) {
    // Taps hold the cell weakly because the cell owns the views, and the views own these closures.
    std::weak_ptr<TSNAlbumTableViewPadCell> weakSelf =
        std::static_pointer_cast<TSNAlbumTableViewPadCell>(shared_from_this());
    for (int slot = 0; slot < kSlots; ++slot) {
        const auto& view = views[static_cast<std::size_t>(slot)];
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView()->addSubview(view);
        view->setImageSelectedBlock([weakSelf, slot] {
            const auto self = weakSelf.lock();
            if (!self || !self->m_imageSelectedBlock) {
                return;
            }
            // m_row is read at tap time, so a reused row reports its current row. The block is
            // copied so the call survives a replacement of m_imageSelectedBlock.
            const auto block = self->m_imageSelectedBlock;
            block(slot, self->m_row, self->itemSize());
        });
    }
}

void TSNAlbumTableViewPadCell::setupToLayoutImageView(
    const std::array<std::shared_ptr<TSNCellImageView>, kSlots>& views) {
    for (const auto& view : views) {
        // Each view starts 4 points below the top and reaches the bottom.
        contentView()->addConstraints(
            kit::VisualFormat::constraints("V:|-(4)-[imageView]|", {}, {{"imageView", view}}));
    }
}

void TSNAlbumTableViewPadCell::setOrientation(QDLInterfaceOrientation orientation) {
    // Turning between the two landscape sides keeps the current constraints.
    if (tsnphotos::isPortrait(orientation) == tsnphotos::isPortrait(m_orientation)) {
        return;
    }
    m_orientation = orientation;
    updateConstraintsForOrientation(orientation);
}

void TSNAlbumTableViewPadCell::updateConstraintsForOrientation(
    QDLInterfaceOrientation orientation) {
    const auto& content = contentView();
    // The old horizontal constraints come off first, because both sets at once would conflict. The
    // invisible set is emptied because the landscape branch adds none.
    content->removeConstraints(m_cellHConstraintsArr);
    content->removeConstraints(m_invisibleHConstraintsArr);
    m_invisibleHConstraintsArr.clear();
    const kit::VisualFormat::Views views{
        {"_firstImageView", m_views[0]}, {"_secondImageView", m_views[1]},
        {"_thirdImageView", m_views[2]}, {"_fourthImageView", m_views[3]},
        {"_fivethImageView", m_views[4]}};
    // Portrait uses four equal widths edge to edge: a content width of 768 gives (768 − 12) / 4 =
    // 189. The fifth view is chained past the fourth, outside the clipped bounds, and hidden.
    if (tsnphotos::isPortrait(orientation)) {
        m_cellHConstraintsArr = kit::VisualFormat::constraints(
            "H:|[_firstImageView]-(4)-[_secondImageView(==_firstImageView)]-(4)-"
            "[_thirdImageView(==_firstImageView)]-(4)-[_fourthImageView(==_firstImageView)]|",
            {}, views);
        m_invisibleHConstraintsArr = kit::VisualFormat::constraints(
            "H:[_fourthImageView]-(4)-[_fivethImageView(==_fourthImageView)]", {}, views);
        m_views[4]->setHidden(true);
    } else {
        // Landscape uses five equal widths within a 2-point left and 1-point right margin: a
        // content width of 1024 gives (1024 − 19) / 5 = 201.
        m_cellHConstraintsArr = kit::VisualFormat::constraints(
            "H:|-(2)-[_firstImageView(==_secondImageView)]-(4)-"
            "[_secondImageView(==_firstImageView)]-(4)-[_thirdImageView(==_secondImageView)]-(4)-"
            "[_fourthImageView(==_thirdImageView)]-(4)-[_fivethImageView(==_fourthImageView)]-(1)-|",
            {}, views);
        m_views[4]->setHidden(false);
    }
    content->addConstraints(m_cellHConstraintsArr);
    content->addConstraints(m_invisibleHConstraintsArr);
    setNeedsLayout();
}

gfx::Size TSNAlbumTableViewPadCell::itemSize() const {
    return m_views[0] ? m_views[0]->frame().size : gfx::Size{};
}

gfx::Image TSNAlbumTableViewPadCell::imageFromIndex(int slot) const {
    const auto view = imageViewAt(slot);
    return view ? view->image() : gfx::Image();
}

void TSNAlbumTableViewPadCell::updateImage(const gfx::Image& image, int slot) {
    if (const auto view = imageViewAt(slot)) {
        view->showImage(image);
    }
}

std::shared_ptr<TSNCellImageView> TSNAlbumTableViewPadCell::imageViewAt(int slot) const {
    if (slot < 0 || slot >= kSlots) {
        return nullptr;
    }
    return m_views[static_cast<std::size_t>(slot)];
}

std::uint64_t TSNAlbumTableViewPadCell::nextToken(int slot) {
    // The counter is shared by all pad cells, so tokens are unique across rows and never 0. An
    // out-of-range slot gets 0, and tokenMatches never accepts that for it.
    static std::uint64_t counter = 0;
    if (slot < 0 || slot >= kSlots) {
        return 0;
    }
    m_tokens[static_cast<std::size_t>(slot)] = ++counter;
    return m_tokens[static_cast<std::size_t>(slot)];
}

bool TSNAlbumTableViewPadCell::tokenMatches(int slot, std::uint64_t token) const {
    return slot >= 0 && slot < kSlots && m_tokens[static_cast<std::size_t>(slot)] == token;
}

void TSNAlbumTableViewPadCell::prepareForReuse() {
    kit::TableViewCell::prepareForReuse();
    // Every request made for the previous row now fails tokenMatches.
    m_tokens.fill(0);
}
