/*
 * Reads and writes thumbnails in the shared cache. A picture's path becomes a GLib file URI, and
 * the MD5 of that URI names a PNG in the size's folder. The URI and modification time are stored
 * as tEXt chunks, and a read compares them before decoding. writeLater records the thumbnail in a
 * process-wide waiting map before handing the write to pendingWrites, and the queued job removes
 * it after write returns, so a read that checks the map first sees the thumbnail before its file
 * exists. shared returns the installed cache from a mutex-guarded slot, or else builds one from
 * the environment.
 */
#include "platform/sys/ThumbnailCache.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/crypto/Digest.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/PhotoImageLoader.h"

#include <glib.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

namespace sys {

namespace {

constexpr std::string_view kThumbnailCacheLog = "photos.thumbnails";
// The eight bytes every PNG starts with; pngText refuses any input that does not begin with them.
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
/// A cached thumbnail is small; anything bigger is not one of ours to read.
constexpr std::uint64_t kMaxThumbnailFileBytes = 16u << 20;
// Passed to decodeImage as maxPixels; 1024 x 1024 is the xx-large square, so every thumbnail this
// cache writes stays within it.
constexpr std::uint64_t kMaxThumbnailPixels = 1024u * 1024u;

// Most significant byte first, the order of PNG chunk lengths; the caller guarantees four readable
// bytes.
std::uint32_t readBigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The inverse of readBigEndian: 13 appends 00 00 00 0D.
void appendBigEndian(base::Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

/// CRC-32 as PNG chunks use it (polynomial 0xEDB88320).
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // Built once, on the first call (a function-local static): entry n is byte n run through eight
    // shift-and-xor steps with the reflected polynomial.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end is what the PNG CRC requires; withPngText
    // passes it the chunk type and data, not the length.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

/// The thumbnails queued by writeLater and not written yet, by the file they go to: a read
/// finds them there (a photo tapped right after its tile appeared opens on its thumbnail
/// without waiting for the file). Process-wide, as the writes are; no more than the writes
/// that may wait.
class ThumbnailsAboutToBeWritten {
public:
    static ThumbnailsAboutToBeWritten& shared() {
        // Allocated once and never deleted, so queued writes can still reach it however late they
        // run.
        static auto* waiting = new ThumbnailsAboutToBeWritten();
        return *waiting;
    }
    /// False, changing nothing, when that very picture and time waits already (its write is
    /// queued or running, and ends by removing it).
    bool add(const std::string& target, const std::string& uri, std::int64_t mtime,
             const gfx::Image& thumbnail) {
        std::lock_guard lock(m_mutex);
        const auto found = m_waiting.find(target);
        // A different URI or time for the same target replaces the entry, so the map holds at most
        // one thumbnail per cache file.
        if (found != m_waiting.end() && found->second.uri == uri && found->second.mtime == mtime) {
            return false;
        }
        m_waiting[target] = Entry{uri, mtime, thumbnail};
        return true;
    }
    /// Removes the entry of exactly that picture and time (a newer one queued since stays).
    void remove(const std::string& target, const std::string& uri, std::int64_t mtime) {
        std::lock_guard lock(m_mutex);
        const auto found = m_waiting.find(target);
        // If a newer time was added while an older write ran, the older write's removal leaves the
        // newer entry in place.
        if (found != m_waiting.end() && found->second.uri == uri && found->second.mtime == mtime) {
            m_waiting.erase(found);
        }
    }
    std::optional<gfx::Image> find(const std::string& target, const std::string& uri,
                                   std::int64_t mtime) {
        std::lock_guard lock(m_mutex);
        const auto found = m_waiting.find(target);
        // Both URI and time must match, so an entry queued for an older modification time is never
        // returned for a newer one.
        if (found == m_waiting.end() || found->second.uri != uri || found->second.mtime != mtime) {
            return std::nullopt;
        }
        return found->second.thumbnail;
    }

private:
    struct Entry {
        std::string uri;
        std::int64_t mtime = 0;
        gfx::Image thumbnail;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_waiting;
};

std::mutex& thumbnailCacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until setShared installs a cache; every access goes through thumbnailCacheMutex.
std::shared_ptr<ThumbnailCache>& thumbnailCacheSlot() {
    static std::shared_ptr<ThumbnailCache> cache;
    return cache;
}

} // namespace

ThumbnailCache::ThumbnailCache(std::filesystem::path root) : m_root(std::move(root)) {}

std::shared_ptr<ThumbnailCache> ThumbnailCache::shared() {
    {
        std::lock_guard lock(thumbnailCacheMutex());
        // An installed cache wins over the environment.
        if (thumbnailCacheSlot()) {
            return thumbnailCacheSlot();
        }
    }
    // Read afresh each time, so a change of the environment moves the cache.
    std::filesystem::path base;
    // Only an absolute XDG_CACHE_HOME counts; an unset, empty or relative value falls back to
    // ~/.cache.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        base = base::AppFolders::home() / ".cache";
    }
    // Not stored in the slot, so each call builds a new cache object from the current environment.
    return std::make_shared<ThumbnailCache>(base / "thumbnails");
}

std::shared_ptr<ThumbnailCache> ThumbnailCache::setShared(std::shared_ptr<ThumbnailCache> cache) {
    std::lock_guard lock(thumbnailCacheMutex());
    // The old cache goes back to the caller; passing nullptr empties the slot, and shared then
    // reads the environment again.
    auto previous = std::move(thumbnailCacheSlot());
    thumbnailCacheSlot() = std::move(cache);
    return previous;
}

std::filesystem::path ThumbnailCache::folder(Size size) const {
    switch (size) {
    case Size::Normal:
        return m_root / "normal";
    case Size::Large:
        return m_root / "large";
    case Size::XLarge:
        return m_root / "x-large";
    case Size::XXLarge:
        return m_root / "xx-large";
    }
    // Reached only for a value outside the four enumerators, such as an integer cast to Size.
    return m_root / "normal";
}

std::optional<ThumbnailCache::Size> ThumbnailCache::sizeFor(double longestSide) {
    // Tried smallest first: 200 fails Normal (128) and fits Large (256); 1025 fits none and yields
    // nothing.
    for (const Size size : {Size::Normal, Size::Large, Size::XLarge, Size::XXLarge}) {
        if (longestSide <= pixels(size)) {
            return size;
        }
    }
    return std::nullopt;
}

std::string ThumbnailCache::uriForPath(const std::filesystem::path& path) {
    // GLib's own rule, so that the names match the ones file managers and other programs give
    // the same picture (they leave sub-delimiters such as "(", "'" and "+" unescaped).
    const std::string text = std::filesystem::absolute(path).lexically_normal().string();
    gchar* uri = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    // GLib returns null when the path cannot become a URI; the empty string carries that to
    // callers.
    if (uri == nullptr) {
        return {};
    }
    std::string result(uri);
    g_free(uri);
    return result;
}

std::filesystem::path ThumbnailCache::thumbnailPath(std::string_view uri, Size size) const {
    // The file name is the 32 hex digits of the URI's MD5, followed by ".png".
    return folder(size) / (crypto::md5Hex(uri) + ".png");
}

std::optional<std::int64_t> ThumbnailCache::modificationTime(const std::filesystem::path& path) {
    struct stat info {};
    // Missing files, directories and other non-regular files give none; only whole seconds are
    // kept, matching the Thumb::MTime text.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

std::optional<std::string> ThumbnailCache::pngText(std::span<const std::uint8_t> png,
                                                   std::string_view keyword) {
    if (png.size() < 8 || !std::equal(png.begin(), png.begin() + 8, std::begin(kPngSignature))) {
        return std::nullopt;
    }
    std::size_t at = 8;
    // A chunk is length (4), type (4), data (length) and CRC (4), so at least 12 bytes must
    // remain.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = readBigEndian(&png[at]);
        // Compared by subtraction so that a huge length cannot overflow at + 12 + length; a chunk
        // that runs past the end rejects the whole file.
        if (length > png.size() - at - 12) {
            return std::nullopt;
        }
        const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (type == "IEND") {
            // Text may stand before or after the pixels (ImageMagick writes it after them).
            break;
        }
        if (type == "tEXt") {
            const std::string_view body(reinterpret_cast<const char*>(&png[at + 8]), length);
            const auto zero = body.find('\0');
            // A tEXt body is the keyword, a zero byte, then the value; the first chunk with that
            // keyword wins, and chunk CRCs are not checked.
            if (zero != std::string_view::npos && body.substr(0, zero) == keyword) {
                return std::string(body.substr(zero + 1));
            }
        }
        at += 12 + length;
    }
    return std::nullopt;
}

base::Bytes
ThumbnailCache::withPngText(std::span<const std::uint8_t> png,
                            const std::vector<std::pair<std::string, std::string>>& texts) {
    // Signature (8) and the header chunk (4 + 4 + 13 + 4).
    constexpr std::size_t kAfterHeader = 8 + 25;
    // Input too short to hold the header chunk is returned unchanged, with no text added.
    if (png.size() < kAfterHeader) {
        return base::Bytes(png.begin(), png.end());
    }
    base::Bytes out(png.begin(), png.begin() + kAfterHeader);
    for (const auto& [keyword, value] : texts) {
        base::Bytes chunk{'t', 'E', 'X', 't'};
        chunk.insert(chunk.end(), keyword.begin(), keyword.end());
        chunk.push_back(0);
        chunk.insert(chunk.end(), value.begin(), value.end());
        // The length counts only the data, hence the four type bytes are subtracted; the CRC
        // covers type and data.
        appendBigEndian(out, static_cast<std::uint32_t>(chunk.size() - 4));
        out.insert(out.end(), chunk.begin(), chunk.end());
        appendBigEndian(out, crc32(chunk));
    }
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

std::optional<gfx::Image> ThumbnailCache::read(const std::filesystem::path& picture,
                                               std::int64_t mtime, Size size) const {
    const std::string uri = uriForPath(picture);
    if (uri.empty()) {
        return std::nullopt;
    }
    // The waiting map is checked before the file, so a queued thumbnail is returned as it was
    // given, possibly larger than the size.
    if (auto waiting = ThumbnailsAboutToBeWritten::shared().find(
            thumbnailPath(uri, size).string(), uri, mtime)) {
        return waiting;
    }
    // A file above the cap is not read, which makes the lookup miss.
    const auto bytes = base::Files::readFile(thumbnailPath(uri, size), kMaxThumbnailFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // A missing chunk gives nullopt, which equals no string, so a file lacking either key is
    // ignored; a time of 42 must match the text "42" exactly.
    if (pngText(*bytes, "Thumb::URI") != uri ||
        pngText(*bytes, "Thumb::MTime") != std::to_string(mtime)) {
        return std::nullopt;
    }
    gfx::DecodeOptions options;
    options.maxPixels = kMaxThumbnailPixels;
    auto image = gfx::decodeImage(*bytes, options);
    if (!image) {
        return std::nullopt;
    }
    return std::move(*image);
}

std::error_code ThumbnailCache::write(const std::filesystem::path& picture, std::int64_t mtime,
                                      const gfx::Image& thumbnail, Size size) const {
    if (thumbnail.isNull()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Never thumbnail the thumbnails.
    const auto absolute = std::filesystem::absolute(picture).lexically_normal().string();
    // The trailing slash keeps a sibling folder such as "thumbnails-old" from counting as inside
    // the root.
    const auto rootText = std::filesystem::absolute(m_root).lexically_normal().string() + "/";
    if (absolute.rfind(rootText, 0) == 0) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    gfx::Image fitted = thumbnail;
    const int side = pixels(size);
    // Only shrinks; a thumbnail that already fits is stored at its own size.
    if (thumbnail.pixelWidth() > side || thumbnail.pixelHeight() > side) {
        fitted = PhotoImageLoader::scaleToTarget(thumbnail, side, side, ContentMode::AspectFit,
                                                 kScaling);
    }
    const auto png = gfx::encodePng(fitted, gfx::PngCompression::Fast);
    if (!png) {
        return std::make_error_code(std::errc::io_error);
    }
    const std::string uri = uriForPath(picture);
    if (uri.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const auto bytes = withPngText(
        *png,
        {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(mtime)}, {"Software", "tessivane"}});
    std::error_code error;
    const auto target = thumbnailPath(uri, size);
    // The size folder may not exist yet, for example on the first write into a new root.
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
        return error;
    }
    // The root and the size folder are set to owner-only access, matching the 0600 file mode
    // below.
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    std::filesystem::permissions(target.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    // The file appears complete or not at all, and is not synced to disk before returning.
    return base::Files::writeAtomically(target, bytes, 0600, base::Files::Durability::Unsynced);
}

void ThumbnailCache::writeLater(const std::filesystem::path& picture, std::int64_t mtime,
                                gfx::Image thumbnail, Size size) const {
    const std::string uri = uriForPath(picture);
    if (uri.empty() || thumbnail.isNull()) {
        return;
    }
    const std::string target = thumbnailPath(uri, size).string();
    auto& waiting = ThumbnailsAboutToBeWritten::shared();
    // Known before the write is queued, so that a read between the two finds it. The same
    // thumbnail asked twice (the grid's early ask and its cell's) is queued once: the second
    // ask must not take the first one's entry away while its write waits.
    if (!waiting.add(target, uri, mtime, thumbnail)) {
        return;
    }
    // When schedule refuses the job, for example when too many writes already wait, the entry is
    // removed below so that reads do not return a thumbnail that will never be written.
    const bool queued = pendingWrites().schedule(
        target, [cache = *this, picture, mtime, thumbnail, size, target, uri] {
            if (const auto error = cache.write(picture, mtime, thumbnail, size)) {
                base::Log::info(kThumbnailCacheLog, "thumbnail of " + picture.string() +
                                                        " not cached: " + error.message());
            }
            // Removed whether the write succeeded or failed, so later reads fall through to the
            // file, or miss.
            ThumbnailsAboutToBeWritten::shared().remove(target, uri, mtime);
        });
    if (!queued) {
        waiting.remove(target, uri, mtime);
    }
}

base::DeferredWrites& ThumbnailCache::pendingWrites() {
    // Allocated once and never deleted, like the waiting map, and shared by every ThumbnailCache
    // in the process.
    static base::DeferredWrites* writes = new base::DeferredWrites(kMaxPendingWrites);
    return *writes;
}

} // namespace sys
