#pragma once

// What the photo library fetches and how it orders its albums.

#include "platform/sys/PhotoTypes.h"

#include <functional>
#include <memory>
#include <vector>

class VXRPhotoAlbum;

/// The answer of an album comparator: Ascending puts the first album before the second.
enum class VXRComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

class VXRPhotoLibraryConfigurations {
public:
    using AlbumsSortComparator =
        std::function<VXRComparisonResult(const VXRPhotoAlbum&, const VXRPhotoAlbum&)>;

    /// A new instance with the defaults: empty fetch options, collection types [2, 1] (smart
    /// albums, then user albums), unsupported subtypes [202, 208, 204] (videos, slow-motion
    /// videos, time-lapses), the default album order, no all-photos album, no top-level user
    /// collections.
    static std::shared_ptr<VXRPhotoLibraryConfigurations> defaultConfigurations();

    /// The default album order: more photos first. Albums with equal counts compare as equal, so
    /// that the (stable) sort keeps them in fetch order.
    static VXRComparisonResult defaultAlbumsOrder(const VXRPhotoAlbum& a, const VXRPhotoAlbum& b);

    const sys::FetchOptions& fetchOptions() const { return m_fetchOptions; }
    void setFetchOptions(sys::FetchOptions options) { m_fetchOptions = std::move(options); }

    const std::vector<int>& supportedAssetCollectionTypes() const {
        return m_supportedAssetCollectionTypes;
    }
    void setSupportedAssetCollectionTypes(std::vector<int> types) {
        m_supportedAssetCollectionTypes = std::move(types);
    }

    const std::vector<int>& unsupportedAssetCollectionSubtypes() const {
        return m_unsupportedAssetCollectionSubtypes;
    }
    void setUnsupportedAssetCollectionSubtypes(std::vector<int> subtypes) {
        m_unsupportedAssetCollectionSubtypes = std::move(subtypes);
    }

    const AlbumsSortComparator& albumsSortComparator() const { return m_albumsSortComparator; }
    /// An empty comparator restores the default order.
    void setAlbumsSortComparator(AlbumsSortComparator comparator);

    bool generateAllPhotosAlbum() const { return m_generateAllPhotosAlbum; }
    void setGenerateAllPhotosAlbum(bool generate) { m_generateAllPhotosAlbum = generate; }

    bool fetchTopLevelUserCollections() const { return m_fetchTopLevelUserCollections; }
    void setFetchTopLevelUserCollections(bool fetch) { m_fetchTopLevelUserCollections = fetch; }

private:
    sys::FetchOptions m_fetchOptions;
    std::vector<int> m_supportedAssetCollectionTypes{2, 1};
    std::vector<int> m_unsupportedAssetCollectionSubtypes{202, 208, 204};
    AlbumsSortComparator m_albumsSortComparator =
        &VXRPhotoLibraryConfigurations::defaultAlbumsOrder;
    bool m_generateAllPhotosAlbum = false;
    bool m_fetchTopLevelUserCollections = false;
};
