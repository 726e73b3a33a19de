#include "platform/sys/PhotoStore.h"

#include "platform/base/AppFolders.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/AssetWriter.h"
#include "platform/sys/FolderWatcher.h"
#include "platform/sys/PhotoImageLoader.h"
#include "platform/sys/PhotoIndex.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/ThumbnailCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace sys {

namespace {

constexpr std::string_view kPhotoStoreLog = "photos.store";

using Snapshot = PhotoIndex::Snapshot;
using SnapshotPtr = std::shared_ptr<const Snapshot>;

base::Error noAccessError() {
    return base::Error(std::make_error_code(std::errc::permission_denied),
                       "photo library access is not granted");
}

base::Error cancelledError() {
    return base::Error(std::make_error_code(std::errc::operation_canceled),
                       "the request was cancelled");
}

bool accessAllowed(const std::shared_ptr<PhotoPermissions>& permissions) {
    return !permissions || permissions->status() == AuthorizationStatus::Authorized;
}

/// -1, 0 or 1 for two photos by one sort key.
int compareAssets(const PhotoAsset& a, const PhotoAsset& b, SortDescriptor::Key key) {
    switch (key) {
    case SortDescriptor::Key::CreationDate:
        return a.creationDate < b.creationDate ? -1 : (b.creationDate < a.creationDate ? 1 : 0);
    case SortDescriptor::Key::ModificationDate:
        return a.modificationDate < b.modificationDate
                   ? -1
                   : (b.modificationDate < a.modificationDate ? 1 : 0);
    case SortDescriptor::Key::FileName: {
        const int byName = a.fileName().compare(b.fileName());
        return byName < 0 ? -1 : (byName > 0 ? 1 : 0);
    }
    case SortDescriptor::Key::Title:
        return 0;
    }
    return 0;
}

template <class T, class Compare>
void sortBy(std::vector<T>& items, const std::vector<SortDescriptor>& descriptors,
            Compare compare) {
    if (descriptors.empty()) {
        return;
    }
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        for (const SortDescriptor& descriptor : descriptors) {
            const int order = compare(a, b, descriptor.key);
            if (order != 0) {
                return descriptor.ascending ? order < 0 : order > 0;
            }
        }
        return false;
    });
}

/// A thumbnail request's way through the shared thumbnail cache.
class ThumbnailRoad {
public:
    /// A thumbnail kept in the cache may fall short of its size by this share (a step of the
    /// JPEG decoder's eighths short of a 12-megapixel photo's 512: 500 pixels), so that the
    /// decode for a tile stops at the scale the tile needs, not at twice it. The standard caps
    /// a thumbnail's size; it never enlarges one.
    static constexpr double kCacheSizeShare = 15.0 / 16.0;

    /// The road for a request, when its target is a thumbnail size and the file has a time.
    static std::optional<ThumbnailRoad> plan(const std::filesystem::path& path, gfx::Size target,
                                             ContentMode mode, gfx::Size assetPixels) {
        if (PhotoImageLoader::isMaximumSize(target)) {
            return std::nullopt;
        }
        const bool known = assetPixels.width > 0 && assetPixels.height > 0;
        const double longest = std::max(assetPixels.width, assetPixels.height);
        const double shortest = std::min(assetPixels.width, assetPixels.height);
        // The cache keeps proportions: filling a target takes a longer side than it.
        double needed = std::max(target.width, target.height);
        if (mode == ContentMode::AspectFill) {
            needed *= known ? longest / shortest : 4.0 / 3.0;
        }
        if (known) {
            // In a size where the thumbnail would be less than a pixel across (a 1024 x 1 line
            // in the 128 size, drawn a whole pixel high) it cannot keep its proportions.
            needed = std::max(needed, longest / shortest);
        }
        const auto size = ThumbnailCache::sizeFor(std::ceil(needed));
        const auto mtime = ThumbnailCache::modificationTime(path);
        if (!size || !mtime) {
            return std::nullopt;
        }
        return ThumbnailRoad{ThumbnailCache::shared(), path, *mtime, *size, target, mode};
    }

    std::optional<gfx::Image> lookUp() const {
        auto cached = m_cache->read(m_path, m_mtime, m_size);
        if (!cached) {
            return std::nullopt;
        }
        return PhotoImageLoader::scaleToTarget(*cached, static_cast<int>(m_target.width),
                                               static_cast<int>(m_target.height), m_mode,
                                               ThumbnailCache::kScaling);
    }

    /// The photo decoded once, reduced by its decoder as far as the request's picture and the
    /// cache's size allow; both are made from it (`target`, `storeLater`).
    base::Expected<gfx::Image> decode(std::span<const std::uint8_t> bytes,
                                      std::uint64_t maxPixels) const {
        const double side = ThumbnailCache::pixels(m_size);
        // A filled target is covered on both sides; a fitted one is never larger than the
        // cache's size, which the share below reaches.
        const gfx::Size cover = m_mode == ContentMode::AspectFill ? m_target : gfx::Size();
        return PhotoImageLoader::decodeReduced(bytes, {side, side}, kCacheSizeShare, cover,
                                               maxPixels);
    }

    /// The request's picture, resampled once from the decoded photo.
    base::Expected<gfx::Image> target(const gfx::Image& decoded) const {
        gfx::Image scaled = PhotoImageLoader::scaleToTarget(
            decoded, static_cast<int>(m_target.width), static_cast<int>(m_target.height), m_mode,
            ThumbnailCache::kScaling);
        if (scaled.isNull()) {
            return gfx::imageError(gfx::ImageError::OutOfMemory, "no memory to scale the picture");
        }
        return scaled;
    }

    /// The shared cache's thumbnail, fitted from the decoded photo and stored on a background
    /// worker: fitting, encoding and writing the PNG took most of a cold tile's time when they
    /// stood before it.
    void storeLater(const gfx::Image& decoded) const {
        m_cache->writeLater(m_path, m_mtime, decoded, m_size);
    }

private:
    ThumbnailRoad(std::shared_ptr<ThumbnailCache> cache, std::filesystem::path path,
                  std::int64_t mtime, ThumbnailCache::Size size, gfx::Size target, ContentMode mode)
        : m_cache(std::move(cache)), m_path(std::move(path)), m_mtime(mtime), m_size(size),
          m_target(target), m_mode(mode) {}

    std::shared_ptr<ThumbnailCache> m_cache;
    std::filesystem::path m_path;
    std::int64_t m_mtime;
    ThumbnailCache::Size m_size;
    gfx::Size m_target;
    ContentMode m_mode;
};

struct RequestState {
    ImageRequestId id = 0;
    std::atomic<bool> cancelled{false};
    PhotoStore::ImageCompletion completion;
    /// The completion runs on the worker that made the picture, not on the main queue.
    bool onWorker = false;
};

/// The union of two sorted lists of identifiers, sorted.
std::vector<std::string> mergeIds(std::vector<std::string> a, std::vector<std::string> b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    std::vector<std::string> merged;
    merged.reserve(a.size() + b.size());
    std::set_union(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()),
                   std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()),
                   std::back_inserter(merged));
    return merged;
}

/// Adds a later change to one not yet told (both lists sorted, as `difference` makes them).
void mergeChange(PhotoChange& into, PhotoChange later) {
    into.insertedAssetIds =
        mergeIds(std::move(into.insertedAssetIds), std::move(later.insertedAssetIds));
    into.removedAssetIds =
        mergeIds(std::move(into.removedAssetIds), std::move(later.removedAssetIds));
    into.changedAssetIds =
        mergeIds(std::move(into.changedAssetIds), std::move(later.changedAssetIds));
    into.albumsChanged = into.albumsChanged || later.albumsChanged;
}

/// Reads a photo's bytes, telling the progress handler; an error, or nothing when stopped.
std::optional<base::Expected<base::Bytes>>
readPhoto(const std::filesystem::path& path,
          const std::function<void(double, bool*)>& progressHandler) {
    auto bytes = gfx::readImageFileBytes(path, gfx::kDefaultMaxImageFileBytes);
    if (bytes && progressHandler) {
        bool stop = false;
        progressHandler(1.0, &stop);
        if (stop) {
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace

struct PhotoStore::Impl : std::enable_shared_from_this<Impl> {
    Options options;
    base::DispatchQueue indexQueue = base::DispatchQueue::makeSerial(
        "sys.photo-store.index", base::QueueStart::Active, base::QueuePriority::Default);
    /// Walks that only check what is already shown (the kept index, an earlier walk): they
    /// run on workers the main thread outranks, while a person scrolls what is shown.
    base::DispatchQueue refreshQueue = base::DispatchQueue::makeSerial(
        "sys.photo-store.refresh", base::QueueStart::Active, base::QueuePriority::Low);

    mutable std::mutex mutex;
    SnapshotPtr snapshot;
    /// Counts the indexes installed (under mutex).
    std::uint64_t installs = 0;
    std::uint64_t nextTicket = 1;
    PhotoChange pendingChange;
    bool notifyQueued = false;
    /// Taken by the workers that add to pendingChange, never by the main thread.
    std::mutex notificationMergeMutex;
    std::map<ListenerId, std::shared_ptr<ChangeListener>> listeners;
    ListenerId nextListenerId = 1;
    std::atomic<bool> rebuildQueued{false};
    /// A build for the main thread's first look is under way (under mutex).
    bool backgroundIndexing = false;
    /// The main thread was given an empty library while the index was built (under mutex).
    bool handedOutEmpty = false;

    std::shared_ptr<FolderWatcher> watcher;
    bool watcherStarted = false; // under mutex

    std::mutex requestMutex;
    std::unordered_map<ImageRequestId, std::shared_ptr<RequestState>> requests;
    std::atomic<ImageRequestId> nextRequestId{1};

    std::filesystem::path currentRoot() const {
        if (!options.root.empty()) {
            return options.root;
        }
        return options.permissions ? options.permissions->libraryFolder()
                                   : base::AppFolders::pictures();
    }

    /// Where new photos of the library in `root` go: the one place that says it, for the
    /// saves and for whoever names that folder to the user.
    std::filesystem::path applicationAlbumFolderIn(const std::filesystem::path& root) const {
        return root / options.applicationAlbumName;
    }

    bool accessGranted() const { return accessAllowed(options.permissions); }

    /// The index of the current folder, built now when there is none. Null without access.
    SnapshotPtr current() {
        SnapshotPtr found = look();
        if (options.afterLook) {
            options.afterLook();
        }
        return found;
    }

    SnapshotPtr look() {
        if (!accessGranted()) {
            return nullptr;
        }
        const std::filesystem::path root = currentRoot();
        {
            std::lock_guard lock(mutex);
            if (snapshot && snapshot->root == root) {
                return snapshot;
            }
        }
        if (options.indexOffMainThread && base::isMainThread()) {
            // A large library would hold the main thread for a long time: an empty one now, the
            // photos when the worker has them.
            startBackgroundIndex();
            return emptySnapshot(root);
        }
        return buildNow().first;
    }

    static SnapshotPtr emptySnapshot(const std::filesystem::path& root) {
        auto empty = std::make_shared<Snapshot>();
        empty->root = root;
        empty->allPhotos.localIdentifier = std::string(kAllPhotosCollectionId);
        empty->allAssets = std::make_shared<const std::vector<PhotoAsset>>();
        return empty;
    }

    void startBackgroundIndex() {
        {
            std::lock_guard lock(mutex);
            handedOutEmpty = true;
            if (std::exchange(backgroundIndexing, true)) {
                return;
            }
        }
        indexQueue.async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            const auto finished = [weak] {
                if (const auto store = weak.lock()) {
                    std::lock_guard lock(store->mutex);
                    store->backgroundIndexing = false;
                }
            };
            if (!self->accessGranted()) {
                finished();
                return;
            }
            // The kept index is read and shown at this queue's priority (the first screen waits
            // for it); a walk that only checks it is left to the refresh queue.
            BuildStart start = self->startBuild();
            if (!start.previous) {
                self->walkAndInstall(start);
                finished();
                return;
            }
            self->refreshQueue.async([weak, start = std::move(start), finished] {
                if (const auto store = weak.lock(); store && store->accessGranted()) {
                    store->walkAndInstall(start);
                }
                finished();
            });
        });
    }

    /// A build under way: its folder, order and what it starts from.
    struct BuildStart {
        std::filesystem::path root;
        SnapshotPtr previous;
        std::uint64_t ticket = 0;
        /// Records in the kept file when it was read now; none read: the file is written.
        std::optional<std::size_t> keptRecords;
    };

    /// Builds the index of the current folder and installs it unless a build started later has
    /// already landed. Returns the installed index and what changed.
    std::pair<SnapshotPtr, PhotoChange> buildNow() { return walkAndInstall(startBuild()); }

    /// Takes a ticket and the index to start from; with none yet, reads the kept one and shows
    /// it at once.
    BuildStart startBuild() {
        BuildStart start;
        start.root = currentRoot();
        {
            std::lock_guard lock(mutex);
            start.ticket = nextTicket++;
            start.previous = snapshot;
        }
        if (!start.previous && !options.keptIndexFile.empty()) {
            // What an earlier run knew: only new or changed files are read.
            if (auto kept = PhotoIndex::loadRecords(options.keptIndexFile, start.root)) {
                start.keptRecords = kept->records.size();
                start.previous = std::make_shared<const Snapshot>(std::move(*kept));
                // Shown at once, while the walk finds what changed since.
                showProvisional(PhotoIndex::fromRecords(*start.previous, start.ticket));
            }
        }
        return start;
    }

    /// Walks the folder from `start` and installs the result (see buildNow).
    std::pair<SnapshotPtr, PhotoChange> walkAndInstall(const BuildStart& start) {
        const std::filesystem::path& root = start.root;
        const SnapshotPtr& previous = start.previous;
        const std::uint64_t ticket = start.ticket;
        const std::optional<std::size_t>& keptRecords = start.keptRecords;
        if (options.beforeWalk) {
            options.beforeWalk();
        }
        PhotoIndex::Progress progress;
        if (!previous && !base::isMainThread()) {
            // A first walk of a large library shows what it has read so far now and then.
            progress = [this, ticket](const Snapshot& partial) {
                showProvisional(PhotoIndex::fromRecords(partial, ticket));
            };
        }
        SnapshotPtr built = PhotoIndex::build(root, previous.get(), ticket, progress);
        if (options.afterWalk) {
            options.afterWalk();
        }
        SnapshotPtr shown;
        {
            std::lock_guard lock(mutex);
            if (snapshot && snapshot->ticket > ticket) {
                return {snapshot, {}};
            }
            shown = snapshot;
        }
        PhotoChange change = PhotoIndex::difference(shown.get(), *built);
        // Kept only when it differs from what is kept, and before the index is installed: an
        // index the store calls current is the one the next run starts from (a run that ends
        // right after it landed, or the next store of this process, does not walk again).
        const bool sameAsKept =
            keptRecords && *keptRecords == built->records.size() && built->filesRead == 0;
        if (!options.keptIndexFile.empty() && !sameAsKept && (!shown || !change.isEmpty())) {
            PhotoIndex::save(*built, options.keptIndexFile);
        }
        SnapshotPtr before;
        bool tellEmpty = false;
        {
            std::lock_guard lock(mutex);
            if (snapshot && snapshot->ticket > ticket) {
                return {snapshot, {}};
            }
            before = std::exchange(snapshot, built);
            ++installs;
            tellEmpty = std::exchange(handedOutEmpty, false);
        }
        if (before != shown) {
            change = PhotoIndex::difference(before.get(), *built); // a partial result landed
        }
        // Watch the new folders before anyone hears of them. A folder that appeared while the
        // store ran (the library made again, a new album) may have filled between the walk and
        // its watch, where no event tells of it: it is walked again now that it is watched.
        if (updateWatches(*built) && before) {
            scheduleRebuild();
        }
        if ((before || tellEmpty) && !change.isEmpty()) {
            queueNotification(change);
        }
        return {built, std::move(change)};
    }

    /// Installs an index not yet checked against the folder, unless a walked one is there,
    /// and tells the listeners what it adds.
    void showProvisional(SnapshotPtr provisional) {
        SnapshotPtr before;
        bool tellEmpty = false;
        {
            std::lock_guard lock(mutex);
            if (snapshot && (!snapshot->provisional || snapshot->ticket > provisional->ticket)) {
                return;
            }
            before = std::exchange(snapshot, provisional);
            ++installs;
            tellEmpty = std::exchange(handedOutEmpty, false);
        }
        PhotoChange change = PhotoIndex::difference(before.get(), *provisional);
        if ((before || tellEmpty) && !change.isEmpty()) {
            queueNotification(std::move(change));
        }
    }

    void scheduleRebuild() {
        if (rebuildQueued.exchange(true)) {
            return; // the queued rebuild will see this change too
        }
        // A change noticed in the folder: what is shown stays while the walk finds it.
        refreshQueue.async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            self->rebuildQueued.store(false);
            if (!self->accessGranted()) {
                std::lock_guard lock(self->mutex);
                self->snapshot.reset(); // rebuilt at the next look once access is back
                ++self->installs;
                return;
            }
            self->buildNow();
        });
    }

    /// Watches the folders of `built`; true when one of them was not watched before.
    bool updateWatches(const Snapshot& built) {
        if (!options.observeChanges || !watcher) {
            return false;
        }
        {
            std::lock_guard lock(mutex);
            if (!watcherStarted) {
                watcherStarted = true;
                watcher->start();
            }
        }
        const bool newFolders = watcher->watch(built.folders) > 0;
        // A library folder deleted and made again appears in its parent, not in itself.
        watcher->watchEntry(built.root);
        return newFolders;
    }

    void queueNotification(PhotoChange change) {
        // The index mutex is what the main thread takes for every look: a large library's
        // identifiers are never merged under it. A change not yet told is taken out, merged
        // with this one and put back (a notification that finds nothing meanwhile tells
        // nothing); the merges themselves take turns.
        std::lock_guard merging(notificationMergeMutex);
        PhotoChange waiting;
        {
            std::lock_guard lock(mutex);
            if (pendingChange.isEmpty()) {
                pendingChange = std::move(change);
            } else {
                waiting = std::exchange(pendingChange, PhotoChange());
            }
        }
        if (!waiting.isEmpty()) {
            mergeChange(waiting, std::move(change));
            std::lock_guard lock(mutex);
            pendingChange = std::move(waiting);
        }
        std::lock_guard lock(mutex);
        if (notifyQueued) {
            return;
        }
        notifyQueued = true;
        base::DispatchQueue::main().async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->notifyListeners();
            }
        });
    }

    void notifyListeners() {
        PhotoChange change;
        std::vector<std::pair<ListenerId, std::shared_ptr<ChangeListener>>> targets;
        {
            std::lock_guard lock(mutex);
            change = std::exchange(pendingChange, PhotoChange());
            notifyQueued = false;
            targets.assign(listeners.begin(), listeners.end());
        }
        if (change.isEmpty()) {
            return; // taken out for a merge: told when it is back
        }
        for (const auto& [id, listener] : targets) {
            {
                std::lock_guard lock(mutex);
                if (listeners.count(id) == 0) {
                    continue; // removed by an earlier listener of this round
                }
            }
            (*listener)(change);
        }
    }

    static void deliver(const std::weak_ptr<Impl>& weak, const std::shared_ptr<RequestState>& state,
                        ImageResult result) {
        auto finish = [weak, state, result = std::move(result)]() mutable {
            if (const auto self = weak.lock()) {
                std::lock_guard lock(self->requestMutex);
                self->requests.erase(state->id);
            }
            if (state->cancelled.load() && !result.cancelled) {
                result.image = gfx::Image();
                result.cancelled = true;
                result.error = cancelledError();
            }
            if (state->completion) {
                state->completion(result);
            }
        };
        if (state->onWorker) {
            finish();
        } else {
            base::DispatchQueue::main().async(std::move(finish));
        }
    }
};

// --- Construction ---------------------------------------------------------------------------

namespace {

std::mutex& photoStoreMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PhotoStore>& photoStoreSlot() {
    static std::shared_ptr<PhotoStore> slot;
    return slot;
}

} // namespace

std::shared_ptr<PhotoStore> PhotoStore::make(Options options) {
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    if (!impl->options.clock) {
        impl->options.clock = [] { return std::time(nullptr); };
    }
    if (impl->options.observeChanges) {
        impl->watcher = std::make_shared<FolderWatcher>([weak = std::weak_ptr<Impl>(impl)] {
            if (const auto self = weak.lock()) {
                self->scheduleRebuild();
            }
        });
    }
    return std::shared_ptr<PhotoStore>(new PhotoStore(std::move(impl)));
}

PhotoStore::PhotoStore(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PhotoStore::~PhotoStore() {
    const auto watcher = m_impl->watcher;
    if (!watcher) {
        return;
    }
    if (!base::isMainThread()) {
        watcher->stop();
        return;
    }
    // Stopping waits for the watcher's thread to get a core and end, and for the kernel to
    // retire its watches: tens of milliseconds on a busy machine, hundreds under load. Even
    // asking it to stop takes its lock, which the low-priority walk holds while it adds the
    // watches of a walk that has just landed. A store let go on the main thread (a library
    // replaced) would stall the loop for that long; a change the watcher still tells meanwhile
    // finds the store gone.
    base::DispatchQueue::global(base::QueuePriority::Background).async([watcher] {
        watcher->stop();
    });
}

std::shared_ptr<PhotoStore> PhotoStore::shared() {
    std::lock_guard lock(photoStoreMutex());
    auto& slot = photoStoreSlot();
    if (!slot) {
        Options options;
        options.permissions = PhotoPermissions::shared();
        options.keptIndexFile = base::AppFolders::caches() / "photo-index";
        options.indexOffMainThread = true;
        slot = make(std::move(options));
    }
    return slot;
}

std::shared_ptr<PhotoStore> PhotoStore::setShared(std::shared_ptr<PhotoStore> store) {
    std::lock_guard lock(photoStoreMutex());
    return std::exchange(photoStoreSlot(), std::move(store));
}

std::filesystem::path PhotoStore::rootFolder() const {
    return m_impl->currentRoot();
}

std::filesystem::path PhotoStore::applicationAlbumFolder() const {
    return m_impl->applicationAlbumFolderIn(m_impl->currentRoot());
}

bool PhotoStore::isAccessGranted() const {
    return m_impl->accessGranted();
}

std::filesystem::path PhotoStore::originalSidecarPath(const std::filesystem::path& photo) {
    return photo.parent_path() / ("." + photo.filename().string() + ".original.jpg");
}

// --- Index ----------------------------------------------------------------------------------

std::uint64_t PhotoStore::indexVersion() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->installs;
}

bool PhotoStore::isIndexed() const {
    const auto root = m_impl->currentRoot();
    std::lock_guard lock(m_impl->mutex);
    return m_impl->snapshot && m_impl->snapshot->root == root && !m_impl->snapshot->provisional;
}

void PhotoStore::reload() {
    m_impl->scheduleRebuild();
}

PhotoChange PhotoStore::rescan() {
    if (!m_impl->accessGranted()) {
        return {};
    }
    return m_impl->buildNow().second;
}

std::vector<std::filesystem::path> PhotoStore::watchedFolders() const {
    return m_impl->watcher ? m_impl->watcher->watchedFolders()
                           : std::vector<std::filesystem::path>();
}

// --- Fetches --------------------------------------------------------------------------------

std::vector<PhotoCollection>
PhotoStore::fetchAssetCollections(AssetCollectionType type,
                                  std::optional<AssetCollectionSubtype> subtype,
                                  const FetchOptions& options) {
    const SnapshotPtr snapshot = m_impl->current();
    std::vector<PhotoCollection> collections;
    if (!snapshot || !snapshot->rootReadable) {
        return collections;
    }
    if (type == AssetCollectionType::SmartAlbum) {
        collections.push_back(snapshot->allPhotos);
    } else {
        collections = snapshot->albums;
    }
    if (subtype) {
        std::erase_if(collections, [&](const PhotoCollection& c) { return c.subtype != subtype; });
    }
    sortBy(collections, options.sortDescriptors,
           [](const PhotoCollection& a, const PhotoCollection& b, SortDescriptor::Key key) {
               if (key != SortDescriptor::Key::Title) {
                   return 0;
               }
               const int order = a.localizedTitle.compare(b.localizedTitle);
               return order < 0 ? -1 : (order > 0 ? 1 : 0);
           });
    return collections;
}

std::vector<PhotoCollection> PhotoStore::fetchTopLevelUserCollections(const FetchOptions& options) {
    return fetchAssetCollections(AssetCollectionType::Album, std::nullopt, options);
}

PhotoFetchResult PhotoStore::fetchAssets(const PhotoCollection* collection,
                                         const FetchOptions& options) {
    const SnapshotPtr snapshot = m_impl->current();
    if (!snapshot) {
        return {};
    }
    const auto* assets = snapshot->assetsOf(
        collection ? std::string_view(collection->localIdentifier) : kAllPhotosCollectionId);
    if (assets == nullptr || !*assets) {
        return {};
    }
    if (options.mediaType && *options.mediaType != MediaType::Image) {
        return {}; // a folder library holds images only
    }
    if (options.sortDescriptors.empty()) {
        return PhotoFetchResult(*assets); // shares the index's list
    }
    auto sorted = std::make_shared<std::vector<PhotoAsset>>(**assets);
    sortBy(*sorted, options.sortDescriptors, compareAssets);
    return PhotoFetchResult(std::move(sorted));
}

std::optional<PhotoAsset> PhotoStore::fetchAsset(std::string_view localIdentifier) {
    const SnapshotPtr snapshot = m_impl->current();
    if (!snapshot) {
        return std::nullopt;
    }
    const PhotoAsset* asset = snapshot->asset(localIdentifier);
    return asset ? std::optional<PhotoAsset>(*asset) : std::nullopt;
}

// --- Pictures -------------------------------------------------------------------------------

ImageRequestId PhotoStore::requestImage(const PhotoAsset& asset, gfx::Size targetPixels,
                                        ContentMode mode, const ImageRequestOptions& options,
                                        ImageCompletion completion) {
    auto state = std::make_shared<RequestState>();
    state->id = m_impl->nextRequestId.fetch_add(1);
    state->completion = std::move(completion);
    state->onWorker = options.deliverOnWorker;
    {
        std::lock_guard lock(m_impl->requestMutex);
        m_impl->requests.emplace(state->id, state);
    }
    const bool useCache = m_impl->options.useThumbnailCache;
    const gfx::Size assetPixels{static_cast<double>(asset.pixelWidth),
                                static_cast<double>(asset.pixelHeight)};
    base::DispatchQueue::global(options.priority)
        .async([weak = std::weak_ptr<Impl>(m_impl), permissions = m_impl->options.permissions,
                state, path = asset.path, targetPixels, mode, options, useCache, assetPixels] {
            ImageResult result;
            // A thumbnail the shared cache already holds costs no decode of the photo.
            const auto thumbnail =
                useCache && accessAllowed(permissions) && !state->cancelled.load()
                    ? ThumbnailRoad::plan(path, targetPixels, mode, assetPixels)
                    : std::nullopt;
            if (thumbnail) {
                if (auto cached = thumbnail->lookUp()) {
                    // The caller hears of the progress as for a read of the photo.
                    bool stop = false;
                    if (options.progressHandler) {
                        options.progressHandler(1.0, &stop);
                    }
                    if (stop || state->cancelled.load()) {
                        result.cancelled = true;
                        result.error = cancelledError();
                    } else {
                        result.image = std::move(*cached);
                    }
                    Impl::deliver(weak, state, std::move(result));
                    return;
                }
            }
            result.requestId = state->id;
            // A thumbnail's decode also gives the shared cache its copy.
            std::optional<gfx::Image> forCache;
            auto finishCancelled = [&] {
                result.cancelled = true;
                result.error = cancelledError();
            };
            if (state->cancelled.load()) {
                finishCancelled();
            } else if (!accessAllowed(permissions)) {
                result.error = noAccessError();
            } else if (auto bytes = readPhoto(path, options.progressHandler); !bytes) {
                finishCancelled();
            } else if (!*bytes) {
                result.error = bytes->error();
            } else if (state->cancelled.load()) {
                finishCancelled();
            } else {
                auto image = [&]() -> base::Expected<gfx::Image> {
                    if (!thumbnail) {
                        return PhotoImageLoader::decode(**bytes, targetPixels, mode,
                                                        options.maxPixels);
                    }
                    auto decoded = thumbnail->decode(**bytes, options.maxPixels);
                    if (!decoded) {
                        return decoded;
                    }
                    forCache = *decoded;
                    return thumbnail->target(*decoded);
                }();
                if (image) {
                    result.image = std::move(*image);
                } else {
                    result.error = image.error();
                    base::Log::warning(kPhotoStoreLog, "no picture for " + path.string() + ": " +
                                                           image.error().describe());
                }
            }
            // Queued before the picture is handed over (whoever waits for the cache's writes
            // then finds this one), written after it, on a background worker.
            if (forCache) {
                thumbnail->storeLater(*forCache);
            }
            Impl::deliver(weak, state, std::move(result));
        });
    return state->id;
}

void PhotoStore::cancelImageRequest(ImageRequestId id) {
    std::lock_guard lock(m_impl->requestMutex);
    const auto found = m_impl->requests.find(id);
    if (found != m_impl->requests.end()) {
        found->second->cancelled.store(true);
    }
}

void PhotoStore::requestContentEditingInput(const PhotoAsset& asset,
                                            const ContentEditingInputOptions& options,
                                            ContentEditingCompletion completion) {
    base::DispatchQueue::global(base::QueuePriority::High)
        .async([permissions = m_impl->options.permissions, path = asset.path, options,
                completion = std::move(completion)] {
            ContentEditingInput input;
            auto finish = [&] {
                base::DispatchQueue::main().async([completion, input = std::move(input)] {
                    if (completion) {
                        completion(input);
                    }
                });
            };
            if (!accessAllowed(permissions)) {
                input.error = noAccessError();
                finish();
                return;
            }
            // The stored adjustment data, when the caller understands it, brings the original.
            std::filesystem::path source = path;
            const auto format =
                base::ExtendedAttributes::getString(path, kAdjustmentFormatAttribute);
            const auto version =
                base::ExtendedAttributes::getString(path, kAdjustmentVersionAttribute);
            auto data = base::ExtendedAttributes::get(path, kAdjustmentDataAttribute);
            if (format && version && data) {
                AdjustmentData adjustment{*format, *version, std::move(*data)};
                const auto original = originalSidecarPath(path);
                if (options.canHandleAdjustmentData &&
                    options.canHandleAdjustmentData(adjustment) &&
                    base::Files::isRegularFile(original)) {
                    source = original;
                    input.adjustmentData = std::move(adjustment);
                }
            }
            auto bytes = readPhoto(source, options.progressHandler);
            if (!bytes) {
                input.adjustmentData.reset();
                input.error = cancelledError();
                finish();
                return;
            }
            if (!*bytes) {
                input.adjustmentData.reset();
                input.error = bytes->error();
                finish();
                return;
            }
            auto full = PhotoImageLoader::decode(**bytes, kMaximumImageSize, ContentMode::AspectFit,
                                                 gfx::kDefaultMaxPixels);
            if (!full) {
                input.adjustmentData.reset();
                input.error = full.error();
                finish();
                return;
            }
            input.fullSizeImage = std::move(*full);
            input.displaySizeImage = PhotoImageLoader::scaleToTarget(
                input.fullSizeImage, ContentEditingInput::kDisplaySizePixels,
                ContentEditingInput::kDisplaySizePixels, ContentMode::AspectFit);
            finish();
        });
}

// --- Changes --------------------------------------------------------------------------------

void PhotoStore::createAsset(AssetCreationRequest request, CreationCompletion completion) {
    const std::filesystem::path root = m_impl->currentRoot();
    const std::filesystem::path folder = m_impl->applicationAlbumFolderIn(root);
    const std::time_t when = m_impl->options.clock();
    base::DispatchQueue::global(base::QueuePriority::Default)
        .async([weak = std::weak_ptr<Impl>(m_impl), permissions = m_impl->options.permissions,
                request = std::move(request), completion = std::move(completion), root, folder,
                when]() mutable {
            auto finish = [&completion](base::Expected<PhotoAsset> result) {
                if (!result) {
                    base::Log::warning(kPhotoStoreLog,
                                       "a new photo was not stored: " + result.error().describe());
                }
                base::DispatchQueue::main().async(
                    [completion = std::move(completion), result = std::move(result)]() mutable {
                        if (completion) {
                            completion(std::move(result));
                        }
                    });
            };
            if (!accessAllowed(permissions)) {
                finish(noAccessError());
                return;
            }
            auto jpeg = gfx::encodeJpeg(request.image, std::clamp(request.quality, 0.0, 1.0));
            if (!jpeg) {
                finish(jpeg.error());
                return;
            }
            auto path = AssetWriter::writeNew(folder, kNewPhotoPrefix, ".jpg", *jpeg, when);
            if (!path) {
                finish(path.error());
                return;
            }
            if (request.adjustmentData) {
                // The edit is stored whole or not at all.
                auto rollBack = [&](base::Error error) {
                    base::ExtendedAttributes::removeSidecar(*path);
                    ::unlink(originalSidecarPath(*path).c_str());
                    ::unlink(path->c_str());
                    finish(std::move(error));
                };
                if (!request.original.isNull()) {
                    auto original = gfx::encodeJpeg(request.original, 1.0);
                    if (!original) {
                        rollBack(original.error());
                        return;
                    }
                    if (const auto error = base::Files::writeAtomically(originalSidecarPath(*path),
                                                                        std::span(*original))) {
                        rollBack(base::Error(error, "cannot store the original picture"));
                        return;
                    }
                }
                const AdjustmentData& adjustment = *request.adjustmentData;
                std::error_code error = base::ExtendedAttributes::setString(
                    *path, kAdjustmentFormatAttribute, adjustment.formatIdentifier);
                if (!error) {
                    error = base::ExtendedAttributes::setString(*path, kAdjustmentVersionAttribute,
                                                                adjustment.formatVersion);
                }
                if (!error) {
                    error = base::ExtendedAttributes::set(*path, kAdjustmentDataAttribute,
                                                          adjustment.data);
                }
                if (error) {
                    rollBack(base::Error(error, "cannot store the adjustment data"));
                    return;
                }
            }
            const std::string identifier =
                std::filesystem::path(*path).lexically_relative(root).generic_string();
            if (const auto self = weak.lock()) {
                const SnapshotPtr snapshot = self->buildNow().first;
                if (const PhotoAsset* asset = snapshot->asset(identifier)) {
                    finish(*asset);
                    return;
                }
            }
            // The library moved or went away meanwhile: describe the file as written.
            PhotoAsset asset;
            asset.localIdentifier = identifier;
            asset.path = *path;
            asset.creationDate = base::Date(static_cast<double>(when));
            asset.modificationDate = asset.creationDate;
            asset.fileSize = jpeg->size();
            asset.pixelWidth = request.image.uprightPixelWidth();
            asset.pixelHeight = request.image.uprightPixelHeight();
            asset.editable = true;
            finish(asset);
        });
}

void PhotoStore::removeUnfinishedSaves(
    std::function<void(std::vector<std::filesystem::path>)> done) {
    const std::filesystem::path folder = applicationAlbumFolder();
    base::DispatchQueue::global(base::QueuePriority::Background)
        .async([permissions = m_impl->options.permissions, folder, done = std::move(done)] {
            std::vector<std::filesystem::path> removed;
            if (accessAllowed(permissions)) {
                removed = AssetWriter::removeLeftovers(folder, kNewPhotoPrefix, kUnfinishedSaveAge);
            }
            if (done) {
                base::DispatchQueue::main().async(
                    [done, removed = std::move(removed)] { done(removed); });
            }
        });
}

void PhotoStore::deleteAsset(const PhotoAsset& asset, DeletionCompletion completion) {
    m_impl->indexQueue.async([weak = std::weak_ptr<Impl>(m_impl), asset,
                              completion = std::move(completion)] {
        auto finish = [&](bool success, std::optional<base::Error> error) {
            if (error) {
                base::Log::warning(kPhotoStoreLog, "a photo was not deleted: " + error->describe());
            }
            if (completion) {
                completion(success, std::move(error));
            }
        };
        const auto self = weak.lock();
        if (!self) {
            finish(false, base::Error(std::make_error_code(std::errc::operation_canceled),
                                      "the photo library is gone"));
            return;
        }
        const SnapshotPtr snapshot = self->current();
        if (!snapshot) {
            finish(false, noAccessError());
            return;
        }
        // Only a file the library holds, under the name the index knows, is removed.
        const PhotoAsset* known = snapshot->asset(asset.localIdentifier);
        if (known == nullptr || known->path != asset.path) {
            finish(false, base::Error(std::make_error_code(std::errc::no_such_file_or_directory),
                                      "not a photo of the library: " + asset.localIdentifier));
            return;
        }
        if (::unlink(asset.path.c_str()) != 0) {
            finish(false, base::Error(std::error_code(errno, std::generic_category()),
                                      "cannot delete " + asset.path.string()));
            return;
        }
        ::unlink(originalSidecarPath(asset.path).c_str());
        base::ExtendedAttributes::removeSidecar(asset.path);
        self->buildNow();
        finish(true, std::nullopt);
    });
}

PhotoStore::ListenerId PhotoStore::addChangeListener(ChangeListener listener) {
    std::lock_guard lock(m_impl->mutex);
    const ListenerId id = m_impl->nextListenerId++;
    m_impl->listeners.emplace(id, std::make_shared<ChangeListener>(std::move(listener)));
    return id;
}

void PhotoStore::removeChangeListener(ListenerId id) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->listeners.erase(id);
}

} // namespace sys
