/*
 * Shows one album as a grid of square thumbnails in table rows: two per row on a phone, four
 * (portrait) or five (landscape) on a pad. make builds the table and build wires it up, reading
 * the album, sizing rows and asking early for the first screen's thumbnails. Cells fill their
 * slots through requestThumbnail, which adopts those early requests and tracks each outstanding
 * request by cell address and slot in m_inflight; m_unreadable remembers photos that failed to
 * decode. Authorization, foreground and library-folder changes all lead to updateData, which
 * reloads and keeps the scroll position. A tap loads the photo, racing an optional preview against
 * the full picture, and hands the result to m_imageSelectedBlock.
 */
#include "photos/TSNAlbumTableView.h"

#include "adjustments/TSNCropViewController.h"
#include "app/TSNToastView.h"
#include "photos/TSNAlbumTableViewCell.h"
#include "photos/TSNAlbumTableViewPadCell.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNPhotoScreens.h"
#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoAsset.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/ApplicationEvents.h"
#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/ProgressHUD.h"
#include "platform/kit/Screen.h"
#include "platform/sys/PhotoStore.h"
#include "ui/UIColor+TSNColors.h"

#include <algorithm>
#include <cmath>

namespace {

// Log category for the warnings written when a selected photo cannot be opened.
constexpr const char* kTSNAlbumTableViewLog = "photos.grid";
/// Thumbnails are never decoded larger than this side, whatever the slot.
constexpr double kMaxThumbnailPixels = 512;

} // namespace

// build calls shared_from_this, which needs the object to be owned by a shared_ptr already, so it
// cannot run inside the constructor; create grids only through make.
std::shared_ptr<TSNAlbumTableView>
TSNAlbumTableView::make(long albumIndex, QDLInterfaceOrientation orientation,
                        const std::shared_ptr<TSNAlbumTableViewDelegate>& delegate) {
    auto table = std::make_shared<TSNAlbumTableView>(albumIndex, orientation);
    table->build(delegate);
    return table;
}

TSNAlbumTableView::TSNAlbumTableView(long albumIndex, QDLInterfaceOrientation orientation)
    : kit::TableView(gfx::Rect()), m_albumIndex(albumIndex), m_orientation(orientation) {}

// Tears down everything that could still call back: each request a slot waits for, each early
// request not yet taken, and the photo-store listener (0 means none was added).
TSNAlbumTableView::~TSNAlbumTableView() {
    for (const auto& [key, request] : m_inflight) {
        request.first->cancelImageRequest(request.second);
    }
    dropEarlyThumbnails();
    if (m_storeListener != 0) {
        sys::PhotoStore::shared()->removeChangeListener(m_storeListener);
    }
}

// The order matters: the album and row height must be known before the table becomes its own data
// source, and requestFirstScreen needs both.
void TSNAlbumTableView::build(const std::shared_ptr<TSNAlbumTableViewDelegate>& delegate) {
    m_albumDelegate = delegate;
    setTranslatesAutoresizingMaskIntoConstraints(false);
    // Read once: it decides the cell class, the slots per row and the geometry used for selection
    // points.
    m_isPad = tsnphotos::isPad();
    // Zero until updateHeightCell runs; requestFirstScreen treats a zero height as "not ready"
    // rather than dividing by it.
    m_rowHeight = 0;
    setBackgroundColor(tsn_defaultBackgroundColor());
    setSeparatorStyle(kit::TableViewSeparatorStyle::None);
    setShowsVerticalScrollIndicator(false);
    setAllowsSelection(false);

    // Every callback holds only a weak pointer, so observers and requests never keep a dismissed
    // grid alive.
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    // One handler for both events: returning to the foreground may bring a changed permission or
    // library, just as an answered access request does.
    const auto update = [weakSelf](const base::Notification&) {
        // The end of the access request arrives on the answering thread.
        base::DispatchQueue::main().async([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->updateData();
            }
        });
    };
    auto& center = base::NotificationCenter::defaultCenter();
    // The observations end when m_disposeBag is destroyed with the grid.
    m_disposeBag.add(center.observe(VXRPhotosDidEndAuthorizationNotification, nullptr, update));
    m_disposeBag.add(
        center.observe(base::kApplicationWillEnterForegroundNotification, nullptr, update));
    // Photos added, removed or renamed in the library folder while the grid is shown.
    m_storeListener =
        sys::PhotoStore::shared()->addChangeListener([weakSelf](const sys::PhotoChange& change) {
            // Change events carrying nothing are ignored, so they cost no reload.
            if (const auto self = weakSelf.lock(); self && !change.isEmpty()) {
                self->libraryDidChange();
            }
        });

    readAlbum();
    if (!m_album) {
        // The library indexes its folder off the main thread: an index that landed before this
        // grid listened is read now (a later one reaches the listener above).
        TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
        readAlbum();
    }
    updateHeightCell();
    setDataSource(std::static_pointer_cast<TSNAlbumTableView>(shared_from_this()));
    setDelegate(std::static_pointer_cast<TSNAlbumTableView>(shared_from_this()));
    // Runs after the first read, so a refusal is noticed before any cell is asked for.
    checkForPhotosPermission();
    requestFirstScreen();
}

// Starts thumbnail requests for the first screenful before any cell exists, so decoding overlaps
// the table's first layout. Example: a screen height of 800 and a row height of 187.5 give
// ceil(4.27) = 5 rows; on a phone that is 10 photos, fewer when the album holds fewer.
void TSNAlbumTableView::requestFirstScreen() {
    // Nothing to ask for without an album, with no row height yet, or when the delegate forbids
    // fetching.
    if (!m_album || m_rowHeight <= 0 || !fetchAllowed()) {
        return;
    }
    // The grid lies below the bar, so the screen's height covers every row it can show first.
    const double height =
        qdl_heightForOrientation(kit::Screen::main(), tsnphotos::currentInterfaceOrientation());
    const long rows = static_cast<long>(std::ceil(height / m_rowHeight));
    const long last = std::min(m_count, rows * itemsInLine());
    const gfx::Size pixels = thumbnailPixelSize();
    for (long index = 0; index < last; ++index) {
        const auto asset = m_album->assetAtIndex(index);
        if (!asset) {
            continue;
        }
        auto early = std::make_shared<EarlyThumbnail>();
        early->asset = asset;
        early->pixels = pixels;
        // The callback captures only the arrival record: it keeps the image until a cell takes it,
        // or hands it straight to the handler a cell left in taken.
        early->id = asset->requestAssetThumbnailWithSize(
            pixels, [arrival = early->arrival](const gfx::Image& image) {
                arrival->arrived = true;
                arrival->image = image;
                if (arrival->taken) {
                    // The handler is moved into a local before being called, so this arrival
                    // passes it the image once.
                    const auto taken = std::move(arrival->taken);
                    taken(image);
                }
            });
        // Keyed by photo index, which is how requestThumbnail looks an early request up.
        m_early[index] = std::move(early);
    }
}

// Early requests already adopted by a slot were removed from m_early by requestThumbnail, so only
// untaken ones are cancelled here.
void TSNAlbumTableView::dropEarlyThumbnails() {
    for (const auto& [index, early] : m_early) {
        early->asset->cancelImageRequest(early->id);
    }
    m_early.clear();
}

// The first read picks the album by position; every later read follows the identifier found then.
void TSNAlbumTableView::readAlbum() {
    const auto library = TSNPhotoLibrary::sharedLibrary();
    if (m_albumIdentifier.empty()) {
        // No album yet (access undecided, empty library): the starting position decides.
        m_album = library->albumAtIndex(m_albumIndex);
        if (m_album) {
            m_albumIdentifier = m_album->identifier();
        }
    } else {
        // Albums are sorted by their photo counts, so a change can move another album to the
        // old position: the grid would show it under the old title. Follow the album itself.
        const long index = library->indexOfAlbumWithIdentifier(m_albumIdentifier);
        // When the album is no longer found, the old position is kept.
        if (index >= 0) {
            m_albumIndex = index;
        }
        m_album = library->albumAtIndex(index);
    }
    // Without an album the count is 0, so the table shows no rows.
    m_count = m_album ? m_album->assetsNumber() : 0;
}

// An expired or absent delegate does not block fetching.
bool TSNAlbumTableView::fetchAllowed() const {
    const auto delegate = m_albumDelegate.lock();
    return !delegate || delegate->isAllowedToFetchAssets();
}

// A phone always uses 2; only the pad varies with orientation.
int TSNAlbumTableView::itemsInLine() const {
    return m_isPad ? countItemsInLine() : 2;
}

int TSNAlbumTableView::countItemsInLine() const {
    return tsnphotos::isPortrait(m_orientation) ? 4 : 5;
}

// Reloads only when the orientation changes between portrait and landscape; a turn from one
// landscape side to the other keeps the cells as they are.
void TSNAlbumTableView::setOrientation(QDLInterfaceOrientation orientation) {
    if (tsnphotos::isPortrait(orientation) == tsnphotos::isPortrait(m_orientation)) {
        return;
    }
    m_orientation = orientation;
    reloadData();
}

// Unlike setOrientation, always stores the orientation and reloads.
void TSNAlbumTableView::forceUpdateOrientationAndReload(QDLInterfaceOrientation orientation) {
    m_orientation = orientation;
    reloadData();
}

// A row is one square slot plus one gap: with 2 per row and a width of 390, height = (390 − kGap)
// / 2 + kGap. The width comes from the current interface orientation, not from m_orientation.
void TSNAlbumTableView::updateHeightCell() {
    const double width =
        qdl_widthForOrientation(kit::Screen::main(), tsnphotos::currentInterfaceOrientation());
    const double height = (width - kGap) / itemsInLine() + kGap;
    // layoutSubviews calls this on every pass, so reloading only on a real change avoids reloading
    // on each layout.
    if (height != m_rowHeight) {
        m_rowHeight = height;
        reloadData();
    }
}

void TSNAlbumTableView::layoutSubviews() {
    kit::TableView::layoutSubviews();
    updateHeightCell();
    // Once the table has a real height its first cells have adopted their early requests; any
    // still left belong to rows off screen.
    if (!m_early.empty() && bounds().height() > 0) {
        // The first screenful's slots are made: early thumbnails left are of rows not shown.
        dropEarlyThumbnails();
    }
}

// Measured from the first visible cell; with none visible it returns an empty size, which
// getItemPontForIndex replaces with a computed square.
gfx::Size TSNAlbumTableView::itemSize() {
    const auto cells = visibleCells();
    if (cells.empty()) {
        return {};
    }
    if (const auto phone = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(cells.front())) {
        return phone->itemSize();
    }
    if (const auto pad = std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(cells.front())) {
        return pad->itemSize();
    }
    return {};
}

// Slot side times the screen scale, rounded up and capped. Example: a 193-point slot at scale 2
// gives 386 pixels; at scale 3, 579 is capped to 512.
gfx::Size TSNAlbumTableView::thumbnailPixelSize() const {
    const double side = std::max(1.0, m_rowHeight - kGap);
    const double pixels =
        std::min(kMaxThumbnailPixels, std::ceil(side * kit::Screen::main().scale()));
    return {pixels, pixels};
}

// --- Data ----------------------------------------------------------------------------------

void TSNAlbumTableView::updateData() {
    TSN_ASSERT_MAIN_THREAD();
    dropEarlyThumbnails(); // the album may hold other photos at their positions now
    // The library re-sorts its albums first, so readAlbum finds this album at its new position.
    TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
    // The offset is taken before the reload; it is clamped later because the album may now be
    // shorter.
    const gfx::Point offset = contentOffset();
    readAlbum();
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    // The reload runs on a later main-queue turn, after the permission check and the delegate call
    // below.
    base::DispatchQueue::main().async([weakSelf, offset] {
        if (const auto self = weakSelf.lock()) {
            self->reloadData();
            self->layoutIfNeeded();
            self->setContentOffset(self->clampedOffset(offset));
        }
    });
    checkForPhotosPermission();
    if (const auto delegate = m_albumDelegate.lock()) {
        // Called before the posted reload has run.
        delegate->albumTableViewDidUpdateData();
    }
}

void TSNAlbumTableView::libraryDidChange() {
    // A file that changed may read now.
    m_unreadable.clear();
    updateData();
}

// The alert appears at most once per grid, and never while access is granted or still undecided.
void TSNAlbumTableView::checkForPhotosPermission() {
    if (VXRPhotoLibrary::hasPhotosPermission() || VXRPhotoLibrary::needAuthorization() ||
        m_alertShown) {
        return;
    }
    tsnphotos::showNoAccessAlert(tsnphotos::NoAccess::Photos);
    m_alertShown = true;
}

// Rounds up: 7 photos at 2 per row make (7 + 1) / 2 = 4 rows; 0 photos make 0 rows.
int TSNAlbumTableView::tableViewNumberOfRowsInSection(kit::TableView&, int) {
    const long perLine = itemsInLine();
    return static_cast<int>((m_count + perLine - 1) / perLine);
}

double TSNAlbumTableView::tableViewHeightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) {
    return m_rowHeight;
}

std::shared_ptr<kit::TableViewCell>
TSNAlbumTableView::tableViewCellForRowAtIndexPath(kit::TableView&,
                                                  const kit::IndexPath& indexPath) {
    return m_isPad ? ipadTableViewCell(indexPath.row) : iphoneTableViewCell(indexPath.row);
}

// A reused cell gets a new tap block and row each time; its slots are filled only when the
// delegate allows fetching.
std::shared_ptr<kit::TableViewCell> TSNAlbumTableView::iphoneTableViewCell(long row) {
    auto cell =
        std::dynamic_pointer_cast<TSNAlbumTableViewCell>(dequeueReusableCell(kCellIdentifier));
    if (!cell) {
        cell = TSNAlbumTableViewCell::make(kCellIdentifier);
    }
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    // The phone cell reports the photo index itself; left maps to slot 0 and right to slot 1.
    cell->setImageSelectedBlock([weakSelf](long index, bool left, long tappedRow, gfx::Size size) {
        if (const auto self = weakSelf.lock()) {
            self->selectPhotoAtIndex(index,
                                     self->pointForSlot(tappedRow, left ? 0 : 1, left, size));
        }
    });
    cell->setRow(row);
    if (!fetchAllowed()) {
        return cell;
    }
    // A phone cell has exactly two slots, both used.
    fillSlots(cell, row, 2, 2);
    return cell;
}

std::shared_ptr<kit::TableViewCell> TSNAlbumTableView::ipadTableViewCell(long row) {
    auto cell =
        std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(dequeueReusableCell(kCellIdentifier));
    if (!cell) {
        // The orientation is also set on each reuse below, since a reused cell may have been made
        // for the other orientation.
        cell = TSNAlbumTableViewPadCell::make(kCellIdentifier, m_orientation);
    }
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    cell->setImageSelectedBlock([weakSelf](int slot, long tappedRow, gfx::Size size) {
        if (const auto self = weakSelf.lock()) {
            // The pad cell reports a slot, turned into an index by row: row 3, slot 2 at 5 per row
            // is photo 17.
            self->selectPhotoAtIndex(slot + self->itemsInLine() * tappedRow,
                                     self->pointForSlot(tappedRow, slot, false, size));
        }
    });
    cell->setOrientation(m_orientation);
    cell->setRow(row);
    if (!fetchAllowed()) {
        return cell;
    }
    // A pad cell has kSlots slots, which may be more than the row uses; fillSlots clears the extra
    // ones.
    fillSlots(cell, row, TSNAlbumTableViewPadCell::kSlots, itemsInLine());
    return cell;
}

// Clears each slot, wires its placeholder tap, then either cancels the slot's old request or asks
// for its photo, guarding delivery with a per-slot token.
template <class Cell>
void TSNAlbumTableView::fillSlots(const std::shared_ptr<Cell>& cell, long row, int slots,
                                  int perLine) {
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    std::weak_ptr<Cell> weakCell = cell;
    for (int slot = 0; slot < slots; ++slot) {
        const auto view = cell->imageViewAt(slot);
        view->showImage({});
        view->setPlaceholderTappedBlock([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->placeholderTapped();
            }
        });
        // Example: at 4 per row, row 2 slot 1 is photo 9.
        const long index = slot + static_cast<long>(perLine) * row;
        // A slot beyond the row or past the last photo shows nothing, and a request left over from
        // this cell's earlier use is cancelled.
        if (slot >= perLine || index >= m_count) {
            cancelRequest(cell.get(), slot);
            continue;
        }
        // A late thumbnail lands only if the slot still waits for this photo (cells are reused).
        const auto token = cell->nextToken(slot);
        requestThumbnail(
            index, cell.get(), slot,
            [weakCell, slot, token] {
                const auto c = weakCell.lock();
                return c && c->tokenMatches(slot, token);
            },
            [weakCell, slot](const gfx::Image& image, bool failed) {
                if (const auto c = weakCell.lock()) {
                    if (failed) {
                        c->imageViewAt(slot)->showPlaceholder();
                    } else {
                        c->imageViewAt(slot)->showImage(image);
                    }
                }
            });
    }
}

// The key is the cell's address and the slot; the entry is removed before its request is
// cancelled.
void TSNAlbumTableView::cancelRequest(const void* cell, int slot) {
    const auto found = m_inflight.find({cell, slot});
    if (found != m_inflight.end()) {
        const auto request = found->second;
        m_inflight.erase(found);
        request.first->cancelImageRequest(request.second);
    }
}

// Adopts an early request when its pixel size still fits, skips photos known to fail, and
// otherwise asks the store; whatever is still outstanding is recorded in m_inflight so it can be
// cancelled later.
void TSNAlbumTableView::requestThumbnail(long index, const void* cell, int slot,
                                         std::function<bool()> stillWanted,
                                         std::function<void(const gfx::Image&, bool)> apply) {
    // The slot waits for this photo now; what it waited for before is not needed any more.
    cancelRequest(cell, slot);
    std::shared_ptr<EarlyThumbnail> early;
    if (const auto found = m_early.find(index); found != m_early.end()) {
        early = found->second;
        m_early.erase(found);
        // The row height changed since the early request (after a rotation, for example): its size
        // no longer fits, so it is cancelled and a fresh one made.
        if (early->pixels != thumbnailPixelSize()) {
            early->asset->cancelImageRequest(early->id);
            early.reset();
        }
    }
    const auto asset = early ? early->asset : m_album ? m_album->assetAtIndex(index) : nullptr;
    if (!asset) {
        return;
    }
    // Unreadable photos are remembered by their local identifier, not by position, which changes
    // when the album changes.
    const std::string name = asset->phAsset().localIdentifier;
    if (m_unreadable.count(name) != 0) {
        // Known not to decode (the store logged why once): the placeholder, without reading.
        if (early) {
            asset->cancelImageRequest(early->id);
        }
        apply({}, true);
        return;
    }
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    // Shared so the callback can compare against the id that is stored only after the request call
    // returns.
    auto id = std::make_shared<sys::ImageRequestId>(0);
    auto arrived = [weakSelf, cell, slot, id, name, stillWanted = std::move(stillWanted),
                    apply = std::move(apply)](const gfx::Image& image) {
        const bool wanted = stillWanted();
        if (const auto self = weakSelf.lock()) {
            const auto found = self->m_inflight.find({cell, slot});
            // Removes the entry only when it is still this request; a newer request for the same
            // slot may have replaced it.
            if (found != self->m_inflight.end() && found->second.second == *id) {
                self->m_inflight.erase(found);
            }
            // Only a request that ran to its end says that the file is unreadable.
            if (wanted && image.isNull()) {
                self->m_unreadable.insert(name);
            }
        }
        // A reused slot has moved on: this picture belongs to a photo it no longer shows.
        if (!wanted) {
            return;
        }
        apply(image, image.isNull());
    };
    if (!early) {
        *id = asset->requestAssetThumbnailWithSize(thumbnailPixelSize(), std::move(arrived));
    } else if (early->arrival->arrived) {
        arrived(early->arrival->image);
        return;
    } else {
        *id = early->id;
        early->arrival->taken = std::move(arrived);
    }
    m_inflight[{cell, slot}] = {asset, *id};
}

// --- Selection ------------------------------------------------------------------------------

gfx::Point TSNAlbumTableView::pointForSlot(long row, int slot, bool leftPhone, gfx::Size item) {
    const auto superview = this->superview();
    gfx::Rect rowRect = rectForRow(kit::IndexPath::forRow(static_cast<int>(row), 0));
    if (superview) {
        rowRect = convertRectTo(rowRect, superview.get());
    }
    const double y = rowRect.origin.y + m_rowHeight - item.height;
    double x = 0;
    if (!m_isPad) {
        x = leftPhone ? 0 : rowRect.size.width - item.width;
    } else {
        x = slot * (item.width + kGap) + (tsnphotos::isPortrait(m_orientation) ? 0 : 2);
    }
    return {x, y};
}

// Example: on a portrait pad, photo 9 is row 2, slot 1. On a phone, slot 0 is the left photo and
// slot 1 the right.
gfx::Point TSNAlbumTableView::getItemPontForIndex(long index) {
    const long perLine = itemsInLine();
    const long row = index / perLine;
    const int slot = static_cast<int>(index % perLine);
    gfx::Size item = itemSize();
    if (item.width <= 0) {
        const double side = m_rowHeight - kGap;
        item = {side, side};
    }
    return pointForSlot(row, slot, slot == 0, item);
}

// Taps are ignored while a photo is loading; beginAssetLoading also disables interaction until
// deliverSelectedPicture ends it.
void TSNAlbumTableView::selectPhotoAtIndex(long index, gfx::Point point) {
    if (m_loading) {
        return;
    }
    const auto asset = m_album ? m_album->assetAtIndex(index) : nullptr;
    if (!asset) {
        return;
    }
    beginAssetLoading();
    std::weak_ptr<TSNAlbumTableView> weakSelf =
        std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
    // A large photo opens on a preview made from its thumbnail (read from the shared thumbnail
    // cache, where the roll's own thumbnail came from), and its picture lands in the crop screen
    // when decoded. Whichever comes first opens the screen: a picture decoded before its
    // preview opens it alone.
    struct PickRace {
        bool previewShown = false;
        bool pictureArrived = false;
    };
    // Shared by both callbacks; they read and write it only on the main queue, so no locking is
    // needed.
    const auto race = std::make_shared<PickRace>();
    const sys::PhotoAsset& photo = asset->phAsset();
    std::shared_ptr<TSNCropPictureLanding> landing;
    // A preview is asked for only when the crop screen opens this photo's size on a preview;
    // otherwise only the full picture is loaded.
    if (TSNCropViewController::opensOnPreview(photo.pixelWidth, photo.pixelHeight)) {
        landing = std::make_shared<TSNCropPictureLanding>();
        const auto previewOptions = VXRPhotoAssetRequestOptions::make();
        previewOptions->setMaximumPixelSide(TSNCropViewController::kPreviewPixels);
        // Delivered on a worker, so prepare runs off the main thread.
        previewOptions->setDeliversOnWorker(true);
        auto preparePreview =
            TSNCropViewController::previewPreparer(photo.pixelWidth, photo.pixelHeight);
        asset->requestAssetImageWithOptions(
            previewOptions,
            [weakSelf, index, point, race, landing, prepare = std::move(preparePreview)](
                const gfx::Image& image, const std::optional<base::Error>&, bool) {
                if (image.isNull()) {
                    return; // the screen waits for the picture itself
                }
                TSNCropPicture preview = prepare(image);
                preview.landing = landing;
                base::DispatchQueue::main().async(
                    [weakSelf, index, point, race, preview = std::move(preview)] {
                        const auto self = weakSelf.lock();
                        // When the full picture was delivered first, the preview is dropped.
                        if (!self || race->pictureArrived || preview.image.isNull()) {
                            return;
                        }
                        // From now on the full picture goes to landing instead of opening the
                        // screen a second time.
                        race->previewShown = true;
                        self->deliverSelectedPicture(index, preview, point, std::nullopt);
                    });
            });
    }
    // The picture is read and decoded upright on a worker, at a reduced scale and fitted to the
    // crop screen's cap (never enlarged), so a large photo costs the main thread nothing and its
    // full size is never in memory. The same worker then makes the crop screen's own copy for
    // the live view, and the ready picture crosses to the main thread once.
    const auto options = VXRPhotoAssetRequestOptions::make();
    options->setMaximumPixelSide(TSNCropViewController::kMaxImagePixels);
    options->setDeliversOnWorker(true);
    if (landing) {
        // The screen opens on the preview meanwhile: its frames come first, and the decode
        // takes the time they leave (on two cores it would otherwise stretch their passes).
        options->setPriority(base::QueuePriority::Low);
    }
    // The preparer is told whether a preview opens the screen first.
    auto prepare = TSNCropViewController::picturePreparer(landing != nullptr);
    asset->requestAssetImageWithOptions(
        options, [weakSelf, index, point, race, landing, prepare = std::move(prepare)](
                     const gfx::Image& image, const std::optional<base::Error>& error, bool) {
            TSNCropPicture picture;
            // On failure the picture stays empty and the error travels with it.
            if (!image.isNull()) {
                picture = prepare(image);
            }
            base::DispatchQueue::main().async(
                [weakSelf, index, point, race, landing, picture = std::move(picture), error] {
                    if (race->previewShown) {
                        // The crop screen is open on the preview: the picture goes to it.
                        landing->land(picture, picture.image.isNull() ? error : std::nullopt);
                        return;
                    }
                    // Marked before delivery, so a preview arriving later is dropped.
                    race->pictureArrived = true;
                    if (const auto self = weakSelf.lock()) {
                        self->deliverSelectedPicture(index, picture, point,
                                                     picture.image.isNull() ? error : std::nullopt);
                    }
                });
        });
}

// Ends the loading state whatever the outcome, logs a failed load, then hands the picture, empty
// on failure, to the selection block.
void TSNAlbumTableView::deliverSelectedPicture(long index, const TSNCropPicture& picture,
                                               gfx::Point point,
                                               const std::optional<base::Error>& error) {
    endAssetLoading();
    if (picture.image.isNull()) {
        base::Log::warning(kTSNAlbumTableViewLog,
                           "cannot open photo " + std::to_string(index) + ": " +
                               (error ? error->describe() : std::string("no picture")));
    }
    if (m_imageSelectedBlock) {
        // The block is copied before the call, so it stays alive even if the call replaces
        // m_imageSelectedBlock.
        const auto block = m_imageSelectedBlock;
        block(index, picture, point);
    }
}

// The toast needs a host view; without a superview a tapped placeholder shows nothing.
void TSNAlbumTableView::placeholderTapped() {
    const auto host = superview();
    if (!host) {
        return;
    }
    const auto toast = TSNToastView::make();
    toast->setTitle(base::localized("This photo cannot be opened."));
    toast->addToView(host);
    toast->showToast();
}

// The HUD is made once and reused; a zero grace time and zero minimum display time make it appear
// and disappear at once.
void TSNAlbumTableView::beginAssetLoading() {
    m_loading = true;
    setUserInteractionEnabled(false);
    if (!m_progressHUD) {
        m_progressHUD = kit::ProgressHUD::make();
        m_progressHUD->setGraceTime(0);
        m_progressHUD->setMinimumDisplayTime(0);
    }
    m_progressHUD->showSpinner();
}

void TSNAlbumTableView::endAssetLoading() {
    m_loading = false;
    setUserInteractionEnabled(true);
    if (m_progressHUD) {
        m_progressHUD->dismiss();
    }
}

// Waits at most kVisibleImagesWait from now for outstanding thumbnails.
void TSNAlbumTableView::getVisibleImages(const VisibleImagesBlock& block) {
    getVisibleImages(block, base::Clock::currentTime() + kVisibleImagesWait);
}

void TSNAlbumTableView::getVisibleImages(const VisibleImagesBlock& block, double deadline) {
    layoutIfNeeded();
    // The transitions fly the thumbnails: give those already asked for a moment to arrive.
    if (!m_inflight.empty() && base::Clock::currentTime() < deadline) {
        std::weak_ptr<TSNAlbumTableView> weakSelf =
            std::static_pointer_cast<TSNAlbumTableView>(shared_from_this());
        base::DispatchQueue::main().after(0.02, [weakSelf, block, deadline] {
            if (const auto self = weakSelf.lock()) {
                self->getVisibleImages(block, deadline);
            } else if (block) {
                block({}, {});
            }
        });
        return;
    }
    std::vector<gfx::Rect> rects;
    std::vector<gfx::Image> images;
    const auto superview = this->superview();
    // Only pad cells are read, since the cast below fails for phone cells; on a phone both lists
    // come back empty.
    const int perLine = countItemsInLine();
    for (const auto& indexPath : indexPathsForVisibleRows()) {
        const auto cell =
            std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(cellForRow(indexPath));
        if (!cell) {
            continue;
        }
        gfx::Rect rowRect = rectForRow(indexPath);
        if (superview) {
            rowRect = convertRectTo(rowRect, superview.get());
        }
        const gfx::Size item = cell->itemSize();
        for (int slot = 0; slot < perLine; ++slot) {
            const gfx::Image image = cell->imageFromIndex(slot);
            // Empty slots and placeholders are skipped, so rects and images stay paired index by
            // index.
            if (image.isNull() || cell->imageViewAt(slot)->isShowingPlaceholder()) {
                continue;
            }
            // The same placement as pointForSlot uses on a pad.
            const double x =
                slot * (item.width + kGap) + (tsnphotos::isPortrait(m_orientation) ? 0 : 2);
            const double y = rowRect.origin.y + m_rowHeight - item.height;
            rects.emplace_back(gfx::Point{x, y}, item);
            images.push_back(image);
        }
    }
    // The block receives the rects and images as two lists of equal length.
    if (block) {
        block(rects, images);
    }
}
