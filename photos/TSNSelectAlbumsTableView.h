#pragma once

// The album list: one album a row on phones, three or four tiles a row on the pad. It follows
// the end of the access request and changes of the library folder, and shows the photos
// no-access alert at most once.

#include "platform/base/Disposable.h"
#include "platform/kit/TableView.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSNSelectAlbumsPreviewPadView;

class TSNSelectAlbumsTableView : public kit::TableView,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "Cell";

    /// initWithOrientation:
    static std::shared_ptr<TSNSelectAlbumsTableView> make(QDLInterfaceOrientation orientation);
    explicit TSNSelectAlbumsTableView(QDLInterfaceOrientation orientation);
    ~TSNSelectAlbumsTableView() override;

    QDLInterfaceOrientation orientation() const { return m_orientation; }
    /// Stores and reloads only when the portrait-ness changes.
    void setOrientation(QDLInterfaceOrientation orientation);
    void setDidSelectCell(std::function<void(long)> block) { m_didSelectCell = std::move(block); }
    long countItems() const { return m_countItems; }
    bool isAlert() const { return m_isAlert; }
    /// Tiles a row on the pad: 3 in portrait, 4 otherwise.
    int tilesInRow() const;

    void checkForPhotosPermission();
    void updateData();

    /// The frame of an album's tile in the superview's coordinates (pad). An album whose row
    /// is not on screen gets the frame its tile would have there (clamped to the visible area).
    gfx::Rect getRectPreviewAlbumIndex(long albumIndex);
    /// The album's tile and its current cover, when its row is on screen.
    void getPreviewAlbumIndex(
        long albumIndex,
        const std::function<void(const std::shared_ptr<TSNSelectAlbumsPreviewPadView>&,
                                 const gfx::Image&)>& completion);
    void getTextsForIndex(long albumIndex,
                          const std::function<void(const std::string&, const std::string&)>& completion);

    int tableViewNumberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell>
    tableViewCellForRowAtIndexPath(kit::TableView& tableView,
                                   const kit::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(kit::TableView& tableView,
                                            const kit::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(kit::TableView& tableView,
                                          const kit::IndexPath& indexPath) override;

private:
    void build();
    /// The cover's size in pixels.
    static gfx::Size coverPixelSize(double side);

    QDLInterfaceOrientation m_orientation;
    bool m_isPad = false;
    bool m_isAlert = false;
    long m_countItems = 0;
    std::function<void(long)> m_didSelectCell;
    base::DisposeBag m_disposeBag;
    std::uint64_t m_storeListener = 0;
};
