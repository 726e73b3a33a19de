#pragma once

// The banner wall's page caches. Pages are shown only from files on the device:
//
//   <caches>/KGKitegridCache/<page>/<cache ID>/<SHA-256 of the URL, 64 hex digits>
//
// Each page has one complete copy, its prime cache. A prime cache that cannot show its page
// (filled for another content address, or emptied) is replaced by the built-in page at its first
// use in a process. An update fills a fresh cache (prime ID + 1)
// beside it and switches only when everything arrived: the new ID is written into the
// configuration, which is replaced whole by a rename. A process killed at any moment therefore
// leaves the configuration naming a complete cache; the leftovers are deleted at the next start.
// A file of a cache is written to a temporary name and renamed, and files shared between the
// prime and the fresh cache are hard links: replacing one in the fresh cache never touches the
// prime copy.
//
// Names from outside never become paths: a page name must be a single plain component
// (KGPageExpert::isSafePageName), file names are digests, and nothing outside the root folder is
// read, written or deleted.
//
// `KGCache` has no lock: only the running update writes into a non-prime cache. `KGCacheManager`
// serialises the prime-cache bookkeeping under its own recursive lock; any thread.

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

class KGCache {
public:
    using Path = std::filesystem::path;

    /// The largest file a cache hands out.
    static constexpr std::size_t kMaxResourceBytes = 16 * 1024 * 1024;

    KGCache(std::string key, std::int64_t id);

    /// <caches>/KGKitegridCache.
    static Path rootDirectory();
    static std::string sha256HashFromString(std::string_view text);

    const std::string& cacheKey() const { return m_key; }
    std::int64_t cacheID() const { return m_id; }
    /// False for a page name that cannot be a folder or a negative ID: such a cache holds
    /// nothing and writes nothing.
    bool isValid() const { return m_valid; }

    /// root/key/ID, created when missing; empty for an invalid cache.
    Path cacheDirectory() const;
    Path cachePathForURL(std::string_view url) const;

    bool isCachedResourcePresentForURL(std::string_view url) const;
    std::optional<base::Date> cacheDateForResourceWithURL(std::string_view url) const;
    /// The cached file's bytes; nothing when there is none, or when it has more than
    /// `maxBytes` bytes (refused by its size, unread).
    std::optional<base::Bytes>
    cachedResourceDataForURL(std::string_view url, std::size_t maxBytes = kMaxResourceBytes) const;
    /// Writes the bytes (temporary file, then rename); with a date, it becomes the file's
    /// modification and creation date. The cause when the write failed (a full disk is
    /// std::errc::no_space_on_device): the update that needed the file fails with it and says
    /// why. Nothing when written.
    std::error_code addResourceToCachedContentWithURL(std::string_view url,
                                                      const base::Bytes& data,
                                                      std::optional<base::Date> date = std::nullopt);
    void removeCachedResourceForURL(std::string_view url);
    /// Makes `other`'s file for the URL a hard link of this cache's file; nothing when `other`
    /// already has one. Nothing when `other` holds the file afterwards, else the cause (this
    /// cache has no such file: std::errc::no_such_file_or_directory).
    std::error_code shareCachedResourceWithURL(std::string_view url, const KGCache& other) const;
    /// Deletes the cache folder with everything in it.
    void erase();
    bool isEmpty() const;

    /// A keyed archive of `payload` under the URL; the write's cause as above.
    std::error_code addArchive(std::string_view url, std::string_view typeName,
                               const nlohmann::json& payload);
    /// The payload of the archive under the URL; nothing when missing or not that archive.
    std::optional<nlohmann::json> archive(std::string_view url, std::string_view typeName) const;

    /// Makes the writes and links of the URLs it answers true for fail as a full disk would
    /// (tests; nullptr restores normal writing). Any thread.
    using WriteFault = std::function<bool(std::string_view url)>;
    static void setWriteFaultForTesting(WriteFault fault);

private:
    std::string m_key;
    std::int64_t m_id = 0;
    bool m_valid = false;
};

using KGCacheRef = std::shared_ptr<KGCache>;

class KGCacheManager {
public:
    static KGCacheManager& instance();

    /// The page's prime cache (see the header comment); nullptr for an unsafe page name.
    KGCacheRef primeCacheForKey(std::string_view page);
    /// Makes `cache` the page's prime cache: its ID is stored and the configuration written.
    /// The cause when the configuration could not be written: then nothing switched, in memory
    /// or on disk. Nothing when switched.
    std::error_code setPrimeCache(const KGCacheRef& cache, std::string_view page);
    std::filesystem::path rootCachesDirectory() const { return KGCache::rootDirectory(); }
    /// Deletes every cache; no prime cache of this process survives it.
    void eraseAll();
    /// Deletes every cache folder of the page except the one of `primeID`.
    void cleanTempCachesForKey(std::string_view page, std::int64_t primeID);
    /// Seeds a cache from the page's built-in content.
    void deployBakedContentForPage(std::string_view page, KGCache& cache);
    /// Whether the cache holds what shows the page under the current content address: the
    /// HTML of a web page, the banner list of the banners page, anything for another page.
    static bool cacheServesPage(const KGCache& cache, std::string_view page);

    std::string storedLanguage();
    void setStoredLanguage(std::string_view value);
    std::string storedApplicationBundleVersion();
    void setStoredApplicationBundleVersion(std::string_view value);
    std::string storedScreenInfo();
    void setStoredScreenInfo(std::string_view value);

    /// Forgets the prime caches of this process (tests, after changing the folders).
    void resetForTesting();

private:
    KGCacheManager() = default;
    std::string stored(std::string_view key, const std::string& current);
    void setStored(std::string_view key, std::string_view value);

    std::recursive_mutex m_lock;
    std::map<std::string, KGCacheRef, std::less<>> m_primeCaches;
};

/// Archive type names of the cached pieces.
inline constexpr std::string_view kKGBannerListArchive = "KGBannerList";
inline constexpr std::string_view kKGBadgesInfoArchive = "KGBadgesInfo";
inline constexpr std::string_view kKGKitegridInfoArchive = "KGKitegridInfo";
inline constexpr std::string_view kKGURLListArchive = "KGURLList";
