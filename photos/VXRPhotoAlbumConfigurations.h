#pragma once

// What an album fetches and the size of its cover thumbnail.

#include "platform/gfx/Geometry.h"
#include "platform/sys/PhotoTypes.h"

#include <memory>

class VXRPhotoAlbumConfigurations {
public:
    /// A new instance: images only, 128 x 128 pixel aspect-fill covers, photos that cannot be
    /// edited included.
    static std::shared_ptr<VXRPhotoAlbumConfigurations> defaultConfigurations();

    VXRPhotoAlbumConfigurations();

    const sys::FetchOptions& fetchOptions() const { return m_fetchOptions; }
    void setFetchOptions(sys::FetchOptions options) { m_fetchOptions = std::move(options); }

    /// In pixels.
    gfx::Size thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(gfx::Size size) { m_thumbnailSize = size; }

    sys::ContentMode thumbnailContentMode() const { return m_thumbnailContentMode; }
    void setThumbnailContentMode(sys::ContentMode mode) { m_thumbnailContentMode = mode; }

    /// When off, an album answers nothing for photos whose content cannot be edited.
    bool fetchCloudAssets() const { return m_fetchCloudAssets; }
    void setFetchCloudAssets(bool fetch) { m_fetchCloudAssets = fetch; }

private:
    sys::FetchOptions m_fetchOptions;
    gfx::Size m_thumbnailSize{128, 128};
    sys::ContentMode m_thumbnailContentMode = sys::ContentMode::AspectFill;
    bool m_fetchCloudAssets = true;
};
