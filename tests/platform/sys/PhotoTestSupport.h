#pragma once

// Helpers of the photo-library tests: a private library folder with XDG folders pointed at a
// temporary place, JPEG fixtures with hand-made EXIF segments, and waiting for main-queue results.

#include "platform/base/Bytes.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/ThumbnailCache.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace systest {

using testsupport::ScopedEnvironment;

using testsupport::Rgba;
inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};

/// A picture of four solid quadrants (stored pixels).
inline gfx::Image quadrants(int width, int height, Rgba topLeft, Rgba topRight, Rgba bottomLeft,
                            Rgba bottomRight) {
    return testsupport::quadrantPicture(width, height, topLeft, topRight, bottomLeft,
                                        bottomRight);
}

inline gfx::Image solid(int width, int height, Rgba colour) {
    return testsupport::solidPicture(width, height, colour);
}

/// Whether a pixel is close to a colour (JPEG is lossy).
inline bool near(const gfx::Image& image, int x, int y, Rgba expected, int tolerance = 40) {
    const auto p = image.pixelRGBA8(x, y);
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int{p[static_cast<std::size_t>(i)]} -
                     int{expected[static_cast<std::size_t>(i)]}) > tolerance) {
            return false;
        }
    }
    return true;
}

inline void put16(base::Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void put32(base::Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

/// An APP1 segment (marker included) with an orientation tag (0 = none) and a DateTimeOriginal
/// (empty = none), little-endian, written by hand.
inline base::Bytes exifSegment(int orientation, const std::string& dateTimeOriginal) {
    const bool hasDate = !dateTimeOriginal.empty();
    const std::uint16_t ifd0Count = static_cast<std::uint16_t>((orientation > 0) + hasDate);
    const std::uint32_t exifIfdOffset = 8 + 2 + 12u * ifd0Count + 4;
    const std::uint32_t dateOffset = exifIfdOffset + 2 + 12 + 4;

    base::Bytes tiff{'I', 'I', 0x2A, 0x00};
    put32(tiff, 8);
    put16(tiff, ifd0Count);
    if (orientation > 0) {
        put16(tiff, 0x0112); // Orientation, SHORT, 1
        put16(tiff, 3);
        put32(tiff, 1);
        put16(tiff, static_cast<std::uint16_t>(orientation));
        put16(tiff, 0);
    }
    if (hasDate) {
        put16(tiff, 0x8769); // pointer to the EXIF IFD
        put16(tiff, 4);
        put32(tiff, 1);
        put32(tiff, exifIfdOffset);
    }
    put32(tiff, 0);
    if (hasDate) {
        put16(tiff, 1);
        put16(tiff, 0x9003); // DateTimeOriginal, ASCII, 20
        put16(tiff, 2);
        put32(tiff, 20);
        put32(tiff, dateOffset);
        put32(tiff, 0);
        std::string text = dateTimeOriginal;
        text.resize(19, ' ');
        tiff.insert(tiff.end(), text.begin(), text.end());
        tiff.push_back(0);
    }
    base::Bytes segment{0xFF, 0xE1};
    const std::size_t length = 2 + 6 + tiff.size();
    segment.push_back(static_cast<std::uint8_t>(length >> 8));
    segment.push_back(static_cast<std::uint8_t>(length & 0xFF));
    const char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), header, header + 6);
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

/// A JPEG of `image` with an EXIF segment right after the start-of-image marker.
inline base::Bytes jpeg(const gfx::Image& image, int orientation = 0,
                        const std::string& dateTimeOriginal = {}) {
    auto encoded = gfx::encodeJpeg(image, 0.9);
    EXPECT_TRUE(encoded.hasValue());
    base::Bytes bytes = encoded ? *encoded : base::Bytes();
    if ((orientation > 0 || !dateTimeOriginal.empty()) && bytes.size() > 2) {
        const base::Bytes segment = exifSegment(orientation, dateTimeOriginal);
        bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    }
    return bytes;
}

/// A JPEG whose frame header claims width x height pixels (the data stays small).
inline base::Bytes jpegClaimingSize(int width, int height) {
    base::Bytes bytes = jpeg(solid(16, 16, kRed));
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            break;
        }
    }
    return bytes;
}

/// A private library folder and XDG folders for one test.
class LibraryFolder {
public:
    LibraryFolder() {
        m_environment.set("XDG_CONFIG_HOME", (m_temp / "config").string())
            .set("XDG_DATA_HOME", (m_temp / "data").string())
            .set("XDG_CACHE_HOME", (m_temp / "cache").string())
            .set("XDG_STATE_HOME", (m_temp / "state").string())
            .set("HOME", (m_temp / "home").string());
        std::filesystem::create_directories(root());
    }
    /// Thumbnails still being written go to this folder: they are waited for before it goes.
    ~LibraryFolder() { sys::ThumbnailCache::pendingWrites().waitUntilDone(); }
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;

    std::filesystem::path root() const { return m_temp / "Pictures"; }
    std::filesystem::path temp() const { return m_temp.path(); }

    /// Writes bytes at a path relative to the library folder, with a modification time (seconds
    /// since 1970) when given.
    std::filesystem::path write(const std::string& relative, const base::Bytes& bytes,
                                std::optional<double> modified = std::nullopt) const {
        const auto path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_FALSE(base::Files::writeAtomically(path, bytes, 0644));
        if (modified) {
            EXPECT_FALSE(base::Files::setModificationDate(path, base::Date(*modified)));
        }
        return path;
    }

    /// A small JPEG photo at `relative`, modified at `modified`.
    std::filesystem::path photo(const std::string& relative, double modified,
                                Rgba colour = kRed) const {
        return write(relative, jpeg(solid(8, 8, colour)), modified);
    }

    /// Permissions kept in a defaults file of this folder, answering for the library folder.
    std::shared_ptr<sys::PhotoPermissions> permissions(sys::AuthorizationStatus status) const {
        auto defaults = std::make_shared<base::UserDefaults>(m_temp / "defaults.json");
        auto made = sys::PhotoPermissions::make(defaults);
        made->setLibraryFolder(root());
        made->setStatus(status);
        return made;
    }

private:
    testsupport::TempDir m_temp;
    ScopedEnvironment m_environment;
};

/// Runs the main loop until `done` holds (30 s real-time limit: it only matters when the test fails).
inline bool waitFor(const std::function<bool()>& done) {
    return base::RunLoop::main().runUntil(done, 30.0);
}

} // namespace systest
