#pragma once

// The application's access to the photo library: whether access is granted, the one-time
// request for it (announced by two notifications), and the sorted list of albums.
//
// Threads: the album list is made, replaced and read on the main thread. The authorization
// answer and the end notification arrive on a worker thread; the completion is moved to the main
// queue first, so it runs before any work that an observer of the end notification queues there.

#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoLibraryConfigurations.h"
#include "platform/sys/PhotoTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sys {
class PhotoStore;
}

/// Posted on the default notification centre (no object, no user information) after the user
/// answered the access request, on the answering thread.
inline constexpr std::string_view VXRPhotosDidEndAuthorizationNotification =
    "vxr_photos_did_end_authorization";

/// A receiver of library changes registered with VXRPhotoLibrary.
class VXRPhotoLibraryChangeObserver {
public:
    virtual ~VXRPhotoLibraryChangeObserver() = default;
    /// Runs on the main queue.
    virtual void photoLibraryDidChange(const sys::PhotoChange& change) {
        static_cast<void>(change);
    }
};

class VXRPhotoLibrary : public std::enable_shared_from_this<VXRPhotoLibrary> {
public:
    using Albums = std::vector<std::shared_ptr<VXRPhotoAlbum>>;
    using Observer = std::shared_ptr<VXRPhotoLibraryChangeObserver>;

    // --- Access (read fresh on every question) -----------------------------------------------

    /// True exactly when access is authorized.
    static bool hasPhotosPermission();
    /// True exactly when access is not determined yet.
    static bool needAuthorization();
    /// While access is undetermined: posts "vxr_photos_did_begin_authorization" on the calling
    /// thread and asks the user; when the answer comes, queues the completion on the main queue
    /// (true exactly when authorized) and then posts VXRPhotosDidEndAuthorizationNotification on
    /// the answering thread. When access is already decided, nothing is posted and the completion
    /// is queued on the main queue at once with the current answer. The completion may be empty.
    static void requestAuthorizationWithCompletion(std::function<void(bool granted)> completion);

    // --- Life --------------------------------------------------------------------------------

    /// Default configurations (the shared ones), the application's store.
    static std::shared_ptr<VXRPhotoLibrary> make();
    /// Stores the configurations (nullptr: read the shared ones) and, only when access is
    /// authorized now, fetches the albums. `store` nullptr: the application's store, looked up
    /// at every fetch.
    static std::shared_ptr<VXRPhotoLibrary>
    make(std::shared_ptr<VXRPhotoLibraryConfigurations> configurations,
         std::shared_ptr<sys::PhotoStore> store = nullptr);
    /// Stops listening to the store.
    ~VXRPhotoLibrary();
    VXRPhotoLibrary(const VXRPhotoLibrary&) = delete;
    VXRPhotoLibrary& operator=(const VXRPhotoLibrary&) = delete;

    // --- Albums (main thread) ----------------------------------------------------------------

    /// Replaced whole by every fetch; empty until the first.
    const Albums& photoAlbums() const { return m_photoAlbums; }
    /// Fetches the album list again, whatever the access (without access it comes out empty).
    void reloadAlbums();
    long albumsNumber() const;
    /// nullptr for a negative index or one not below the count.
    std::shared_ptr<VXRPhotoAlbum> albumAtIndex(long index) const;
    /// The album with a stable identity (VXRPhotoAlbum::identifier), or nullptr: positions
    /// change with every fetch, identities do not.
    std::shared_ptr<VXRPhotoAlbum> albumWithIdentifier(std::string_view identifier) const;
    /// Its position, or -1.
    long indexOfAlbumWithIdentifier(std::string_view identifier) const;

    /// The configurations given, else the shared library configurations (not stored).
    std::shared_ptr<VXRPhotoLibraryConfigurations> configurations() const;
    void setConfigurations(std::shared_ptr<VXRPhotoLibraryConfigurations> configurations) {
        m_configurations = std::move(configurations);
    }

    // --- Change forwarding -------------------------------------------------------------------

    const std::vector<Observer>& observers() const { return m_observers; }
    /// Appends the observer (held strongly) unless it is already registered.
    void registerChangeObserver(const Observer& observer);
    /// Removes it when present.
    void unregisterChangeObserver(const Observer& observer);
    /// A change of the library (any thread): forwarded to the observers on the main queue. A
    /// change the library's store reports (the folder changed, a photo was saved) fetches the
    /// albums again first, on the main queue, so every screen made afterwards reads them as
    /// they are.
    void photoLibraryDidChange(const sys::PhotoChange& change);

    // --- Steps of a fetch --------------------------------------------------------------------

    void fetchPhotoAlbums();
    /// The albums made of supported collections that hold at least one photo, in order.
    Albums photoAlbumsFromFetchResult(const std::vector<sys::PhotoCollection>& collections);
    /// A collection with a subtype that is not unsupported and that can hold photos.
    bool supportedAssetCollection(const sys::PhotoCollection& collection) const;
    void notifyObserversWithChange(const sys::PhotoChange& change);

    /// Sorts albums with a comparator, keeping the order of albums it calls equal.
    static void sortAlbums(Albums& albums,
                           const VXRPhotoLibraryConfigurations::AlbumsSortComparator& comparator);

private:
    VXRPhotoLibrary(std::shared_ptr<VXRPhotoLibraryConfigurations> configurations,
                    std::shared_ptr<sys::PhotoStore> store);
    std::shared_ptr<sys::PhotoStore> store() const;
    /// The albums of one pass over the store's collections, unsorted.
    Albums fetchAlbumsOnce(const std::shared_ptr<sys::PhotoStore>& target,
                           const VXRPhotoLibraryConfigurations& settings);
    void observeStore(const std::shared_ptr<sys::PhotoStore>& store);

    std::shared_ptr<VXRPhotoLibraryConfigurations> m_configurations;
    std::shared_ptr<sys::PhotoStore> m_store;
    Albums m_photoAlbums;
    std::vector<Observer> m_observers;
    std::weak_ptr<sys::PhotoStore> m_observedStore;
    std::uint64_t m_storeListener = 0;
};
