/*
 * Maps each URL to one file in a caches subfolder, named by the SHA-256 hex of the URL, and keeps
 * its metadata in file attributes. The modification date holds the server's date, an extended
 * attribute holds the entity tag, and the creation date serves as an age clock. Reads and presence
 * checks renew that age through touchFileAtPath, and writes reset it. Once the folder passes its
 * size limit, cleanWaste deletes files whose age is past the waste limit. Every path lookup goes
 * through cacheDirectory, which creates the folder when it is missing.
 */
#include "content/AppSettingsCache.h"

#include "platform/base/AppFolders.h"
#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/crypto/Digest.h"

#include <vector>

namespace {
constexpr std::string_view kAppSettingsCacheLog = "content";
constexpr std::string_view kEntityTagAttribute = "tsn.etag";
/// The largest cached document read back.
constexpr std::size_t kMaxCachedBytes = 8 * 1024 * 1024;
} // namespace

AppSettingsCache::AppSettingsCache(std::string directoryName)
    : m_directoryName(std::move(directoryName)) {}

AppSettingsCache::Path AppSettingsCache::cacheDirectory() const {
    const Path folder = base::AppFolders::caches() / m_directoryName;
    createDirectoryIfNeeded(folder);
    return folder;
}

std::string AppSettingsCache::sha256HashFromString(std::string_view text) {
    return crypto::sha256Hex(text);
}

AppSettingsCache::Path AppSettingsCache::cachePathForURL(const std::string& url) const {
    // Each call goes through cacheDirectory, so a folder deleted while the app runs is made again
    // on the next lookup.
    return cacheDirectory() / sha256HashFromString(url);
}

bool AppSettingsCache::isResourceDataPresentForURL(const std::string& url) const {
    const Path path = cachePathForURL(url);
    if (!base::Files::isRegularFile(path)) {
        return false;
    }
    // A present file counts as used, so its age clock may be renewed even when only its presence
    // was asked.
    touchFileAtPath(path);
    return true;
}

std::optional<base::Bytes> AppSettingsCache::resourceDataForURL(const std::string& url) const {
    const Path path = cachePathForURL(url);
    auto data = base::Files::readFile(path, kMaxCachedBytes);
    if (!data) {
        return std::nullopt;
    }
    touchFileAtPath(path);
    return std::move(*data);
}

bool AppSettingsCache::addResourceDataForURL(const std::string& url, const base::Bytes& data,
                                             std::optional<base::Date> modificationDate,
                                             const std::string& entityTag) const {
    const Path path = cachePathForURL(url);
    if (const auto error = base::Files::writeAtomically(path, data, 0600,
                                                        base::Files::Durability::Unsynced)) {
        base::Log::warning(kAppSettingsCacheLog, "cannot cache a settings document: " + error.message());
        return false;
    }
    // Set after the write, because writing gives the file the current time; without a date the
    // file keeps that write time.
    if (modificationDate) {
        base::Files::setModificationDate(path, *modificationDate);
    }
    if (!entityTag.empty()) {
        base::ExtendedAttributes::setString(path, kEntityTagAttribute, entityTag);
    }
    // Starts the age clock at the write, so cleanWaste does not treat a freshly replaced document
    // as old.
    base::Files::setCreationDate(path, base::Date::now());
    return true;
}

std::optional<base::Date>
AppSettingsCache::modificationDateForResourceDataWithURL(const std::string& url) const {
    const Path path = cachePathForURL(url);
    if (!base::Files::isRegularFile(path)) {
        return std::nullopt;
    }
    auto date = base::Files::modificationDate(path);
    return date ? std::optional<base::Date>(*date) : std::nullopt;
}

std::string AppSettingsCache::entityTagForURL(const std::string& url) const {
    return base::ExtendedAttributes::getString(cachePathForURL(url), kEntityTagAttribute)
        .value_or("");
}

bool AppSettingsCache::isResourceDataAvailableForURL(const std::string& url,
                                                     std::optional<base::Date> date) const {
    // True only with a date, a present file and a cached modification date at or after that date:
    // a copy dated 10:00 gives true against 9:00 and false against 11:00. The presence check also
    // renews the file's age.
    if (!date || !isResourceDataPresentForURL(url)) {
        return false;
    }
    const auto modified = modificationDateForResourceDataWithURL(url);
    return modified && *modified >= *date;
}

void AppSettingsCache::removeResourceDataForURL(const std::string& url) const {
    base::Files::removeRecursive(cachePathForURL(url));
}

// Renews the creation date only when it is more than kRenewAgeSeconds old: a file created 120
// hours ago is set to now, and one created 50 hours ago is left. A file still in use therefore
// stays well below kWasteAgeSeconds. A file without a readable creation date is left alone.
void AppSettingsCache::touchFileAtPath(const Path& path) {
    const auto created = base::Files::creationDate(path);
    if (!created) {
        return;
    }
    const base::Date now = base::Date::now();
    if (now.secondsSince(*created) > kRenewAgeSeconds) {
        base::Files::setCreationDate(path, now);
    }
}

void AppSettingsCache::cleanWaste() const {
    const Path folder = cacheDirectory();
    std::error_code error;
    std::uint64_t total = 0;
    bool over = false;
    // This pass only sums the sizes of regular files and stops as soon as the total passes
    // kWasteBytes; below that limit nothing is deleted.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            total += it->file_size(error);
            if (total > kWasteBytes) {
                over = true;
                break;
            }
        }
    }
    if (!over) {
        return;
    }
    std::vector<Path> old;
    const base::Date now = base::Date::now();
    // Paths are collected first and removed after the walk, so the folder is not changed while it
    // is being iterated. A file with no readable creation date is kept.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        const auto created = base::Files::creationDate(it->path());
        if (created && now.secondsSince(*created) > kWasteAgeSeconds) {
            old.push_back(it->path());
        }
    }
    for (const auto& path : old) {
        base::Files::removeRecursive(path);
    }
}

bool AppSettingsCache::createDirectoryIfNeeded(const Path& path) {
    // createDirectories returns an error value that is empty on success, so the negation gives
    // true when no error was reported.
    return !base::Files::createDirectories(path);
}
