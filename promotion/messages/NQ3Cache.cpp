/*
 * Keeps banner picture bytes as files in a folder named after the cache inside the caches folder,
 * each file named by the SHA-256 hex of its key. Beside the files it holds two in-memory maps
 * keyed the same way: decoded pictures tagged with the digest of their bytes, and the pixel
 * charges of refused pictures. prepare makes the folder and trims it oldest first, and read, write
 * and remove reach a file only through fileFor. clear empties both maps and the folder, while
 * keepOnly prunes the maps to the keys a load used; the maps are never written to disk.
 */
#include "promotion/messages/NQ3Cache.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/crypto/Digest.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kNQ3CacheLog = "promotion.messages";

} // namespace

// m_folder can use m_name here because m_name is declared first and is already initialised; the
// moved-from name is not touched.
NQ3Cache::NQ3Cache(std::string name, std::filesystem::path cachesFolder)
    : m_name(std::move(name)), m_folder(std::move(cachesFolder) / m_name) {}

void NQ3Cache::prepare() {
    if (const auto error = base::Files::createDirectories(m_folder)) {
        base::Log::warning(kNQ3CacheLog, "cannot make the messages cache: " + error.message());
        return;
    }
    std::error_code error;
    struct Entry {
        std::filesystem::path path;
        std::filesystem::file_time_type time;
        std::uint64_t size;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    // A folder that cannot be listed sets error and yields no entries, so nothing is removed.
    for (const auto& item : std::filesystem::directory_iterator(m_folder, error)) {
        std::error_code itemError;
        // Subfolders and other non-regular entries are neither counted nor removed, and a file
        // whose size or time cannot be read is skipped the same way.
        if (!item.is_regular_file(itemError)) {
            continue;
        }
        const auto size = item.file_size(itemError);
        const auto time = item.last_write_time(itemError);
        if (!itemError) {
            entries.push_back({item.path(), time, size});
            total += size;
        }
    }
    // Oldest write time first. Example with the 64 MiB cap: files of 30, 20 and 25 MiB, oldest to
    // newest, total 75; removing the 30 MiB file leaves 45 and the loop stops.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const auto& entry : entries) {
        if (total <= kMaxTotalBytes) {
            break;
        }
        base::Files::removeRecursive(entry.path);
        total -= entry.size;
    }
}

// The hex digest gives every key, slashes and all, a fixed-length name inside the folder, and
// equal keys always reach the same file.
std::filesystem::path NQ3Cache::fileFor(const std::string& key) const {
    return m_folder / crypto::sha256Hex(key);
}

std::optional<base::Bytes> NQ3Cache::read(const std::string& key, std::size_t maxBytes) const {
    const auto path = fileFor(key);
    if (!base::Files::isRegularFile(path)) {
        return std::nullopt;
    }
    // Any failure readFile reports, including against maxBytes, gives nullopt like a missing file.
    auto bytes = base::Files::readFile(path, maxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(bytes).value();
}

bool NQ3Cache::write(const std::string& key, const base::Bytes& bytes) const {
    // The folder is made again in case it was removed since prepare; if it cannot be made, the
    // call gives false.
    if (base::Files::createDirectories(m_folder)) {
        return false;
    }
    if (const auto error = base::Files::writeAtomically(fileFor(key), bytes, 0600,
                                                        base::Files::Durability::Unsynced)) {
        base::Log::warning(kNQ3CacheLog, "cannot keep a banner picture: " + error.message());
        return false;
    }
    return true;
}

void NQ3Cache::remove(const std::string& key) const {
    base::Files::removeRecursive(fileFor(key));
}

void NQ3Cache::clear() {
    m_decoded.clear();
    m_refused.clear();
    base::Files::removeRecursive(m_folder);
    base::Files::createDirectories(m_folder);
}

// A hit needs both the key and the digest of the current bytes, so changed bytes under the same
// key find nothing.
std::optional<gfx::Image> NQ3Cache::decodedPicture(const std::string& key,
                                                   const std::string& digest) const {
    const auto found = m_decoded.find(key);
    if (found == m_decoded.end() || found->second.digest != digest) {
        return std::nullopt;
    }
    return found->second.picture;
}

void NQ3Cache::keepDecodedPicture(const std::string& key, std::string digest,
                                  gfx::Image picture) {
    m_decoded[key] = {std::move(digest), std::move(picture)};
}

void NQ3Cache::rememberRefusal(const std::string& key, std::uint64_t chargedPixels) {
    // A refused key keeps no decoded picture, and a later refusal replaces the earlier charge.
    m_decoded.erase(key);
    m_refused[key] = chargedPixels;
}

std::optional<std::uint64_t> NQ3Cache::refusal(const std::string& key) const {
    const auto found = m_refused.find(key);
    if (found == m_refused.end()) {
        return std::nullopt;
    }
    return found->second;
}

void NQ3Cache::keepOnly(const std::vector<std::string>& keys) {
    // Each entry is searched for linearly in keys; e.g. keys {a, b} with decoded {a, c} leaves
    // only a.
    const auto notKept = [&keys](const auto& entry) {
        return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
    };
    std::erase_if(m_decoded, notKept);
    std::erase_if(m_refused, notKept);
}
