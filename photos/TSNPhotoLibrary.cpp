/*
 * Provides the application's single photo library. It is built once from the default
 * configurations, with an album order that puts cloud-shared albums after all others. Within each
 * group, the default order applies.
 */
#include "photos/TSNPhotoLibrary.h"

#include "platform/base/DispatchQueue.h"

namespace {

bool isCloudShared(const VXRPhotoAlbum& album) {
    const auto& collection = album.assetCollection();
    // An album with no asset collection counts as not shared.
    return collection && collection->subtype == sys::AssetCollectionSubtype::AlbumCloudShared;
}

} // namespace

std::shared_ptr<VXRPhotoLibrary> TSNPhotoLibrary::sharedLibrary() {
    static base::OnceFlag once;
    static std::shared_ptr<VXRPhotoLibrary> library;
    // The library is made on the first call only; every later call returns the same pointer.
    base::callOnce(once, [] { library = VXRPhotoLibrary::make(libraryConfigurations()); });
    return library;
}

std::shared_ptr<VXRPhotoLibraryConfigurations> TSNPhotoLibrary::libraryConfigurations() {
    auto configurations = VXRPhotoLibraryConfigurations::defaultConfigurations();
    configurations->setAlbumsSortComparator(&TSNPhotoLibrary::applicationAlbumsOrder);
    return configurations;
}

VXRComparisonResult TSNPhotoLibrary::applicationAlbumsOrder(const VXRPhotoAlbum& a,
                                                            const VXRPhotoAlbum& b) {
    const bool sharedA = isCloudShared(a);
    const bool sharedB = isCloudShared(b);
    // A shared album sorts after a plain one, whichever argument it is. For example, shared a
    // against plain b gives Descending, so a is placed after b. Two albums of the same kind fall
    // through to the default order.
    if (sharedA && !sharedB) {
        return VXRComparisonResult::OrderedDescending;
    }
    if (sharedB && !sharedA) {
        return VXRComparisonResult::OrderedAscending;
    }
    return VXRPhotoLibraryConfigurations::defaultAlbumsOrder(a, b);
}
