#pragma once

// The process-wide default configurations of the photo library and its albums. Neither is ever
// null: setting null stores a fresh default instead. Thread-safe.

#include "photos/VXRPhotoAlbumConfigurations.h"
#include "photos/VXRPhotoLibraryConfigurations.h"

#include <memory>
#include <mutex>

class VXRSharedPhotosConfigurations {
public:
    /// The single instance, made on first use.
    static VXRSharedPhotosConfigurations& sharedConfigurations();

    std::shared_ptr<VXRPhotoLibraryConfigurations> photoLibraryConfigurations() const;
    void setPhotoLibraryConfigurations(std::shared_ptr<VXRPhotoLibraryConfigurations> value);

    std::shared_ptr<VXRPhotoAlbumConfigurations> photoAlbumsConfigurations() const;
    void setPhotoAlbumsConfigurations(std::shared_ptr<VXRPhotoAlbumConfigurations> value);

private:
    VXRSharedPhotosConfigurations();

    mutable std::mutex m_mutex;
    std::shared_ptr<VXRPhotoLibraryConfigurations> m_photoLibraryConfigurations;
    std::shared_ptr<VXRPhotoAlbumConfigurations> m_photoAlbumsConfigurations;
};
