#pragma once

// A row of the photo grid on the pad: four thumbnails in portrait, five in landscape, 4 points
// apart. Like the phone row, each slot remembers the thumbnail request it waits for.

#include "photos/TSNCellImageView.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/TableViewCell.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSNAlbumTableViewPadCell : public kit::TableViewCell {
public:
    /// (slot, row, item size)
    using ImageSelectedBlock = std::function<void(int slot, long row, gfx::Size itemSize)>;
    using Constraints = std::vector<std::shared_ptr<kit::LayoutConstraint>>;
    static constexpr int kSlots = 5;

    /// initWithStyle:reuseIdentifier:orientation:
    static std::shared_ptr<TSNAlbumTableViewPadCell> make(const std::string& reuseIdentifier,
                                                          QDLInterfaceOrientation orientation);
    TSNAlbumTableViewPadCell(std::string reuseIdentifier, QDLInterfaceOrientation orientation);

    void setImageSelectedBlock(ImageSelectedBlock block) { m_imageSelectedBlock = std::move(block); }
    void setRow(long row) { m_row = row; }
    long row() const { return m_row; }
    QDLInterfaceOrientation orientation() const { return m_orientation; }
    /// Applies a new orientation only when its portrait-ness changes.
    void setOrientation(QDLInterfaceOrientation orientation);
    void updateConstraintsForOrientation(QDLInterfaceOrientation orientation);

    /// The first view's size.
    gfx::Size itemSize() const;
    /// The slot's image (slot 0...4), else null.
    gfx::Image imageFromIndex(int slot) const;
    /// Slot 0...4; any other slot does nothing.
    void updateImage(const gfx::Image& image, int slot);
    std::shared_ptr<TSNCellImageView> imageViewAt(int slot) const;

    std::uint64_t nextToken(int slot);
    bool tokenMatches(int slot, std::uint64_t token) const;

    void prepareForReuse() override;

    const Constraints& cellHConstraintsArr() const { return m_cellHConstraintsArr; }

private:
    void build();
    void setupImageView(const std::array<std::shared_ptr<TSNCellImageView>, kSlots>& views);
    void setupToLayoutImageView(const std::array<std::shared_ptr<TSNCellImageView>, kSlots>& views);

    std::array<std::shared_ptr<TSNCellImageView>, kSlots> m_views;
    std::array<std::uint64_t, kSlots> m_tokens{};
    ImageSelectedBlock m_imageSelectedBlock;
    long m_row = 0;
    QDLInterfaceOrientation m_orientation;
    Constraints m_cellHConstraintsArr;
    Constraints m_invisibleHConstraintsArr;
};
