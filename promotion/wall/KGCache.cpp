/*
 * Keeps each wall page's downloaded pieces on disk under caches/KGKitegridCache/<page>/<number>,
 * one file per URL named by the URL's SHA-256 hex digest. Helpers read capped data, write
 * atomically, hard-link a piece into another cache and store versioned archives. KGCacheManager
 * picks a page's prime cache. It wipes all caches when the stored language, application version or
 * screen no longer match, and reuses a remembered cache when it has one. Otherwise it rebuilds
 * from the built-in content and records the cache's number in the configuration. A test hook can
 * make writes and links fail for chosen URLs.
 */
#include "promotion/wall/KGCache.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Archive.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/crypto/Digest.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGModel.h"
#include "promotion/wall/KGPageExpert.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kKGCacheLog = "promotion.wall.cache";
constexpr std::int64_t kKGCacheArchiveVersion = 1;
/// Built-in page documents are small.
constexpr std::size_t kKGBakedDocumentMaxBytes = 4 * 1024 * 1024;

/// A relative folder path of plain components, or nothing.
std::optional<std::filesystem::path> kgRelativeFolder(std::string_view text) {
    // Empty or absolute text is refused, as is any ".", ".." or empty component: "baked/pages"
    // passes, "../pages" does not, and neither does "baked/", whose trailing separator yields an
    // empty last component.
    const std::filesystem::path path{std::string(text)};
    if (text.empty() || path.is_absolute()) {
        return std::nullopt;
    }
    for (const auto& part : path) {
        if (part == ".." || part == "." || part.empty()) {
            return std::nullopt;
        }
    }
    return path;
}

std::mutex& kgCacheWriteFaultMutex() {
    static std::mutex mutex;
    return mutex;
}

KGCache::WriteFault& kgCacheWriteFault() {
    static KGCache::WriteFault fault;
    return fault;
}

// True only when a test hook is set and it answers true for `url`; the mutex orders setting the
// hook against reading it.
bool kgCacheWriteFails(std::string_view url) {
    std::lock_guard lock(kgCacheWriteFaultMutex());
    return kgCacheWriteFault() && kgCacheWriteFault()(url);
}

} // namespace

void KGCache::setWriteFaultForTesting(WriteFault fault) {
    std::lock_guard lock(kgCacheWriteFaultMutex());
    kgCacheWriteFault() = std::move(fault);
}

// --- KGCache ------------------------------------------------------------------------------

KGCache::KGCache(std::string key, std::int64_t id)
    : m_key(std::move(key)), m_id(id), m_valid(KGPageExpert::isSafePageName(m_key) && id >= 0) {}

KGCache::Path KGCache::rootDirectory() {
    return base::AppFolders::caches() / "KGKitegridCache";
}

std::string KGCache::sha256HashFromString(std::string_view text) {
    return crypto::sha256Hex(text);
}

// An invalid cache (unsafe page name or negative number) gives an empty path, which every caller
// treats as failure. Asking for the directory also creates it, first removing any non-directory
// found at that place.
KGCache::Path KGCache::cacheDirectory() const {
    if (!m_valid) {
        return {};
    }
    const auto directory = rootDirectory() / m_key / std::to_string(m_id);
    if (!base::Files::isDirectory(directory)) {
        if (base::Files::exists(directory)) {
            base::Files::removeRecursive(directory);
        }
        base::Files::createDirectories(directory);
    }
    return directory;
}

// The file name is the URL's SHA-256 hex, so a URL always maps to the same file within a cache,
// and the name has a fixed length whatever the URL contains.
KGCache::Path KGCache::cachePathForURL(std::string_view url) const {
    const auto directory = cacheDirectory();
    return directory.empty() ? Path() : directory / sha256HashFromString(url);
}

bool KGCache::isCachedResourcePresentForURL(std::string_view url) const {
    const auto path = cachePathForURL(url);
    return !path.empty() && base::Files::isRegularFile(path);
}

// The cache date is the file's modification time, which adding a resource sets from its date
// argument when one is given.
std::optional<base::Date> KGCache::cacheDateForResourceWithURL(std::string_view url) const {
    const auto path = cachePathForURL(url);
    if (path.empty() || !base::Files::isRegularFile(path)) {
        return std::nullopt;
    }
    auto date = base::Files::modificationDate(path);
    return date ? std::optional(*date) : std::nullopt;
}

// `maxBytes` can only lower the class's cap, since the smaller of the two is used.
std::optional<base::Bytes> KGCache::cachedResourceDataForURL(std::string_view url,
                                                             std::size_t maxBytes) const {
    const auto path = cachePathForURL(url);
    if (path.empty() || !base::Files::isRegularFile(path)) {
        return std::nullopt;
    }
    // A file over the cap is refused by its size, before anything is read.
    auto bytes = base::Files::readFile(path, std::min(maxBytes, kMaxResourceBytes));
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

std::error_code KGCache::addResourceToCachedContentWithURL(std::string_view url,
                                                           const base::Bytes& data,
                                                           std::optional<base::Date> date) {
    const auto path = cachePathForURL(url);
    if (path.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // When the test hook fails this URL, nothing is written and the result is "no space on
    // device". Otherwise the file is replaced by an atomic write with mode 0644, without syncing
    // to storage.
    const auto error =
        kgCacheWriteFails(url)
            ? std::make_error_code(std::errc::no_space_on_device)
            : base::Files::writeAtomically(path, data, 0644, base::Files::Durability::Unsynced);
    if (error) {
        base::Log::warning(kKGCacheLog,
                           "cannot write a cache file of " + m_key + ": " + error.message());
        return error;
    }
    // Dates are applied after the write, and failures to set them are not reported.
    if (date) {
        base::Files::setModificationDate(path, *date);
        base::Files::setCreationDate(path, *date);
    }
    return {};
}

// Removal errors, including a missing file, are ignored.
void KGCache::removeCachedResourceForURL(std::string_view url) {
    const auto path = cachePathForURL(url);
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

std::error_code KGCache::shareCachedResourceWithURL(std::string_view url,
                                                    const KGCache& other) const {
    const auto source = cachePathForURL(url);
    const auto target = other.cachePathForURL(url);
    if (source.empty() || target.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // An existing regular target counts as already shared and is left untouched; anything else at
    // that path is returned as an error and is never replaced.
    if (base::Files::exists(target)) {
        return base::Files::isRegularFile(target)
                   ? std::error_code()
                   : make_error_code(base::DataError::NotRegularFile);
    }
    if (!base::Files::isRegularFile(source)) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    // The hard link makes both caches point at one file's data, with no copy made.
    const auto error = kgCacheWriteFails(url) ? std::make_error_code(std::errc::no_space_on_device)
                                              : base::Files::hardLink(source, target);
    if (error) {
        base::Log::warning(kKGCacheLog, "cannot share a cache file of " + m_key + ": " +
                                            error.message());
    }
    return error;
}

// The folder is removed directly rather than through `cacheDirectory`, so erasing does not
// recreate it; a later read recreates it empty.
void KGCache::erase() {
    if (m_valid) {
        base::Files::removeRecursive(rootDirectory() / m_key / std::to_string(m_id));
    }
}

bool KGCache::isEmpty() const {
    // `cacheDirectory` creates the folder, so this check leaves an empty folder behind; an invalid
    // cache or an unreadable folder counts as empty.
    const auto directory = cacheDirectory();
    if (directory.empty()) {
        return true;
    }
    const auto entries = base::Files::listDirectory(directory);
    return !entries || entries->empty();
}

std::error_code KGCache::addArchive(std::string_view url, std::string_view typeName,
                                    const nlohmann::json& payload) {
    // Archives are written under `typeName` with format version 1.
    return addResourceToCachedContentWithURL(
        url, base::Archive::encode(typeName, kKGCacheArchiveVersion, payload));
}

std::optional<nlohmann::json> KGCache::archive(std::string_view url,
                                               std::string_view typeName) const {
    const auto bytes = cachedResourceDataForURL(url);
    if (!bytes) {
        return std::nullopt;
    }
    // Decoding checks the type name and version and caps the payload at kMaxResourceBytes; a
    // mismatch is logged and returns nothing, the same as a missing file.
    auto payload =
        base::Archive::decode(*bytes, typeName, kKGCacheArchiveVersion, kMaxResourceBytes);
    if (!payload) {
        base::Log::warning(kKGCacheLog, "a cached " + std::string(typeName) + " of " + m_key +
                                            " cannot be read: " + payload.error().describe());
        return std::nullopt;
    }
    return std::move(*payload);
}

// --- KGCacheManager -----------------------------------------------------------------------

KGCacheManager& KGCacheManager::instance() {
    // Allocated once and never destroyed.
    static KGCacheManager* manager = new KGCacheManager();
    return *manager;
}

void KGCacheManager::resetForTesting() {
    std::lock_guard lock(m_lock);
    m_primeCaches.clear();
}

// A non-empty stored string wins; otherwise the current value is stored and returned. So the first
// call for a key records the present value, and the comparison in `primeCacheForKey` then finds no
// change.
std::string KGCacheManager::stored(std::string_view key, const std::string& current) {
    auto& config = KGConfig::instance();
    const auto value = config.objectForKey(key);
    if (value.asString() != nullptr && !value.asString()->empty()) {
        return *value.asString();
    }
    config.setObject(key, base::Value(current));
    config.synchronize();
    return current;
}

void KGCacheManager::setStored(std::string_view key, std::string_view value) {
    // An empty value is never stored, so `stored` never reads one back.
    if (value.empty()) {
        return;
    }
    auto& config = KGConfig::instance();
    config.setObject(key, base::Value(value));
    config.synchronize();
}

std::string KGCacheManager::storedLanguage() {
    return stored("KGStoredLanguage", KGConfig::instance().language());
}
void KGCacheManager::setStoredLanguage(std::string_view value) {
    setStored("KGStoredLanguage", value);
}
std::string KGCacheManager::storedApplicationBundleVersion() {
    return stored("KGStoredApplicationBundleVersion",
                  KGConfig::instance().applicationBundleVersion());
}
void KGCacheManager::setStoredApplicationBundleVersion(std::string_view value) {
    setStored("KGStoredApplicationBundleVersion", value);
}
std::string KGCacheManager::storedScreenInfo() {
    return stored("KGStoredScreenInfo", kg_screenString());
}
void KGCacheManager::setStoredScreenInfo(std::string_view value) {
    setStored("KGStoredScreenInfo", value);
}

void KGCacheManager::eraseAll() {
    std::lock_guard lock(m_lock);
    base::Files::removeRecursive(rootCachesDirectory());
    // The remembered caches pointed into the deleted tree: they are read again (and seeded).
    m_primeCaches.clear();
}

// Every folder of the page except the one named `primeID` is removed. With nothing stored (0),
// only a folder named 0 would survive, so the cache numbered 1 made in that case starts from an
// empty folder.
void KGCacheManager::cleanTempCachesForKey(std::string_view page, std::int64_t primeID) {
    if (!KGPageExpert::isSafePageName(page)) {
        return;
    }
    const auto folder = rootCachesDirectory() / std::string(page);
    const auto entries = base::Files::listDirectory(folder);
    if (!entries) {
        return;
    }
    const auto keep = std::to_string(primeID);
    for (const auto& entry : *entries) {
        if (entry.filename() != keep) {
            base::Files::removeRecursive(entry);
        }
    }
}

// Unsafe page names get no cache at all.
KGCacheRef KGCacheManager::primeCacheForKey(std::string_view page) {
    if (!KGPageExpert::isSafePageName(page)) {
        return nullptr;
    }
    std::lock_guard lock(m_lock);
    auto& config = KGConfig::instance();
    const auto language = config.language();
    const auto version = config.applicationBundleVersion();
    const auto screen = kg_screenString();
    // Any change of language, application version or screen since they were last stored wipes
    // every page's cache. The remembered caches go with it, so this page falls through to the
    // rebuild below.
    if (storedLanguage() != language || storedApplicationBundleVersion() != version ||
        storedScreenInfo() != screen) {
        eraseAll();
    }
    if (const auto found = m_primeCaches.find(page); found != m_primeCaches.end()) {
        return found->second;
    }
    const std::string key = "kgPrimeCacheID_" + std::string(page);
    // A missing or negative stored number counts as 0, and in that case the cache numbered 1 is
    // used.
    const auto storedID =
        std::max<std::int64_t>(0, config.objectForKey(key).asInteger().value_or(0));
    auto cache = std::make_shared<KGCache>(std::string(page), storedID == 0 ? 1 : storedID);
    cleanTempCachesForKey(page, storedID);
    // A rebuild happens when nothing is stored or the cache lacks the page's main piece. For
    // example, after the wipe above the folder is empty, so `cacheServesPage` fails and the
    // built-in content is deployed. Only this path records the number and the current language,
    // version and screen.
    if (storedID == 0 || !cacheServesPage(*cache, page)) {
        if (!cache->isEmpty()) {
            // Filled for another content address (its pieces are keyed by that address) or
            // missing its page: the built-in page serves instead of a blank one.
            base::Log::info(kKGCacheLog, "the cache of the page " + std::string(page) +
                                             " cannot serve it; its built-in content is put back");
            cache->erase();
        }
        deployBakedContentForPage(page, *cache);
        setPrimeCache(cache, page);
        setStoredLanguage(language);
        setStoredApplicationBundleVersion(version);
        setStoredScreenInfo(screen);
    } else {
        // A cache that already serves the page is remembered without writing to the configuration.
        m_primeCaches[std::string(page)] = cache;
    }
    return cache;
}

// A web page needs its HTML piece and a banners page its banners archive; a page of unknown kind
// is served by any file in the cache.
bool KGCacheManager::cacheServesPage(const KGCache& cache, std::string_view page) {
    auto& expert = KGPageExpert::instance();
    switch (expert.pageKind(page)) {
    case KGPageKind::Web:
        return cache.isCachedResourcePresentForURL(expert.internalURLForPage(page, "html"));
    case KGPageKind::Banners:
        return cache.isCachedResourcePresentForURL(expert.internalURLForPage(page, "banners"));
    case KGPageKind::Unknown:
        break;
    }
    return !cache.isEmpty();
}

std::error_code KGCacheManager::setPrimeCache(const KGCacheRef& cache, std::string_view page) {
    if (!cache || page.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::lock_guard lock(m_lock);
    const auto found = m_primeCaches.find(page);
    // Setting the cache that is already remembered for the page writes nothing.
    if (found != m_primeCaches.end() && found->second == cache) {
        return {};
    }
    auto& config = KGConfig::instance();
    const std::string key = "kgPrimeCacheID_" + std::string(page);
    std::lock_guard configLock(config.lock());
    const auto previous = config.objectForKey(key);
    // The switch: the configuration file is replaced whole by a rename.
    config.setObject(key, base::Value(cache->cacheID()));
    // If the save fails, the previous value is restored (or the key removed when there was none)
    // and the cache is not remembered, so memory and the configuration file agree.
    if (const auto error = config.save()) {
        // A switch only in memory would be written by some later change, naming a folder the
        // next update erases.
        if (previous.isNull()) {
            config.removeObjectForKey(key);
        } else {
            config.setObject(key, previous);
        }
        return error;
    }
    m_primeCaches[std::string(page)] = cache;
    return {};
}

void KGCacheManager::deployBakedContentForPage(std::string_view page, KGCache& cache) {
    auto& config = KGConfig::instance();
    // The configured folder must be a plain relative path; an unusable folder or an invalid cache
    // deploys nothing.
    const auto folder = kgRelativeFolder(config.bakedContentDirectory());
    const auto directory = cache.cacheDirectory();
    if (!folder || directory.empty()) {
        return;
    }
    // Built-in content lives at resources/<folder>/<device family in lower case>/<page>.
    const auto source = base::Bundle::mainResourceFolder() / *folder /
                        base::toLowerAscii(config.deviceFamily()) / std::string(page);
    if (!base::Files::isDirectory(source)) {
        return;
    }
    const auto date = config.bakedContentDate();
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(source, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        // Symbolic links and non-regular entries are skipped. JSON files are skipped too, because
        // the document's content is stored below as cache pieces instead of being copied.
        if (entry.is_symlink() || !entry.is_regular_file() || entry.path().extension() == ".json") {
            continue;
        }
        const auto target = directory / std::filesystem::relative(entry.path(), source);
        // A file already in the cache is kept, so a second deploy copies nothing over it.
        if (base::Files::exists(target)) {
            continue;
        }
        base::Files::createDirectories(target.parent_path());
        // The built-in date is applied only when the copy reports no error and a date is
        // configured.
        if (!base::Files::copyRecursive(entry.path(), target) && date) {
            base::Files::setModificationDate(target, *date);
            base::Files::setCreationDate(target, *date);
        }
    }
    auto& expert = KGPageExpert::instance();
    // The page's own document is preferred, with the default one as the fallback.
    auto documentPath = source / expert.bakedJSONForPage(page);
    if (!base::Files::isRegularFile(documentPath)) {
        documentPath = source / expert.defaultBakedJSONForPage(page);
    }
    const auto document = base::Json::parseFile(documentPath, kKGBakedDocumentMaxBytes);
    if (!document) {
        base::Log::warning(kKGCacheLog, "no built-in document for the page " + std::string(page));
        return;
    }
    const KGPageSources sources(*document);
    const auto html = sources.html();
    // A document with HTML makes a web page: only the HTML piece is stored, and banners are never
    // looked at.
    if (!html.empty()) {
        cache.addResourceToCachedContentWithURL(expert.internalURLForPage(page, "html"),
                                                base::Bytes(html.begin(), html.end()));
        return;
    }
    const auto info = KGKitegridInfo::kitegridInfoFromSource(*document);
    // Without settings, or without a page number in them, nothing more is stored.
    if (!info || !info->hasPageNumber()) {
        return;
    }
    KGBannerList lastOfEach;
    // Each prepared list contributes its last banner, so three lists give a stored list of three
    // banners.
    for (const auto& list : info->prepareBanners()) {
        lastOfEach.push_back(list.back());
    }
    // The banners and the settings are both stored as archives under the page's internal URLs; the
    // banners archive is the piece `cacheServesPage` checks for on a banners page.
    cache.addArchive(expert.internalURLForPage(page, "banners"), kKGBannerListArchive,
                     kgBannerListToJson(lastOfEach));
    cache.addArchive(expert.internalURLForPage(page, "kitegridInfo"), kKGKitegridInfoArchive,
                     info->toJson());
}
