#pragma once

// The photo library, backed by a folder (the XDG Pictures folder by default).
//
// - Albums are the folder's sub-folders (one level); the smart album of every photo holds the
//   folder's own photos and those of every album. Photos are JPEG and PNG files, in capture order
//   (EXIF DateTimeOriginal, else the modification time; ties by identifier).
// - The metadata is kept in an index (PhotoIndex). The first look builds it on the calling
//   thread; `reload()` and noticed changes rebuild it on a worker queue, reading only new or
//   changed files, so later looks from the main thread are cheap. Start-up code can call
//   `reload()` early to have the index ready before the first look. With `indexOffMainThread`
//   the main thread never builds it: its first look finds an empty library while the worker
//   builds, and listeners hear when the photos arrive. With `keptIndexFile` the index is kept
//   between runs, so a new process reads no photo's header again, only the folders; what was
//   kept is shown before the folder is walked, and a first walk (nothing kept) shows what it
//   has read so far now and then, so a large library fills in while it is read. A walk that
//   only checks what is shown (the kept index, a noticed change) runs at low priority: the
//   main thread outranks it while a person scrolls.
// - Nothing is read from the folder while the permissions say no: fetches are empty, picture
//   requests fail, new photos are refused.
// - Pictures are read and decoded on worker threads; each request's completion runs exactly once,
//   on the main queue, also when it fails or is cancelled.
// - New photos go to the application's album folder under new names, written atomically and
//   never over an existing file.
// - Changes of the folders are noticed through inotify and reported to listeners on the main
//   queue, coalesced.

#include "platform/base/Expected.h"
#include "platform/sys/PhotoTypes.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class PhotoPermissions;

class PhotoStore {
public:
    struct Options {
        /// The library folder; empty = the permissions' library folder, read at every look (so
        /// a change of the setting moves the library).
        std::filesystem::path root;
        /// Whose answer gates every read and write; nullptr = always allowed (tools, benchmarks).
        std::shared_ptr<PhotoPermissions> permissions;
        /// Watch the library folders for changes once the index exists.
        bool observeChanges = true;
        /// Name of the sub-folder that receives the application's new photos.
        std::string applicationAlbumName = "tessivane";
        /// Thumbnails (requests of at most 1024 pixels) go through the freedesktop shared
        /// thumbnail cache: read from it when it holds a current one, written to it otherwise,
        /// in the smallest size that holds what the request needs with the picture's
        /// proportions (a picture too long and thin for every size is not kept there).
        bool useThumbnailCache = true;
        /// Time used in the names of new photos (default: now).
        std::function<std::time_t()> clock;
        /// Where the index is kept between runs; empty: not kept.
        std::filesystem::path keptIndexFile;
        /// The main thread's first look does not wait for the index (see above).
        bool indexOffMainThread = false;
        /// Runs on the indexing thread before each walk of the folder, after the kept index
        /// was shown (tests hold the walk with it).
        std::function<void()> beforeWalk;
        /// Runs on the indexing thread after each walk, before the folders it found are
        /// watched (tests change the folder in that gap).
        std::function<void()> afterWalk;
        /// Runs on the calling thread after each look at the index by a fetch, outside the
        /// store's locks (tests land a walk between two fetches of one caller with it).
        std::function<void()> afterLook;
    };

    using ChangeListener = std::function<void(const PhotoChange&)>;
    using ListenerId = std::uint64_t;
    using ImageCompletion = std::function<void(const ImageResult&)>;
    using CreationCompletion = std::function<void(base::Expected<PhotoAsset>)>;
    using DeletionCompletion = std::function<void(bool success, std::optional<base::Error>)>;
    using ContentEditingCompletion = std::function<void(const ContentEditingInput&)>;

    static std::shared_ptr<PhotoStore> make(Options options);

    /// The application's library: the permissions' folder, gated by PhotoPermissions::shared(),
    /// indexed off the main thread and kept in the caches folder.
    static std::shared_ptr<PhotoStore> shared();
    /// Replaces the application's library; nullptr makes the next shared() build a fresh one.
    /// Returns the previous one.
    static std::shared_ptr<PhotoStore> setShared(std::shared_ptr<PhotoStore> store);

    /// Stops watching; requests in flight still deliver.
    ~PhotoStore();
    PhotoStore(const PhotoStore&) = delete;
    PhotoStore& operator=(const PhotoStore&) = delete;

    std::filesystem::path rootFolder() const;
    /// The folder new photos are saved to (createAsset): the application's album in the
    /// library folder as it is now.
    std::filesystem::path applicationAlbumFolder() const;
    /// True when the permissions allow access (always without permissions).
    bool isAccessGranted() const;

    // --- Index -------------------------------------------------------------------------------

    /// True when an index of the current folder exists, its walk of the folder done.
    bool isIndexed() const;
    /// Changes whenever another index is installed (a walk landed, a kept or partial one was
    /// shown). A caller that puts one picture of the library together from several fetches
    /// reads it before and after them: when it changed, the fetches may have read two indexes.
    std::uint64_t indexVersion() const;
    /// Rebuilds the index on the worker queue; listeners hear of any difference.
    void reload();
    /// Rebuilds the index now, on the calling thread, and returns what changed (listeners are
    /// told on the main queue as well). Nothing without access.
    PhotoChange rescan();

    // --- Fetches (any thread) ----------------------------------------------------------------

    /// The albums of a type (and subtype, when given): the smart album of every photo for
    /// SmartAlbum, the sub-folders for Album (empty ones included). Sorted by Title when the
    /// options ask, else by folder name.
    std::vector<PhotoCollection>
    fetchAssetCollections(AssetCollectionType type,
                          std::optional<AssetCollectionSubtype> subtype = std::nullopt,
                          const FetchOptions& options = {});
    /// The top-level user albums: the sub-folders.
    std::vector<PhotoCollection> fetchTopLevelUserCollections(const FetchOptions& options = {});
    /// The photos of an album (every photo for nullptr), capture order unless the options say
    /// otherwise. An album that no longer exists gives an empty result.
    PhotoFetchResult fetchAssets(const PhotoCollection* collection,
                                 const FetchOptions& options = {});
    std::optional<PhotoAsset> fetchAsset(std::string_view localIdentifier);

    // --- Pictures ----------------------------------------------------------------------------

    /// The picture of a photo at `targetPixels` (kMaximumImageSize: full size). The completion
    /// runs exactly once, on the main queue (on the worker with `deliverOnWorker`): with the
    /// upright image, or with a null image and an error (missing, unreadable, corrupt or
    /// oversized file; no access; cancelled).
    ImageRequestId requestImage(const PhotoAsset& asset, gfx::Size targetPixels, ContentMode mode,
                                const ImageRequestOptions& options, ImageCompletion completion);
    /// Cancels a request: unless its completion already ran, it runs with `cancelled` set and
    /// no image. Unknown ids are ignored. Any thread.
    void cancelImageRequest(ImageRequestId id);

    /// What an editor needs to edit a photo again; the completion runs once on the main queue.
    void requestContentEditingInput(const PhotoAsset& asset,
                                    const ContentEditingInputOptions& options,
                                    ContentEditingCompletion completion);

    // --- Changes -----------------------------------------------------------------------------

    /// Adds a new photo to the application's album. The completion runs once on the main queue
    /// with the new photo (already in the index) or the reason it could not be stored.
    void createAsset(AssetCreationRequest request, CreationCompletion completion);
    /// Removes, on a background worker, what saves into the application's album left behind
    /// when they were killed before the new photo got its name (AssetWriter::removeLeftovers:
    /// only our own temporary files whose save's lock is gone, so that a save under way in
    /// another instance keeps its file). Nothing without access. `done`, when given, runs on
    /// the main queue with the files removed. The application asks once at launch.
    void
    removeUnfinishedSaves(std::function<void(std::vector<std::filesystem::path>)> done = nullptr);
    /// The age from which a temporary file no lock tells about (one of a build before the
    /// lock, or on a filesystem without locks) counts as left behind.
    static constexpr std::chrono::minutes kUnfinishedSaveAge{5};
    /// The start of a new photo's name (and of its temporary file's).
    static constexpr std::string_view kNewPhotoPrefix = "tessivane";

    /// Deletes a photo of the library (and what was stored with it). The completion runs on the
    /// store's worker queue, not the main queue.
    void deleteAsset(const PhotoAsset& asset, DeletionCompletion completion);

    /// Listeners run on the main queue after the index changed. Any thread.
    ListenerId addChangeListener(ChangeListener listener);
    void removeChangeListener(ListenerId id);

    /// The folders watched for changes now (tests).
    std::vector<std::filesystem::path> watchedFolders() const;

    /// Names of what is stored beside a photo made with adjustment data.
    static std::filesystem::path originalSidecarPath(const std::filesystem::path& photo);
    static constexpr std::string_view kAdjustmentFormatAttribute = "tsn.adjustment.format";
    static constexpr std::string_view kAdjustmentVersionAttribute = "tsn.adjustment.version";
    static constexpr std::string_view kAdjustmentDataAttribute = "tsn.adjustment.data";

    struct Impl;

private:
    explicit PhotoStore(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace sys
