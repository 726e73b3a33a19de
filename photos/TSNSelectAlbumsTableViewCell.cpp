/*
 * Builds the album list's table rows in two forms. The phone row holds one preview view, a bottom
 * hairline separator and an arrow, and passes image, title and count updates straight to that
 * preview. The pad row holds four tile slots and two invisible spacers. updateToOrientation swaps
 * the horizontal constraint set so that three tiles show in portrait and four otherwise, and a
 * tile tap reports a list-wide album index computed from the row number. Each row is created
 * through make, which constructs it and then calls build; the pad build calls shared_from_this, so
 * it cannot run from the constructor.
 */
#include "photos/TSNSelectAlbumsTableViewCell.h"

#include "photos/TSNPhotoScreens.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/VisualFormat.h"

// --- Phone row -----------------------------------------------------------------------------------

std::shared_ptr<TSNSelectAlbumsTableViewCell>
TSNSelectAlbumsTableViewCell::make(const std::string& identifier) {
    auto cell = std::make_shared<TSNSelectAlbumsTableViewCell>(identifier);
    cell->build();
    return cell;
}

TSNSelectAlbumsTableViewCell::TSNSelectAlbumsTableViewCell(std::string identifier)
    : kit::TableViewCell(std::move(identifier)) {}

void TSNSelectAlbumsTableViewCell::build() {
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
    layoutIfNeeded();
    const auto& content = contentView();
    m_albumPreviewView = TSNSelectAlbumsPreviewPhoneView::make();
    m_albumPreviewView->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(m_albumPreviewView);
    auto separatorView = kit::View::make();
    separatorView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Components are in the 0...1 range, and dividing by 255.0 keeps them floating-point; integer
    // division by 255 would give 0 for each channel.
    separatorView->setBackgroundColor(gfx::Color(24 / 255.0, 32 / 255.0, 49 / 255.0, 1));
    content->addSubview(separatorView);
    auto accessoryView = kit::ImageView::make(tsnphotos::namedImage("arrow.png"));
    accessoryView->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(accessoryView);
    // The names in the format strings below must match these keys exactly, or the formats cannot
    // be resolved.
    const kit::VisualFormat::Views views{{"_albumPreviewView", m_albumPreviewView},
                                         {"separatorView", separatorView},
                                         {"accessoryView", accessoryView}};
    const kit::VisualFormat::Metrics metrics{{"hairline", tsnphotos::hairline()}};
    // The preview is a 69×69 square placed 15 from the left. The separator spans the full width
    // with hairline height at the bottom. The arrow is 8×13 and sits 16 from the right. The
    // vertical formats give only sizes, not positions.
    for (const char* format :
         {"H:|-(15)-[_albumPreviewView(==69)]", "V:[_albumPreviewView(==69)]",
          "H:|[separatorView]|", "V:[separatorView(==hairline)]|",
          "H:[accessoryView(==8)]-(16)-|", "V:[accessoryView(==13)]"}) {
        content->addConstraints(kit::VisualFormat::constraints(format, metrics, views));
    }
    // These centre constraints fix the vertical positions that the formats above leave open;
    // without them the preview and the arrow would be vertically ambiguous.
    m_albumPreviewView->centerYAnchor().constraintEqualTo(content->centerYAnchor())->setActive(true);
    accessoryView->centerYAnchor().constraintEqualTo(content->centerYAnchor())->setActive(true);
}

void TSNSelectAlbumsTableViewCell::updatePreviewImage(const gfx::Image& first,
                                                      const gfx::Image& second,
                                                      const gfx::Image& third) {
    m_albumPreviewView->updateMainImage(first, second, third);
}

void TSNSelectAlbumsTableViewCell::updateTitle(const std::string& title) {
    m_albumPreviewView->updateTitle(title);
}

void TSNSelectAlbumsTableViewCell::updateCount(const std::string& count) {
    m_albumPreviewView->updateCount(count);
}

// --- Pad row -------------------------------------------------------------------------------------

std::shared_ptr<TSNSelectAlbumsTableViewPadCell>
TSNSelectAlbumsTableViewPadCell::make(const std::string& identifier,
                                      QDLInterfaceOrientation orientation) {
    // build must come after make_shared, because build calls shared_from_this, which needs an
    // owning shared_ptr.
    auto cell = std::make_shared<TSNSelectAlbumsTableViewPadCell>(identifier, orientation);
    cell->build();
    return cell;
}

TSNSelectAlbumsTableViewPadCell::TSNSelectAlbumsTableViewPadCell(
    std::string identifier, QDLInterfaceOrientation orientation)
    : kit::TableViewCell(std::move(identifier)), m_orientation(orientation) {}

// This count sets how many tiles are visible and also converts a (row, slot) pair to an album
// index in the select closure.
int TSNSelectAlbumsTableViewPadCell::tilesInRow(QDLInterfaceOrientation orientation) {
    return tsnphotos::isPortrait(orientation) ? 3 : 4;
}

void TSNSelectAlbumsTableViewPadCell::build() {
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    setBackgroundColor(gfx::Color::clear());
    setClipsToBounds(true);
    layoutIfNeeded();
    const auto& content = contentView();
    // The tiles hold the select closure and the cell owns the tiles, so the closure captures the
    // cell weakly to avoid a reference cycle.
    std::weak_ptr<TSNSelectAlbumsTableViewPadCell> weakSelf =
        std::static_pointer_cast<TSNSelectAlbumsTableViewPadCell>(shared_from_this());
    // Maps a slot to a list-wide album index as tile + row × tilesInRow, read at tap time. For
    // example, row 2 slot 1 gives 1 + 2×4 = 9 in landscape and 1 + 2×3 = 7 in portrait. setRow
    // must therefore be kept current when the cell is reused.
    const auto select = [weakSelf](long tile) {
        const auto self = weakSelf.lock();
        if (!self || !self->m_albumSelected) {
            return;
        }
        // The block is copied before the call, so the function keeps running even if the callback
        // reassigns m_albumSelected.
        const auto block = self->m_albumSelected;
        block(tile + self->m_row * tilesInRow(self->m_orientation));
    };
    // All four slots are created regardless of orientation; slot 3 is only hidden in portrait, so
    // itemForIndex(3) returns a tile either way.
    for (int index = 0; index < kSlots; ++index) {
        auto tile = TSNSelectAlbumsPreviewPadView::make();
        tile->setTranslatesAutoresizingMaskIntoConstraints(false);
        tile->setIndex(index);
        tile->setAlbumSelected(select);
        content->addSubview(tile);
        m_tiles[static_cast<std::size_t>(index)] = tile;
    }
    m_leftOffset = kit::View::make();
    m_rightOffset = kit::View::make();
    // The spacers take no touches, so they never block taps. Their equal widths in the horizontal
    // format centre the tiles.
    for (const auto& spacer : {m_leftOffset, m_rightOffset}) {
        spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
        spacer->setUserInteractionEnabled(false);
        content->addSubview(spacer);
    }
    const kit::VisualFormat::Views views{{"_firstPreviewAlbum", m_tiles[0]},
                                         {"_secondPreviewAlbum", m_tiles[1]},
                                         {"_thirdPreviewAlbum", m_tiles[2]},
                                         {"_fourthPreviewAlbum", m_tiles[3]}};
    // Vertical placement is the same for every orientation: each tile sits 50 from the top and is
    // 180 high. It is added once here; updateToOrientation swaps only the horizontal constraints.
    for (const char* format :
         {"V:|-(50)-[_firstPreviewAlbum(==180)]", "V:|-(50)-[_secondPreviewAlbum(==180)]",
          "V:|-(50)-[_thirdPreviewAlbum(==180)]", "V:|-(50)-[_fourthPreviewAlbum(==180)]"}) {
        content->addConstraints(kit::VisualFormat::constraints(format, {}, views));
    }
    updateToOrientation(m_orientation);
}

void TSNSelectAlbumsTableViewPadCell::setOrientation(QDLInterfaceOrientation orientation) {
    // Only portrait versus landscape matters. A change between two landscape orientations returns
    // early and leaves m_orientation as it was.
    if (tsnphotos::isPortrait(orientation) == tsnphotos::isPortrait(m_orientation)) {
        return;
    }
    m_orientation = orientation;
    updateToOrientation(orientation);
}

void TSNSelectAlbumsTableViewPadCell::updateToOrientation(QDLInterfaceOrientation orientation) {
    const auto& content = contentView();
    // The previous horizontal sets are removed first, since a portrait chain and a landscape chain
    // would conflict. On the first call both vectors are empty.
    content->removeConstraints(m_cellHConstraintsArr);
    content->removeConstraints(m_cellInvisibleConstraintsArr);
    m_cellInvisibleConstraintsArr.clear();
    const kit::VisualFormat::Views views{{"leftOffset", m_leftOffset},
                                         {"rightOffset", m_rightOffset},
                                         {"_firstPreviewAlbum", m_tiles[0]},
                                         {"_secondPreviewAlbum", m_tiles[1]},
                                         {"_thirdPreviewAlbum", m_tiles[2]},
                                         {"_fourthPreviewAlbum", m_tiles[3]}};
    // Portrait takes 3×180 + 2×64 = 668 points of tiles and gaps; landscape takes 4×180 + 3×64 =
    // 912. The two spacers split the remaining width equally.
    if (tsnphotos::isPortrait(orientation)) {
        m_cellHConstraintsArr = kit::VisualFormat::constraints(
            "H:|[leftOffset(==rightOffset)][_firstPreviewAlbum(==180)]-(64)-"
            "[_secondPreviewAlbum(==_firstPreviewAlbum)]-(64)-"
            "[_thirdPreviewAlbum(==_secondPreviewAlbum)][rightOffset]|",
            {}, views);
        // The hidden fourth tile still needs a horizontal position, so it is placed 64 after the
        // third, outside the visible chain.
        m_cellInvisibleConstraintsArr = kit::VisualFormat::constraints(
            "H:[_thirdPreviewAlbum]-(64)-[_fourthPreviewAlbum]", {}, views);
        m_tiles[3]->setHidden(true);
    } else {
        m_cellHConstraintsArr = kit::VisualFormat::constraints(
            "H:|[leftOffset(==rightOffset)][_firstPreviewAlbum(==180)]-(64)-"
            "[_secondPreviewAlbum(==_firstPreviewAlbum)]-(64)-"
            "[_thirdPreviewAlbum(==_secondPreviewAlbum)]-(64)-"
            "[_fourthPreviewAlbum(==_thirdPreviewAlbum)][rightOffset]|",
            {}, views);
        m_tiles[3]->setHidden(false);
    }
    // Both sets are kept in members so the next orientation change can remove exactly these
    // constraints.
    content->addConstraints(m_cellHConstraintsArr);
    content->addConstraints(m_cellInvisibleConstraintsArr);
    setNeedsLayout();
}

std::shared_ptr<TSNSelectAlbumsPreviewPadView>
TSNSelectAlbumsTableViewPadCell::itemForIndex(int index) const {
    // An out-of-range slot gives nullptr, so the update methods below silently ignore bad indexes.
    if (index < 0 || index >= kSlots) {
        return nullptr;
    }
    return m_tiles[static_cast<std::size_t>(index)];
}

gfx::Point TSNSelectAlbumsTableViewPadCell::itemOffsetForIndex(int index) {
    const auto tile = itemForIndex(index);
    if (!tile) {
        return {};
    }
    // Applies pending layout first, for example after updateToOrientation, which only calls
    // setNeedsLayout, so that the tile's frame reflects the current constraints.
    layoutIfNeeded();
    // The tile's frame is in its superview's coordinates; it is converted into the cell's
    // coordinates and only the origin is returned.
    return convertRectFrom(tile->frame(), tile->superview().get()).origin;
}

void TSNSelectAlbumsTableViewPadCell::updatePreviewImage(const gfx::Image& first,
                                                         const gfx::Image& second,
                                                         const gfx::Image& third, int index) {
    if (const auto tile = itemForIndex(index)) {
        tile->updateMainImage(first, second, third);
    }
}

void TSNSelectAlbumsTableViewPadCell::updateTitle(const std::string& title, int index) {
    if (const auto tile = itemForIndex(index)) {
        tile->updateTitle(title);
    }
}

void TSNSelectAlbumsTableViewPadCell::updateCount(const std::string& count, int index) {
    if (const auto tile = itemForIndex(index)) {
        tile->updateCount(count);
    }
}

void TSNSelectAlbumsTableViewPadCell::userInterectionEnabled(bool enabled, int index) {
    if (const auto tile = itemForIndex(index)) {
        tile->setUserInteractionEnabled(enabled);
    }
}
