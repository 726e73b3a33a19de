/*
 * Holds the process-wide library and album configuration pointers behind one mutex. Getters return
 * the shared pointer under the lock. Setters replace it and put a new default instance in place of
 * null. A caller holding a returned pointer keeps the old object alive after a replacement, and
 * edits made through a shared instance are seen by every holder of it.
 */
#include "photos/VXRSharedPhotosConfigurations.h"

#include "platform/base/DispatchQueue.h"

VXRSharedPhotosConfigurations& VXRSharedPhotosConfigurations::sharedConfigurations() {
    static base::OnceFlag once;
    static VXRSharedPhotosConfigurations* instance = nullptr;
    // Allocated on the first call under base::callOnce and never deleted here, so every call
    // returns the same object.
    base::callOnce(once, [] { instance = new VXRSharedPhotosConfigurations(); });
    return *instance;
}

VXRSharedPhotosConfigurations::VXRSharedPhotosConfigurations()
    : m_photoLibraryConfigurations(VXRPhotoLibraryConfigurations::defaultConfigurations()),
      m_photoAlbumsConfigurations(VXRPhotoAlbumConfigurations::defaultConfigurations()) {}

std::shared_ptr<VXRPhotoLibraryConfigurations>
VXRSharedPhotosConfigurations::photoLibraryConfigurations() const {
    std::lock_guard lock(m_mutex);
    return m_photoLibraryConfigurations;
}

void VXRSharedPhotosConfigurations::setPhotoLibraryConfigurations(
    std::shared_ptr<VXRPhotoLibraryConfigurations> value) {
    std::lock_guard lock(m_mutex);
    m_photoLibraryConfigurations =
        value ? std::move(value) : VXRPhotoLibraryConfigurations::defaultConfigurations();
}

std::shared_ptr<VXRPhotoAlbumConfigurations>
VXRSharedPhotosConfigurations::photoAlbumsConfigurations() const {
    std::lock_guard lock(m_mutex);
    return m_photoAlbumsConfigurations;
}

void VXRSharedPhotosConfigurations::setPhotoAlbumsConfigurations(
    std::shared_ptr<VXRPhotoAlbumConfigurations> value) {
    std::lock_guard lock(m_mutex);
    m_photoAlbumsConfigurations =
        value ? std::move(value) : VXRPhotoAlbumConfigurations::defaultConfigurations();
}
