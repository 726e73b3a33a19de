#pragma once

// A private photo library for the component tests: XDG folders in a temporary place, the
// application's permissions and store pointed at a library folder, and small photo files.

#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "tests/support/PrivatePhotoLibrary.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace photostest {

using testsupport::ScopedEnvironment;

using testsupport::solid;

/// The application's photo library over a temporary folder: shared permissions (authorized
/// unless told otherwise) and a shared store that follows them. Undone at the end.
class PhotoLibraryFixture : public testing::Test {
protected:
    void SetUp() override {
        m_environment.set("HOME", (m_temp / "home").string());
        m_library.emplace(m_temp.path());
        m_defaults = m_library->defaults;
        m_permissions = m_library->permissions;
        m_store = m_library->store;
    }

    void TearDown() override {
        base::RunLoop::main().discardPendingWork();
        m_store.reset();
        m_permissions.reset();
        m_defaults.reset();
        m_library.reset();
    }

    std::filesystem::path root() const { return m_temp / "Pictures"; }

    /// A small JPEG at a path relative to the library, modified at `modified`.
    std::filesystem::path photo(const std::string& relative, double modified, int width = 8,
                                int height = 8) const {
        const auto path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        const auto bytes = gfx::encodeJpeg(solid(width, height, 200, 40, 40), 0.9);
        EXPECT_TRUE(bytes.hasValue());
        EXPECT_FALSE(base::Files::writeAtomically(path, *bytes));
        EXPECT_FALSE(base::Files::setModificationDate(path, base::Date(modified)));
        return path;
    }

    /// Several photos in one folder ("" = the library folder itself), one second apart.
    void photos(const std::string& folder, int count, double firstModified) const {
        for (int i = 0; i < count; ++i) {
            photo((folder.empty() ? "" : folder + "/") + "p" + std::to_string(i) + ".jpg",
                  firstModified + i);
        }
    }

    static bool waitFor(const std::function<bool()>& done) {
        return base::RunLoop::main().runUntil(done, 30.0);
    }

    testsupport::TempDir m_temp;
    ScopedEnvironment m_environment;
    std::optional<testsupport::PrivatePhotoLibrary> m_library;
    std::shared_ptr<base::UserDefaults> m_defaults;
    std::shared_ptr<sys::PhotoPermissions> m_permissions;
    std::shared_ptr<sys::PhotoStore> m_store;
};

/// Records, in order, the two notifications and the completion, with their threads.
class AuthorizationRecorder {
public:
    AuthorizationRecorder() {
        auto& center = base::NotificationCenter::defaultCenter();
        m_tokens.push_back(
            center.addObserver("vxr_photos_did_begin_authorization", nullptr,
                               [this](const base::Notification&) { record("begin"); }));
        m_tokens.push_back(center.addObserver(
            VXRPhotosDidEndAuthorizationNotification, nullptr, [this](const base::Notification&) {
                record("end");
                // What observers do: queue their work on the main queue.
                base::DispatchQueue::main().async([this] { record("observer work"); });
            }));
    }
    ~AuthorizationRecorder() {
        for (const auto token : m_tokens) {
            base::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }

    void record(const std::string& what) {
        std::lock_guard lock(m_mutex);
        events.push_back(what + (base::isMainThread() ? " (main)" : " (worker)"));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(m_mutex);
        return events;
    }

    std::vector<std::string> events;

private:
    std::mutex m_mutex;
    std::vector<base::NotificationCenter::ObserverToken> m_tokens;
};

} // namespace photostest

namespace photostest {

/// A JPEG of `width` x `height` in one colour whose EXIF data says the picture must be turned
/// (orientation 6: turn right to show it upright).
inline base::Bytes rotatedJpeg(int width, int height, std::uint8_t red, std::uint8_t green,
                               std::uint8_t blue, std::uint16_t orientation = 6) {
    auto encoded = gfx::encodeJpeg(solid(width, height, red, green, blue), 0.95);
    EXPECT_TRUE(encoded.hasValue());
    base::Bytes bytes = *encoded;
    // TIFF, little endian, one IFD entry: Orientation (0x0112), SHORT, 1 value.
    const std::vector<std::uint8_t> tiff{'I',
                                         'I',
                                         42,
                                         0,
                                         8,
                                         0,
                                         0,
                                         0,
                                         1,
                                         0,
                                         0x12,
                                         0x01,
                                         3,
                                         0,
                                         1,
                                         0,
                                         0,
                                         0,
                                         static_cast<std::uint8_t>(orientation & 0xff),
                                         static_cast<std::uint8_t>(orientation >> 8),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0};
    std::vector<std::uint8_t> app1{0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(length >> 8);
    app1[3] = static_cast<std::uint8_t>(length & 0xff);
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    return bytes;
}

} // namespace photostest
