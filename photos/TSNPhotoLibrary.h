#pragma once

// The application's single photo library, with the application's album order.

#include "photos/VXRPhotoLibrary.h"
#include "photos/VXRPhotoLibraryConfigurations.h"

#include <memory>

class TSNPhotoLibrary {
public:
    /// The application's library, made on first use (once, from any thread) with default
    /// configurations whose album order is applicationAlbumsOrder. It is a VXRPhotoLibrary.
    static std::shared_ptr<VXRPhotoLibrary> sharedLibrary();

    /// Default configurations with the application's album order installed.
    static std::shared_ptr<VXRPhotoLibraryConfigurations> libraryConfigurations();

    /// Cloud-shared albums last; otherwise the default order (more photos first).
    static VXRComparisonResult applicationAlbumsOrder(const VXRPhotoAlbum& a,
                                                      const VXRPhotoAlbum& b);
};
