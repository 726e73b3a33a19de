#pragma once

// A private photo library for tests: the XDG folders (config, data, cache, state) in a given
// temporary folder, the application's photo permissions (access allowed) pointed at its
// "Pictures" folder, and a photo store over them that does not watch the folder. Both are the
// shared ones while it lives; the ones before come back when it goes.

#include "platform/base/UserDefaults.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "platform/sys/ThumbnailCache.h"
#include "tests/support/ScopedEnvironment.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace testsupport {

class PrivatePhotoLibrary {
public:
    explicit PrivatePhotoLibrary(const std::filesystem::path& temp) : m_folder(temp / "Pictures") {
        m_environment.set("XDG_CONFIG_HOME", (temp / "config").string())
            .set("XDG_DATA_HOME", (temp / "data").string())
            .set("XDG_CACHE_HOME", (temp / "cache").string())
            .set("XDG_STATE_HOME", (temp / "state").string());
        std::filesystem::create_directories(m_folder);
        defaults = std::make_shared<base::UserDefaults>(temp / "defaults.json");
        permissions = sys::PhotoPermissions::make(defaults);
        permissions->setLibraryFolder(m_folder);
        permissions->setStatus(sys::AuthorizationStatus::Authorized);
        m_previousPermissions = sys::PhotoPermissions::setShared(permissions);
        sys::PhotoStore::Options options;
        options.permissions = permissions;
        options.observeChanges = false;
        store = sys::PhotoStore::make(std::move(options));
        m_previousStore = sys::PhotoStore::setShared(store);
    }
    ~PrivatePhotoLibrary() {
        // Thumbnails still being written go to this library's cache folder.
        sys::ThumbnailCache::pendingWrites().waitUntilDone();
        sys::PhotoStore::setShared(m_previousStore);
        sys::PhotoPermissions::setShared(m_previousPermissions);
    }
    PrivatePhotoLibrary(const PrivatePhotoLibrary&) = delete;
    PrivatePhotoLibrary& operator=(const PrivatePhotoLibrary&) = delete;

    /// The library folder.
    const std::filesystem::path& folder() const { return m_folder; }

    std::shared_ptr<base::UserDefaults> defaults;
    std::shared_ptr<sys::PhotoPermissions> permissions;
    std::shared_ptr<sys::PhotoStore> store;

private:
    std::filesystem::path m_folder;
    ScopedEnvironment m_environment;
    std::shared_ptr<sys::PhotoPermissions> m_previousPermissions;
    std::shared_ptr<sys::PhotoStore> m_previousStore;
};

} // namespace testsupport
