#pragma once

// The photo grid of the photo roll: the photos of one album, newest first, as square
// thumbnails, two a row on phones, four (portrait) or five (landscape) on the pad. A tap loads
// the photo's full picture (upright, off the main thread) under a loading overlay and reports
// it; a large photo is reported at once as a preview made from its thumbnail, and its picture
// lands in the preview's landing when decoded. The grid follows the end of the access request, the
// return to the foreground and changes of the library folder, keeping the visible position; it
// shows the photos no-access alert at most once, and gives the photo-screen transitions its visible
// thumbnails.
//
// Thumbnails are decoded at the size of a slot in screen pixels on worker threads; a row hands
// out a token per request, so a thumbnail that arrives after its row was reused is dropped. A
// photo that cannot be read shows a neutral tile; tapping it shows a short message.

#include "platform/base/Disposable.h"
#include "platform/kit/TableView.h"
#include "platform/sys/PhotoTypes.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kit {
class ProgressHUD;
}
struct TSNCropPicture;
class VXRPhotoAlbum;
class VXRPhotoAsset;

class TSNAlbumTableViewDelegate {
public:
    virtual ~TSNAlbumTableViewDelegate() = default;
    /// Thumbnails are requested only while this answers true.
    virtual bool isAllowedToFetchAssets() = 0;
    /// The grid read its album again (after a library change): its position and title may have
    /// moved.
    virtual void albumTableViewDidUpdateData() {}
};

class TSNAlbumTableView : public kit::TableView,
                          public kit::TableViewDataSource,
                          public kit::TableViewDelegate {
public:
    /// (photo index, the picture readied for the crop screen (its image null when the photo
    /// cannot be opened), point)
    using ImageSelectedBlock =
        std::function<void(long index, const TSNCropPicture& picture, gfx::Point point)>;
    using VisibleImagesBlock =
        std::function<void(const std::vector<gfx::Rect>& rects, const std::vector<gfx::Image>&)>;

    static constexpr double kGap = 4;
    static constexpr const char* kCellIdentifier = "Cell";

    /// initWithAlbumIndex:orientation:delegate:
    static std::shared_ptr<TSNAlbumTableView>
    make(long albumIndex, QDLInterfaceOrientation orientation,
         const std::shared_ptr<TSNAlbumTableViewDelegate>& delegate);
    TSNAlbumTableView(long albumIndex, QDLInterfaceOrientation orientation);
    ~TSNAlbumTableView() override;

    /// The position of the shown album in the library's list. The grid follows its album by
    /// identity: after a reload the album may sit at another position.
    long albumIndex() const { return m_albumIndex; }
    /// The shown album's identity; empty until an album was found at the starting position.
    const std::string& albumIdentifier() const { return m_albumIdentifier; }
    QDLInterfaceOrientation orientation() const { return m_orientation; }
    /// Stores and reloads only when the portrait-ness changes.
    void setOrientation(QDLInterfaceOrientation orientation);
    /// Stores and reloads in any case.
    void forceUpdateOrientationAndReload(QDLInterfaceOrientation orientation);
    void setImageSelectedBlock(ImageSelectedBlock block) {
        m_imageSelectedBlock = std::move(block);
    }

    /// Photos a row: 2 on phones; on the pad 4 in portrait, 5 otherwise.
    int itemsInLine() const;
    /// The pad values (4 or 5), asked by the pad transitions.
    int countItemsInLine() const;
    long photoCount() const { return m_count; }
    double rowHeightValue() const { return m_rowHeight; }
    /// The first visible cell's thumbnail size; zero without cells.
    gfx::Size itemSize();

    /// Reloads the library's albums, reads the photo count again, reloads the rows and checks
    /// the access. Keeps the visible position.
    void updateData();
    void checkForPhotosPermission();
    bool noAccessAlertShown() const { return m_alertShown; }
    void updateHeightCell();
    void beginAssetLoading();
    void endAssetLoading();
    bool isLoadingAsset() const { return m_loading; }
    /// Ends the loading and hands a picked photo's picture to the selection block (main thread).
    void deliverSelectedPicture(long index, const TSNCropPicture& picture, gfx::Point point,
                                const std::optional<base::Error>& error);

    /// How long getVisibleImages waits at most for thumbnails already asked for.
    static constexpr double kVisibleImagesWait = 0.4;
    /// Rectangles (in the superview's coordinates) and pictures of the visible thumbnails, once
    /// the thumbnails asked for have arrived (or after kVisibleImagesWait); on the main queue
    /// then, else at once.
    void getVisibleImages(const VisibleImagesBlock& block);
    /// The top-left corner of a photo's thumbnail in the superview's coordinates.
    gfx::Point getItemPontForIndex(long index);

    /// A photo's slot was tapped (what the cells report).
    void selectPhotoAtIndex(long index, gfx::Point point);

    // Table data source and delegate.
    int tableViewNumberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell>
    tableViewCellForRowAtIndexPath(kit::TableView& tableView,
                                   const kit::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(kit::TableView& tableView,
                                            const kit::IndexPath& indexPath) override;

    void layoutSubviews() override;

    /// The album shown (nullptr without one).
    const std::shared_ptr<VXRPhotoAlbum>& album() const { return m_album; }

    /// The size of a thumbnail in pixels for the current slot size.
    gfx::Size thumbnailPixelSize() const;

private:
    void build(const std::shared_ptr<TSNAlbumTableViewDelegate>& delegate);
    bool fetchAllowed() const;
    void readAlbum();
    std::shared_ptr<kit::TableViewCell> iphoneTableViewCell(long row);
    std::shared_ptr<kit::TableViewCell> ipadTableViewCell(long row);
    /// Empties `cell`'s slots and asks for the thumbnails of row `row`'s photos (slots past
    /// `perLine` or past the last photo stay empty).
    template <class Cell>
    void fillSlots(const std::shared_ptr<Cell>& cell, long row, int slots, int perLine);
    /// Asks for photo `index`'s thumbnail; `apply` runs with it (or a null image on failure)
    /// unless `stillWanted` says the slot has moved on.
    void requestThumbnail(long index, const void* cell, int slot, std::function<bool()> stillWanted,
                          std::function<void(const gfx::Image&, bool failed)> apply);
    void cancelRequest(const void* cell, int slot);
    void placeholderTapped();
    gfx::Point pointForSlot(long row, int slot, bool leftPhone, gfx::Size itemSize);
    void libraryDidChange();
    void getVisibleImages(const VisibleImagesBlock& block, double deadline);

    long m_albumIndex;
    std::string m_albumIdentifier;
    QDLInterfaceOrientation m_orientation;
    std::weak_ptr<TSNAlbumTableViewDelegate> m_albumDelegate;
    ImageSelectedBlock m_imageSelectedBlock;
    std::shared_ptr<kit::ProgressHUD> m_progressHUD;
    std::shared_ptr<VXRPhotoAlbum> m_album;
    long m_count = 0;
    bool m_isPad = false;
    double m_rowHeight = 0;
    bool m_alertShown = false;
    bool m_loading = false;
    base::DisposeBag m_disposeBag;
    std::uint64_t m_storeListener = 0;
    /// Photos whose thumbnail could not be made, by identifier.
    std::set<std::string> m_unreadable;
    std::map<std::pair<const void*, int>,
             std::pair<std::shared_ptr<VXRPhotoAsset>, sys::ImageRequestId>>
        m_inflight;

    /// A thumbnail of the first screenful, asked for when the grid is made: it decodes while
    /// the screen is built and laid out, and the slot that shows its photo takes it over.
    struct EarlyThumbnail {
        std::shared_ptr<VXRPhotoAsset> asset;
        gfx::Size pixels;
        sys::ImageRequestId id = 0;
        /// What the request's completion holds: never the asset, whose store holds the
        /// completion until it runs (a store let go with the request waiting would keep itself).
        struct Arrival {
            bool arrived = false;
            gfx::Image image;
            /// Set by the slot that took the request over: runs when the thumbnail arrives.
            std::function<void(const gfx::Image&)> taken;
        };
        std::shared_ptr<Arrival> arrival = std::make_shared<Arrival>();
    };
    /// Asks for the thumbnails of the photos the first screenful shows (by the screen's height).
    void requestFirstScreen();
    /// Cancels the early requests no slot took over.
    void dropEarlyThumbnails();
    /// By photo index.
    std::map<long, std::shared_ptr<EarlyThumbnail>> m_early;
};
