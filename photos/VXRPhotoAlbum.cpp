/*
 * Builds albums over a photo store and maps display positions onto the store's fetch result. Every
 * factory ends in the three-argument make, which constructs the album and fetches at once, so its
 * list is ready when make returns. The store and the configurations fall back to shared instances
 * when none was given; the fallback is looked up on each call and never stored. assetAtIndex
 * reverses the position into the fetch result and then filters the wrapper through
 * shouldFetchPhotoAsset, while the cover is taken from the fetch result's last element.
 */
#include "photos/VXRPhotoAlbum.h"

#include "photos/VXRSharedPhotosConfigurations.h"
#include "platform/base/Localization.h"
#include "platform/sys/PhotoStore.h"

#include <utility>

std::shared_ptr<VXRPhotoAlbum>
VXRPhotoAlbum::allPhotosAlbum(std::shared_ptr<sys::PhotoStore> store) {
    return allPhotosAlbumWithTitle(base::localized("All Photos"), std::move(store));
}

std::shared_ptr<VXRPhotoAlbum>
VXRPhotoAlbum::allPhotosAlbumWithTitle(std::string title, std::shared_ptr<sys::PhotoStore> store) {
    // No collection: fetchPhotoAssets passes nullptr to the store and identifier answers the
    // all-photos identifier.
    return make(std::nullopt, std::move(title), std::move(store));
}

std::shared_ptr<VXRPhotoAlbum> VXRPhotoAlbum::make(const sys::PhotoCollection& collection,
                                                   std::shared_ptr<sys::PhotoStore> store) {
    return make(collection, collection.localizedTitle, std::move(store));
}

std::shared_ptr<VXRPhotoAlbum> VXRPhotoAlbum::make(std::optional<sys::PhotoCollection> collection,
                                                   std::string title,
                                                   std::shared_ptr<sys::PhotoStore> store) {
    auto album =
        std::make_shared<VXRPhotoAlbum>(std::move(collection), std::move(title), std::move(store));
    // The constructor alone fetches nothing; an album built directly has an unfilled list until
    // fetchPhotoAssets runs.
    album->fetchPhotoAssets();
    return album;
}

VXRPhotoAlbum::VXRPhotoAlbum(std::optional<sys::PhotoCollection> collection, std::string title,
                             std::shared_ptr<sys::PhotoStore> store)
    : m_assetCollection(std::move(collection)), m_localizedTitle(std::move(title)),
      m_store(std::move(store)) {}

std::shared_ptr<sys::PhotoStore> VXRPhotoAlbum::store() const {
    // m_store stays null when none was given; assetAtIndex and the thumbnail pass that null on,
    // and VXRPhotoAsset does the same fallback itself.
    return m_store ? m_store : sys::PhotoStore::shared();
}

std::string VXRPhotoAlbum::identifier() const {
    return m_assetCollection ? m_assetCollection->localIdentifier
                             : std::string(sys::kAllPhotosCollectionId);
}

std::shared_ptr<VXRPhotoAlbumConfigurations> VXRPhotoAlbum::configurations() const {
    return m_configurations
               ? m_configurations
               : VXRSharedPhotosConfigurations::sharedConfigurations().photoAlbumsConfigurations();
}

void VXRPhotoAlbum::reoloadAssets() {
    fetchPhotoAssets();
}

void VXRPhotoAlbum::fetchPhotoAssets() {
    // A copy, so clearing the sort descriptors below leaves the shared configuration's options
    // untouched.
    sys::FetchOptions options = configurations()->fetchOptions();
    // Without sort descriptors the list keeps the store's order, which the reversed indexing in
    // assetAtIndex depends on.
    options.sortDescriptors.clear();
    m_assetsFetchResult =
        store()->fetchAssets(m_assetCollection ? &*m_assetCollection : nullptr, options);
}

long VXRPhotoAlbum::assetsNumber() const {
    return static_cast<long>(m_assetsFetchResult.count());
}

std::shared_ptr<VXRPhotoAsset> VXRPhotoAlbum::assetAtIndex(long index) const {
    const long count = assetsNumber();
    // An empty album has count 0, so every index is refused here.
    if (index < 0 || index >= count) {
        return nullptr;
    }
    // With count 5, position 0 reads element 4 (the newest) and position 4 reads element 0.
    auto asset = VXRPhotoAsset::make(
        m_assetsFetchResult.objectAtIndex(static_cast<std::size_t>(count - 1 - index)), m_store);
    // A refused photo still holds its position and still counts in assetsNumber; callers cannot
    // tell it from an index outside the album.
    return shouldFetchPhotoAsset(asset) ? asset : nullptr;
}

bool VXRPhotoAlbum::shouldFetchPhotoAsset(const std::shared_ptr<VXRPhotoAsset>& asset) const {
    return asset != nullptr && (configurations()->fetchCloudAssets() || asset->editable());
}

void VXRPhotoAlbum::requestThumbnailWithCompletion(ThumbnailCompletion completion) {
    // The last element is the one assetAtIndex shows at position 0; null only for an empty list,
    // in which case the completion is dropped unrun.
    const sys::PhotoAsset* newest = m_assetsFetchResult.lastObject();
    if (newest == nullptr) {
        return;
    }
    const auto settings = configurations();
    VXRPhotoAsset::make(*newest, m_store)
        ->requestAssetThumbnailWithSize(settings->thumbnailSize(), settings->thumbnailContentMode(),
                                        std::move(completion));
}
