#pragma once

// The album list's rows: on phones one album a row (a 69-point stacked preview, the title and
// count to its right, a separator and an arrow); on the pad three (portrait) or four 180-point
// tiles a row, centred between two equal spacers.

#include "photos/TSNSelectAlbumsPreviewView.h"
#include "platform/kit/TableViewCell.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class TSNSelectAlbumsTableViewCell : public kit::TableViewCell {
public:
    static constexpr double kRowHeight = 100;

    /// initWithStyle:reuseIdentifier:
    static std::shared_ptr<TSNSelectAlbumsTableViewCell> make(const std::string& identifier);
    explicit TSNSelectAlbumsTableViewCell(std::string identifier);

    void updatePreviewImage(const gfx::Image& first, const gfx::Image& second,
                            const gfx::Image& third);
    void updateTitle(const std::string& title);
    void updateCount(const std::string& count);
    const std::shared_ptr<TSNSelectAlbumsPreviewPhoneView>& albumPreviewView() const {
        return m_albumPreviewView;
    }
    /// Remembers which album (by identity) the row waits for a cover of.
    std::string requestedAlbum;

private:
    void build();
    std::shared_ptr<TSNSelectAlbumsPreviewPhoneView> m_albumPreviewView;
};

class TSNSelectAlbumsTableViewPadCell : public kit::TableViewCell {
public:
    static constexpr double kRowHeight = 285;
    static constexpr double kTileSide = 180;
    static constexpr int kSlots = 4;
    using Constraints = std::vector<std::shared_ptr<kit::LayoutConstraint>>;

    /// initWithStyle:reuseIdentifier:orientation:
    static std::shared_ptr<TSNSelectAlbumsTableViewPadCell>
    make(const std::string& identifier, QDLInterfaceOrientation orientation);
    TSNSelectAlbumsTableViewPadCell(std::string identifier, QDLInterfaceOrientation orientation);

    long row() const { return m_row; }
    void setRow(long row) { m_row = row; }
    QDLInterfaceOrientation orientation() const { return m_orientation; }
    /// Lays out again only when the portrait-ness changes.
    void setOrientation(QDLInterfaceOrientation orientation);
    void setAlbumSelected(std::function<void(long)> block) { m_albumSelected = std::move(block); }

    void updatePreviewImage(const gfx::Image& first, const gfx::Image& second,
                            const gfx::Image& third, int index);
    void updateTitle(const std::string& title, int index);
    void updateCount(const std::string& count, int index);
    void userInterectionEnabled(bool enabled, int index);
    /// The tile of a slot (0...3); nullptr otherwise.
    std::shared_ptr<TSNSelectAlbumsPreviewPadView> itemForIndex(int index) const;
    std::shared_ptr<kit::View> getViewForIndex(int index) const { return itemForIndex(index); }
    gfx::Size itemSize() const { return {kTileSide, kTileSide}; }
    /// The origin of the slot's tile within the row.
    gfx::Point itemOffsetForIndex(int index);
    /// Tiles a row for an orientation: 3 in portrait, 4 otherwise.
    static int tilesInRow(QDLInterfaceOrientation orientation);

    /// Which album (by identity) each slot waits for a cover of.
    std::array<std::string, kSlots> requestedAlbums;

private:
    void build();
    void updateToOrientation(QDLInterfaceOrientation orientation);

    std::shared_ptr<kit::View> m_leftOffset;
    std::shared_ptr<kit::View> m_rightOffset;
    std::array<std::shared_ptr<TSNSelectAlbumsPreviewPadView>, kSlots> m_tiles;
    std::function<void(long)> m_albumSelected;
    long m_row = 0;
    QDLInterfaceOrientation m_orientation;
    Constraints m_cellHConstraintsArr;
    Constraints m_cellInvisibleConstraintsArr;
};
