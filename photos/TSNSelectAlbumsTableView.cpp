/*
 * Drives the album list from the shared TSNPhotoLibrary album index. build subscribes to the
 * end-of-authorization notification and to photo-store changes, and both lead to updateData.
 * updateData reloads the index, the cached count and the table, and keeps the scroll position. On
 * phones each row shows one album; on the pad each row shows tilesInRow tiles. Either way, a cell
 * is first cleared and then asks for its covers asynchronously, and a reply is shown only if the
 * cell still wants that album. Row taps on phones and tile buttons on the pad both reach
 * m_didSelectCell. The two getRect/getPreview helpers locate a pad tile by album index.
 */
#include "photos/TSNSelectAlbumsTableView.h"

#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNPhotoScreens.h"
#include "photos/TSNSelectAlbumsTableViewCell.h"
#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Screen.h"
#include "platform/sys/PhotoStore.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>
#include <cmath>

namespace {

/// The album's cover at `size`, without touching the configurations other albums share.
void useCoverSize(VXRPhotoAlbum& album, gfx::Size size) {
    // Nothing to do when the size already matches, which keeps repeated cell setups from swapping
    // configurations each time.
    if (album.configurations()->thumbnailSize() == size) {
        return;
    }
    // The size goes on a new object that copies the other settings, not on the one returned by
    // album.configurations().
    const auto own = VXRPhotoAlbumConfigurations::defaultConfigurations();
    const auto shared = album.configurations();
    own->setFetchOptions(shared->fetchOptions());
    own->setThumbnailContentMode(shared->thumbnailContentMode());
    own->setFetchCloudAssets(shared->fetchCloudAssets());
    own->setThumbnailSize(size);
    album.setConfigurations(own);
}

/// Asks for `album`'s cover; `show` gets it only if `wanted()` still names that album when it
/// arrives: a reload after a library change can put another album in the row or slot, or none.
void requestAlbumCover(VXRPhotoAlbum& album, std::function<std::string()> wanted,
                       std::function<void(const gfx::Image&)> show) {
    // The id is taken when the request is made, and wanted() is asked only when the reply arrives.
    // If a row asked for album A and was then reused for album B, the reply for A compares B with
    // A and is dropped.
    album.requestThumbnailWithCompletion([id = album.identifier(), wanted = std::move(wanted),
                                          show = std::move(show)](const gfx::Image& image) {
        if (wanted() == id) {
            show(image);
        }
    });
}

} // namespace

std::shared_ptr<TSNSelectAlbumsTableView>
TSNSelectAlbumsTableView::make(QDLInterfaceOrientation orientation) {
    // build uses shared_from_this, so it must run after make_shared.
    auto table = std::make_shared<TSNSelectAlbumsTableView>(orientation);
    table->build();
    return table;
}

TSNSelectAlbumsTableView::TSNSelectAlbumsTableView(QDLInterfaceOrientation orientation)
    : kit::TableView(gfx::Rect()), m_orientation(orientation) {}

TSNSelectAlbumsTableView::~TSNSelectAlbumsTableView() {
    // 0 means no listener was registered, because build stores the id only from addChangeListener.
    if (m_storeListener != 0) {
        sys::PhotoStore::shared()->removeChangeListener(m_storeListener);
    }
}

void TSNSelectAlbumsTableView::build() {
    m_isPad = tsnphotos::isPad();
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(tsn_defaultBackgroundColor());
    setSeparatorStyle(kit::TableViewSeparatorStyle::None);
    setShowsVerticalScrollIndicator(false);
    std::weak_ptr<TSNSelectAlbumsTableView> weakSelf =
        std::static_pointer_cast<TSNSelectAlbumsTableView>(shared_from_this());
    m_disposeBag.add(base::NotificationCenter::defaultCenter().observe(
        VXRPhotosDidEndAuthorizationNotification, nullptr, [weakSelf](const base::Notification&) {
            // The notification's work is moved onto the main queue before updateData reloads the
            // table.
            base::DispatchQueue::main().async([weakSelf] {
                if (const auto self = weakSelf.lock()) {
                    self->updateData();
                }
            });
        }));
    m_storeListener =
        sys::PhotoStore::shared()->addChangeListener([weakSelf](const sys::PhotoChange& change) {
            // Empty changes are ignored, so they cause no reload and the scroll position is not
            // reset.
            if (const auto self = weakSelf.lock(); self && !change.isEmpty()) {
                self->updateData();
            }
        });
    if (TSNPhotoLibrary::sharedLibrary()->albumsNumber() == 0) {
        // An index that landed before this list listened (it is built off the main thread).
        TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
    }
    // The row count is read from this cached value, so it must be refreshed together with every
    // reloadData, as updateData does.
    m_countItems = TSNPhotoLibrary::sharedLibrary()->albumsNumber();
    setDataSource(std::static_pointer_cast<TSNSelectAlbumsTableView>(shared_from_this()));
    setDelegate(std::static_pointer_cast<TSNSelectAlbumsTableView>(shared_from_this()));
    checkForPhotosPermission();
}

int TSNSelectAlbumsTableView::tilesInRow() const {
    return TSNSelectAlbumsTableViewPadCell::tilesInRow(m_orientation);
}

void TSNSelectAlbumsTableView::setOrientation(QDLInterfaceOrientation orientation) {
    if (tsnphotos::isPortrait(orientation) == tsnphotos::isPortrait(m_orientation)) {
        return;
    }
    m_orientation = orientation;
    reloadData();
}

void TSNSelectAlbumsTableView::checkForPhotosPermission() {
    // No alert is shown while access is granted, while the request is still pending, or once an
    // alert has already been shown. m_isAlert is never reset.
    if (VXRPhotoLibrary::hasPhotosPermission() || VXRPhotoLibrary::needAuthorization() ||
        m_isAlert) {
        return;
    }
    tsnphotos::showNoAccessAlert(tsnphotos::NoAccess::Photos);
    m_isAlert = true;
}

void TSNSelectAlbumsTableView::updateData() {
    // The offset is saved before the reload. It is restored through clampedOffset after
    // layoutIfNeeded has laid out the new content, which may be shorter.
    const gfx::Point offset = contentOffset();
    TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
    m_countItems = TSNPhotoLibrary::sharedLibrary()->albumsNumber();
    reloadData();
    layoutIfNeeded();
    setContentOffset(clampedOffset(offset));
    checkForPhotosPermission();
}

gfx::Size TSNSelectAlbumsTableView::coverPixelSize(double side) {
    // The side is rounded up to whole pixels. The phone cover of 69 becomes 207 by 207 at scale 3
    // and 138 by 138 at scale 2.
    const double pixels = std::ceil(side * kit::Screen::main().scale());
    return {pixels, pixels};
}

int TSNSelectAlbumsTableView::tableViewNumberOfRowsInSection(kit::TableView&, int) {
    if (!m_isPad) {
        return static_cast<int>(m_countItems);
    }
    const long k = tilesInRow();
    // This is ceiling division. For example, 10 albums at 4 per row gives (10 + 3) / 4 = 3 rows,
    // and 0 albums gives 0 rows.
    return static_cast<int>((m_countItems + k - 1) / k);
}

double TSNSelectAlbumsTableView::tableViewHeightForRowAtIndexPath(kit::TableView&,
                                                                  const kit::IndexPath&) {
    return m_isPad ? TSNSelectAlbumsTableViewPadCell::kRowHeight
                   : TSNSelectAlbumsTableViewCell::kRowHeight;
}

std::shared_ptr<kit::TableViewCell>
TSNSelectAlbumsTableView::tableViewCellForRowAtIndexPath(kit::TableView&,
                                                         const kit::IndexPath& indexPath) {
    const auto library = TSNPhotoLibrary::sharedLibrary();
    std::weak_ptr<TSNSelectAlbumsTableView> weakSelf =
        std::static_pointer_cast<TSNSelectAlbumsTableView>(shared_from_this());
    if (!m_isPad) {
        auto cell = std::dynamic_pointer_cast<TSNSelectAlbumsTableViewCell>(
            dequeueReusableCell(kCellIdentifier));
        if (!cell) {
            cell = TSNSelectAlbumsTableViewCell::make(kCellIdentifier);
        }
        const long index = indexPath.row;
        const auto album = library->albumAtIndex(index);
        // A reload after a library change can put another album in this row: covers are
        // matched to the album they were asked for, not to the row.
        cell->requestedAlbum = album ? album->identifier() : std::string();
        // The old cover is cleared first, so a reused cell never shows the previous album's cover
        // while the new one loads. A missing album leaves the row blank and makes no request.
        cell->updatePreviewImage({}, {}, {});
        cell->updateTitle(album ? album->localizedTitle() : std::string());
        cell->updateCount(album ? std::to_string(album->assetsNumber()) : std::string());
        if (album) {
            useCoverSize(*album, coverPixelSize(69));
            std::weak_ptr<TSNSelectAlbumsTableViewCell> weakCell = cell;
            requestAlbumCover(
                *album,
                [weakCell] {
                    const auto c = weakCell.lock();
                    return c ? c->requestedAlbum : std::string();
                },
                [weakCell](const gfx::Image& image) {
                    if (const auto c = weakCell.lock()) {
                        c->updatePreviewImage(image, {}, {});
                    }
                });
        }
        return cell;
    }

    auto cell = std::dynamic_pointer_cast<TSNSelectAlbumsTableViewPadCell>(
        dequeueReusableCell(kCellIdentifier));
    if (!cell) {
        // The callback is attached only when a cell is created, and reused cells keep it. It looks
        // up m_didSelectCell at tap time, so a later setDidSelectCell still takes effect.
        cell = TSNSelectAlbumsTableViewPadCell::make(kCellIdentifier, m_orientation);
        cell->setAlbumSelected([weakSelf](long albumIndex) {
            const auto self = weakSelf.lock();
            if (self && self->m_didSelectCell) {
                const auto block = self->m_didSelectCell;
                block(albumIndex);
            }
        });
    }
    cell->setRow(indexPath.row);
    // A reused cell may have been built for the other orientation, so the current orientation is
    // applied on every use.
    cell->setOrientation(m_orientation);
    const int k = tilesInRow();
    std::weak_ptr<TSNSelectAlbumsTableViewPadCell> weakCell = cell;
    // Every slot is cleared and disabled first. Only slots below k get an album, so with k of 3
    // the slots from 3 up stay blank.
    for (int slot = 0; slot < TSNSelectAlbumsTableViewPadCell::kSlots; ++slot) {
        cell->updatePreviewImage({}, {}, {}, slot);
        cell->updateTitle({}, slot);
        cell->updateCount({}, slot);
        cell->userInterectionEnabled(false, slot);
        // For example, in row 2 with 4 per row, slot 1 shows album 9.
        const long albumIndex = slot + static_cast<long>(indexPath.row) * k;
        // Cleared even when the slot stays empty, so late replies for the slot's previous album
        // are dropped.
        cell->requestedAlbums[static_cast<std::size_t>(slot)].clear();
        const auto album = slot < k ? library->albumAtIndex(albumIndex) : nullptr;
        if (!album) {
            continue;
        }
        cell->requestedAlbums[static_cast<std::size_t>(slot)] = album->identifier();
        useCoverSize(*album, coverPixelSize(TSNSelectAlbumsTableViewPadCell::kTileSide));
        requestAlbumCover(
            *album,
            [weakCell, slot] {
                const auto c = weakCell.lock();
                return c ? c->requestedAlbums[static_cast<std::size_t>(slot)] : std::string();
            },
            [weakCell, slot](const gfx::Image& image) {
                if (const auto c = weakCell.lock()) {
                    c->updatePreviewImage(image, {}, {}, slot);
                }
            });
        // getTextsForIndex runs its completion before it returns, so the reference capture is only
        // used within this turn of the loop.
        getTextsForIndex(albumIndex, [&](const std::string& title, const std::string& count) {
            cell->updateTitle(title, slot);
            cell->updateCount(count, slot);
        });
        // Only slots that hold an album accept touches, so an empty tile's button does nothing.
        cell->userInterectionEnabled(true, slot);
    }
    return cell;
}

void TSNSelectAlbumsTableView::tableViewDidSelectRowAtIndexPath(kit::TableView&,
                                                                const kit::IndexPath& indexPath) {
    // On the pad, selection comes from the tile buttons, so row taps are ignored.
    if (m_isPad || !m_didSelectCell) {
        return;
    }
    // The callback is copied before the call, so it stays alive even if the callback replaces it
    // while running.
    const auto block = m_didSelectCell;
    block(indexPath.row);
}

void TSNSelectAlbumsTableView::getTextsForIndex(
    long albumIndex,
    const std::function<void(const std::string&, const std::string&)>& completion) {
    const auto album = TSNPhotoLibrary::sharedLibrary()->albumAtIndex(albumIndex);
    if (completion) {
        // With no album at the index, both texts are empty strings. The completion is called
        // synchronously, and only when it is set.
        completion(album ? album->localizedTitle() : std::string(),
                   album ? std::to_string(album->assetsNumber()) : std::string());
    }
}

gfx::Rect TSNSelectAlbumsTableView::getRectPreviewAlbumIndex(long albumIndex) {
    const int k = tilesInRow();
    // For example, album 9 with 4 per row is in row 2, slot 1.
    const int row = static_cast<int>(albumIndex / k);
    const int slot = static_cast<int>(albumIndex % k);
    const auto host = superview();
    const auto indexPath = kit::IndexPath::forRow(row, 0);
    gfx::Rect rowRect = rectForRow(indexPath);
    if (host) {
        // Without a superview, the rect stays in the table's own coordinates.
        rowRect = convertRectTo(rowRect, host.get());
    }
    gfx::Point offset;
    if (const auto cell =
            std::dynamic_pointer_cast<TSNSelectAlbumsTableViewPadCell>(cellForRow(indexPath))) {
        offset = cell->itemOffsetForIndex(slot);
    } else {
        // Off screen: where the tile sits in its row, with the row brought to the nearest edge.
        const double side = TSNSelectAlbumsTableViewPadCell::kTileSide;
        const double width = bounds().width();
        // The tiles are assumed to be centred with 64 between them and to start 50 into the row.
        // With a side of 150, a width of 768 and 3 per row, 578 is used and slot 1 starts at x 95
        // + 214 = 309.
        const double used = k * side + (k - 1) * 64;
        offset = {(width - used) / 2 + slot * (side + 64), 50};
        if (host) {
            const gfx::Rect visible = convertRectTo(bounds(), host.get());
            // A row at low puts the tile's top at the visible top, and a row at high puts its
            // bottom at the visible bottom. max keeps high at or above low when the visible area
            // is shorter than a tile.
            const double low = visible.origin.y - 50;
            const double high = std::max(low, visible.maxY() - 50 - side);
            rowRect.origin.y = std::clamp(rowRect.origin.y, low, high);
        }
    }
    return {
        {offset.x, rowRect.origin.y + offset.y},
        {TSNSelectAlbumsTableViewPadCell::kTileSide, TSNSelectAlbumsTableViewPadCell::kTileSide}};
}

void TSNSelectAlbumsTableView::getPreviewAlbumIndex(
    long albumIndex, const std::function<void(const std::shared_ptr<TSNSelectAlbumsPreviewPadView>&,
                                              const gfx::Image&)>& completion) {
    const int k = tilesInRow();
    const auto cell = std::dynamic_pointer_cast<TSNSelectAlbumsTableViewPadCell>(
        cellForRow(kit::IndexPath::forRow(static_cast<int>(albumIndex / k), 0)));
    // The tile is null when its row is not on screen. The completion then gets null and an empty
    // image.
    const auto tile = cell ? cell->itemForIndex(static_cast<int>(albumIndex % k)) : nullptr;
    if (completion) {
        completion(tile, tile ? tile->getPreviewImage() : gfx::Image());
    }
}
