#pragma once

// The freedesktop shared thumbnail cache ($XDG_CACHE_HOME/thumbnails), shared with file
// managers and other viewers: one PNG per picture and size, named after the MD5 of the
// picture's file URI, carrying the URI (Thumb::URI) and the picture's modification time in whole
// seconds (Thumb::MTime). A thumbnail is used only when both still match; one is written
// atomically (a temporary file in the same folder, then a rename), readable by its owner only.
//
// Sizes: normal (128 pixels on the longest side), large (256), x-large (512), xx-large (1024).
// Thumbnails keep the picture's proportions and are upright. Any thread.

#include "platform/base/Bytes.h"
#include "platform/base/DeferredWrites.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace sys {

class ThumbnailCache {
public:
    enum class Size { Normal = 128, Large = 256, XLarge = 512, XXLarge = 1024 };

    /// How thumbnails are shrunk, to the cache's sizes and from them to a tile: Cairo's GOOD
    /// filter (a box filter of the shrink's width). A slower convolution adds nothing a
    /// thumbnail can show and costs several times as much.
    static constexpr gfx::InterpolationQuality kScaling = gfx::InterpolationQuality::Medium;

    /// A cache in `root` (the "thumbnails" folder).
    explicit ThumbnailCache(std::filesystem::path root);

    /// The user's cache: $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails without it), read
    /// from the environment on every call unless one was installed.
    static std::shared_ptr<ThumbnailCache> shared();
    /// Installs a cache in place of the user's (tests, benchmarks); nullptr returns to it.
    static std::shared_ptr<ThumbnailCache> setShared(std::shared_ptr<ThumbnailCache> cache);

    const std::filesystem::path& root() const { return m_root; }
    /// The folder of a size ("normal", "large", "x-large", "xx-large").
    std::filesystem::path folder(Size size) const;
    static int pixels(Size size) { return static_cast<int>(size); }
    /// The smallest size whose longest side reaches `longestSide`; none beyond xx-large.
    static std::optional<Size> sizeFor(double longestSide);

    /// The file URI of the absolute path, escaped as GLib escapes it (`g_filename_to_uri`), the
    /// form the shared cache is keyed by. Empty for a path that has no URI.
    static std::string uriForPath(const std::filesystem::path& path);
    /// Where the thumbnail of the picture at `uri` lives.
    std::filesystem::path thumbnailPath(std::string_view uri, Size size) const;

    /// The thumbnail of `picture` (last modified at `mtime` seconds), if the cache holds one
    /// for exactly that file and time; one queued by writeLater and not written yet is found
    /// too (it may be larger than the size: it is fitted as it is written).
    std::optional<gfx::Image> read(const std::filesystem::path& picture, std::int64_t mtime,
                                   Size size) const;
    /// Stores `thumbnail` (scaled down to fit the size when larger). Pictures inside the cache
    /// itself are never thumbnailed. Errors are returned, never thrown.
    std::error_code write(const std::filesystem::path& picture, std::int64_t mtime,
                          const gfx::Image& thumbnail, Size size) const;
    /// `write`, later: on a background worker through `pendingWrites()`, so that whoever made
    /// the thumbnail shows it first (`thumbnail` may be larger than the size: it is fitted
    /// there too). Left out when the same thumbnail waits already or too many wait (it is made
    /// again when next asked for); a failure is logged.
    void writeLater(const std::filesystem::path& picture, std::int64_t mtime, gfx::Image thumbnail,
                    Size size) const;
    /// The thumbnails every cache of the process is about to write (tests and benchmarks wait
    /// for them or hold them).
    static base::DeferredWrites& pendingWrites();
    /// At most this many thumbnails wait to be written: some 50 MB of pixels at x-large, where
    /// each waits as decoded (less than twice the size's side).
    static constexpr std::size_t kMaxPendingWrites = 16;

    /// The modification time of a file in whole seconds, or none.
    static std::optional<std::int64_t> modificationTime(const std::filesystem::path& path);

    /// PNG text chunks: the value of a tEXt keyword (none when absent or malformed).
    static std::optional<std::string> pngText(std::span<const std::uint8_t> png,
                                              std::string_view keyword);
    /// The PNG with tEXt chunks added right after its header chunk.
    static base::Bytes withPngText(std::span<const std::uint8_t> png,
                                   const std::vector<std::pair<std::string, std::string>>& texts);

private:
    std::filesystem::path m_root;
};

} // namespace sys
