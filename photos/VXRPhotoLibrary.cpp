#include "photos/VXRPhotoLibrary.h"

#include "photos/VXRSharedPhotosConfigurations.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"

#include <algorithm>
#include <utility>

namespace {

/// Posted just before the user is asked; nothing observes it, so it has no exported name.
constexpr std::string_view kDidBeginAuthorizationNotification =
    "vxr_photos_did_begin_authorization";

constexpr std::string_view kVXRPhotoLibraryLog = "photos.library";
/// How often the album list is read again while the library keeps changing under it.
constexpr int kFetchAttempts = 5;

} // namespace

// --- Access ---------------------------------------------------------------------------------

bool VXRPhotoLibrary::hasPhotosPermission() {
    return sys::PhotoPermissions::shared()->status() == sys::AuthorizationStatus::Authorized;
}

bool VXRPhotoLibrary::needAuthorization() {
    return sys::PhotoPermissions::shared()->status() == sys::AuthorizationStatus::NotDetermined;
}

void VXRPhotoLibrary::requestAuthorizationWithCompletion(
    std::function<void(bool granted)> completion) {
    auto deliver = [completion = std::move(completion)](bool granted) {
        base::DispatchQueue::main().async([completion, granted] {
            if (completion) {
                completion(granted);
            }
        });
    };
    const auto permissions = sys::PhotoPermissions::shared();
    const sys::AuthorizationStatus status = permissions->status();
    if (status != sys::AuthorizationStatus::NotDetermined) {
        // Already decided: nothing to announce, but the caller still hears the answer.
        deliver(status == sys::AuthorizationStatus::Authorized);
        return;
    }
    base::NotificationCenter::defaultCenter().post(kDidBeginAuthorizationNotification);
    permissions->requestAuthorization([deliver =
                                           std::move(deliver)](sys::AuthorizationStatus answer) {
        deliver(answer == sys::AuthorizationStatus::Authorized);
        base::NotificationCenter::defaultCenter().post(VXRPhotosDidEndAuthorizationNotification);
    });
}

// --- Life -----------------------------------------------------------------------------------

std::shared_ptr<VXRPhotoLibrary> VXRPhotoLibrary::make() {
    return make(nullptr);
}

std::shared_ptr<VXRPhotoLibrary>
VXRPhotoLibrary::make(std::shared_ptr<VXRPhotoLibraryConfigurations> configurations,
                      std::shared_ptr<sys::PhotoStore> store) {
    std::shared_ptr<VXRPhotoLibrary> library(
        new VXRPhotoLibrary(std::move(configurations), std::move(store)));
    if (hasPhotosPermission()) {
        library->fetchPhotoAlbums();
    }
    return library;
}

VXRPhotoLibrary::VXRPhotoLibrary(std::shared_ptr<VXRPhotoLibraryConfigurations> configurations,
                                 std::shared_ptr<sys::PhotoStore> store)
    : m_configurations(std::move(configurations)), m_store(std::move(store)) {}

VXRPhotoLibrary::~VXRPhotoLibrary() {
    if (const auto observed = m_observedStore.lock()) {
        observed->removeChangeListener(m_storeListener);
    }
}

std::shared_ptr<sys::PhotoStore> VXRPhotoLibrary::store() const {
    return m_store ? m_store : sys::PhotoStore::shared();
}

std::shared_ptr<VXRPhotoLibraryConfigurations> VXRPhotoLibrary::configurations() const {
    return m_configurations
               ? m_configurations
               : VXRSharedPhotosConfigurations::sharedConfigurations().photoLibraryConfigurations();
}

// --- Albums ---------------------------------------------------------------------------------

void VXRPhotoLibrary::reloadAlbums() {
    fetchPhotoAlbums();
}

long VXRPhotoLibrary::albumsNumber() const {
    return static_cast<long>(m_photoAlbums.size());
}

std::shared_ptr<VXRPhotoAlbum> VXRPhotoLibrary::albumAtIndex(long index) const {
    if (index < 0 || index >= albumsNumber()) {
        return nullptr;
    }
    return m_photoAlbums[static_cast<std::size_t>(index)];
}

std::shared_ptr<VXRPhotoAlbum>
VXRPhotoLibrary::albumWithIdentifier(std::string_view identifier) const {
    return albumAtIndex(indexOfAlbumWithIdentifier(identifier));
}

long VXRPhotoLibrary::indexOfAlbumWithIdentifier(std::string_view identifier) const {
    for (std::size_t i = 0; i < m_photoAlbums.size(); ++i) {
        if (m_photoAlbums[i]->identifier() == identifier) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

void VXRPhotoLibrary::observeStore(const std::shared_ptr<sys::PhotoStore>& target) {
    const auto observed = m_observedStore.lock();
    if (observed == target) {
        return;
    }
    if (observed) {
        observed->removeChangeListener(m_storeListener);
    }
    // The store tells its listeners on the main queue. The albums are fetched again at once:
    // a screen made after a change (a picture just saved, a photo added to the folder while no
    // photo screen was open) reads the list, and a stale one left that change out until the
    // next relaunch.
    m_storeListener =
        target->addChangeListener([weak = weak_from_this()](const sys::PhotoChange& change) {
            if (const auto self = weak.lock()) {
                self->fetchPhotoAlbums();
                self->photoLibraryDidChange(change);
            }
        });
    m_observedStore = target;
}

void VXRPhotoLibrary::fetchPhotoAlbums() {
    const auto target = store();
    observeStore(target);
    const auto settings = configurations();

    // Each collection and each album's photos are a fetch of their own, and the store's worker
    // may land another index between two of them (its first walk at launch does). A list made
    // of two indexes can leave out the album of every photo, so that a roll opened on album 0
    // shows another album. The list is made again until one index answered every fetch.
    Albums albums;
    for (int attempt = 1;; ++attempt) {
        const std::uint64_t version = target->indexVersion();
        albums = fetchAlbumsOnce(target, *settings);
        if (target->indexVersion() == version) {
            break;
        }
        if (attempt == kFetchAttempts) {
            base::Log::warning(kVXRPhotoLibraryLog,
                               "the photo library kept changing while its albums were read");
            break;
        }
    }
    sortAlbums(albums, settings->albumsSortComparator());
    m_photoAlbums = std::move(albums);
}

VXRPhotoLibrary::Albums
VXRPhotoLibrary::fetchAlbumsOnce(const std::shared_ptr<sys::PhotoStore>& target,
                                 const VXRPhotoLibraryConfigurations& settings) {
    Albums albums;
    if (settings.generateAllPhotosAlbum()) {
        albums.push_back(
            VXRPhotoAlbum::allPhotosAlbumWithTitle(base::localized("All Photos"), target));
    }
    if (settings.fetchTopLevelUserCollections()) {
        auto fromTopLevel = photoAlbumsFromFetchResult(
            target->fetchTopLevelUserCollections(settings.fetchOptions()));
        albums.insert(albums.end(), fromTopLevel.begin(), fromTopLevel.end());
    }
    for (const int type : settings.supportedAssetCollectionTypes()) {
        if (type != static_cast<int>(sys::AssetCollectionType::Album) &&
            type != static_cast<int>(sys::AssetCollectionType::SmartAlbum)) {
            continue; // the library has no collections of other types
        }
        auto fromType = photoAlbumsFromFetchResult(target->fetchAssetCollections(
            static_cast<sys::AssetCollectionType>(type), std::nullopt, settings.fetchOptions()));
        albums.insert(albums.end(), fromType.begin(), fromType.end());
    }
    return albums;
}

VXRPhotoLibrary::Albums
VXRPhotoLibrary::photoAlbumsFromFetchResult(const std::vector<sys::PhotoCollection>& collections) {
    const auto target = store();
    Albums albums;
    for (const sys::PhotoCollection& collection : collections) {
        if (!supportedAssetCollection(collection)) {
            continue;
        }
        auto album = VXRPhotoAlbum::make(collection, target);
        if (album->assetsNumber() > 0) {
            albums.push_back(std::move(album));
        }
    }
    return albums;
}

bool VXRPhotoLibrary::supportedAssetCollection(const sys::PhotoCollection& collection) const {
    if (!collection.subtype || !collection.canContainAssets) {
        return false;
    }
    const auto& unsupported = configurations()->unsupportedAssetCollectionSubtypes();
    return std::find(unsupported.begin(), unsupported.end(),
                     static_cast<int>(*collection.subtype)) == unsupported.end();
}

void VXRPhotoLibrary::sortAlbums(
    Albums& albums, const VXRPhotoLibraryConfigurations::AlbumsSortComparator& comparator) {
    const auto order = comparator ? comparator
                                  : VXRPhotoLibraryConfigurations::AlbumsSortComparator(
                                        &VXRPhotoLibraryConfigurations::defaultAlbumsOrder);
    // A stable sort on "goes before": albums the comparator does not separate keep their order.
    std::stable_sort(
        albums.begin(), albums.end(),
        [&order](const std::shared_ptr<VXRPhotoAlbum>& a, const std::shared_ptr<VXRPhotoAlbum>& b) {
            return order(*a, *b) == VXRComparisonResult::OrderedAscending;
        });
}

// --- Change forwarding ----------------------------------------------------------------------

void VXRPhotoLibrary::registerChangeObserver(const Observer& observer) {
    if (observer &&
        std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
        m_observers.push_back(observer);
    }
}

void VXRPhotoLibrary::unregisterChangeObserver(const Observer& observer) {
    const auto found = std::find(m_observers.begin(), m_observers.end(), observer);
    if (found != m_observers.end()) {
        m_observers.erase(found);
    }
}

void VXRPhotoLibrary::photoLibraryDidChange(const sys::PhotoChange& change) {
    // A large library's first index lists every photo: shared, not copied, on the main thread.
    base::DispatchQueue::main().async(
        [weak = weak_from_this(), shared = std::make_shared<const sys::PhotoChange>(change)] {
            if (const auto self = weak.lock()) {
                self->notifyObserversWithChange(*shared);
            }
        });
}

void VXRPhotoLibrary::notifyObserversWithChange(const sys::PhotoChange& change) {
    // A copy: an observer may register or unregister while being told.
    const std::vector<Observer> observers = m_observers;
    for (const Observer& observer : observers) {
        observer->photoLibraryDidChange(change);
    }
}
