/*
 * Default album configurations; the constructor narrows fetching to images.
 */
#include "photos/VXRPhotoAlbumConfigurations.h"

std::shared_ptr<VXRPhotoAlbumConfigurations> VXRPhotoAlbumConfigurations::defaultConfigurations() {
    return std::make_shared<VXRPhotoAlbumConfigurations>();
}

VXRPhotoAlbumConfigurations::VXRPhotoAlbumConfigurations() {
    m_fetchOptions.mediaType = sys::MediaType::Image;
}
