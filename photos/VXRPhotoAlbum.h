#pragma once

// One album of the photo library and its photos in display order: position i is element
// count - 1 - i of the store's list (which is in capture order), so the newest photo comes
// first. The list is fixed when the album is made (or reloaded); later changes of the library
// are seen by a new album.

#include "photos/VXRPhotoAlbumConfigurations.h"
#include "photos/VXRPhotoAsset.h"
#include "platform/gfx/Image.h"
#include "platform/sys/PhotoTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sys {
class PhotoStore;
}

class VXRPhotoAlbum {
public:
    using ThumbnailCompletion = std::function<void(const gfx::Image&)>;

    /// An album of every photo of the library, titled with the localized "All Photos".
    static std::shared_ptr<VXRPhotoAlbum>
    allPhotosAlbum(std::shared_ptr<sys::PhotoStore> store = nullptr);
    /// The same with the given title.
    static std::shared_ptr<VXRPhotoAlbum>
    allPhotosAlbumWithTitle(std::string title, std::shared_ptr<sys::PhotoStore> store = nullptr);

    /// An album showing `collection`, titled with the collection's own title; its photos are
    /// fetched at once. `store` nullptr: the application's store.
    static std::shared_ptr<VXRPhotoAlbum> make(const sys::PhotoCollection& collection,
                                               std::shared_ptr<sys::PhotoStore> store = nullptr);
    /// An album showing `collection` (none: every photo) with `title`; photos fetched at once.
    static std::shared_ptr<VXRPhotoAlbum> make(std::optional<sys::PhotoCollection> collection,
                                               std::string title,
                                               std::shared_ptr<sys::PhotoStore> store = nullptr);

    const std::optional<sys::PhotoCollection>& assetCollection() const { return m_assetCollection; }
    const std::string& localizedTitle() const { return m_localizedTitle; }
    const sys::PhotoFetchResult& assetsFetchResult() const { return m_assetsFetchResult; }

    /// A stable identity across reloads: the collection's identifier (the folder's name), or
    /// the all-photos identifier for an album without collection.
    std::string identifier() const;

    /// The configurations given, else the shared album configurations (not stored).
    std::shared_ptr<VXRPhotoAlbumConfigurations> configurations() const;
    void setConfigurations(std::shared_ptr<VXRPhotoAlbumConfigurations> configurations) {
        m_configurations = std::move(configurations);
    }

    /// Fetches the photos again.
    void reoloadAssets();
    /// Fetches the photos with the configuration's fetch options without their sort
    /// descriptors (the whole library without a collection); the result replaces the list.
    void fetchPhotoAssets();

    /// Every photo of the list, whether or not assetAtIndex would return it.
    long assetsNumber() const;
    /// A new wrapper of the photo at display position `index` (element count - 1 - index), if
    /// shouldFetchPhotoAsset accepts it; nullptr for an index outside the album.
    std::shared_ptr<VXRPhotoAsset> assetAtIndex(long index) const;
    /// True for a photo when the configuration fetches cloud photos or the photo is editable.
    bool shouldFetchPhotoAsset(const std::shared_ptr<VXRPhotoAsset>& asset) const;

    /// The cover: the thumbnail of the photo at position 0 with the configuration's size and
    /// content mode, on the main queue. An album without photos asks nothing and never calls.
    void requestThumbnailWithCompletion(ThumbnailCompletion completion);

    VXRPhotoAlbum(std::optional<sys::PhotoCollection> collection, std::string title,
                  std::shared_ptr<sys::PhotoStore> store);

private:
    std::shared_ptr<sys::PhotoStore> store() const;

    std::optional<sys::PhotoCollection> m_assetCollection;
    std::string m_localizedTitle;
    sys::PhotoFetchResult m_assetsFetchResult;
    std::shared_ptr<VXRPhotoAlbumConfigurations> m_configurations;
    std::shared_ptr<sys::PhotoStore> m_store;
};
