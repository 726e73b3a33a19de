/*
 * Keeps the current content collection, loads it at start from a saved archive or the built-in
 * list, and replaces it with lists received from the network. It also downloads the item files
 * those lists name. Comparisons against files on disk and archive writes run on a serial
 * processing queue, and their results return to the main thread, where the collection, item states
 * and in-flight map change. The in-flight map records the file hash of the transfer started for
 * each item id, so callbacks from older versions or dropped items cannot overwrite newer state.
 * Downloader delegate callbacks set item states and notify listeners.
 */
#include "content/TSNConfigurableItemProvider.h"

#include "analytics/NetworkReachability.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Archive.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

#include <set>

namespace {
constexpr std::string_view kTSNConfigurableItemProviderLog = "content";
constexpr std::string_view kBundleListName = "content_config.json";
} // namespace

// Because the queue is serial, archive writes, last-session deletes and download comparisons run
// one at a time in the order they were queued.
TSNConfigurableItemProvider::TSNConfigurableItemProvider()
    : m_processingQueue(
          base::DispatchQueue::makeSerial("com.configurable.item.provider.processing.queue")) {}

TSNConfigurableItemProvider::~TSNConfigurableItemProvider() {
    // Zero means initCustom never registered an observer.
    if (m_reachabilityObserver != 0) {
        analytics::NetworkReachability::shared().removeObserver(m_reachabilityObserver);
    }
}

// Must run once the provider is owned by a shared_ptr; otherwise the weak pointer never locks and
// no download is triggered. Only a Wi-Fi status starts the missing-item check; mobile and offline
// statuses do not.
void TSNConfigurableItemProvider::initCustom() {
    const std::weak_ptr<TSNConfigurableItemProvider> weak = weak_from_this();
    m_reachabilityObserver = analytics::NetworkReachability::shared().addObserver(
        [weak](analytics::NetworkReachability::Status status) {
            if (status != analytics::NetworkReachability::Status::ReachableViaWiFi) {
                return;
            }
            if (const auto self = weak.lock()) {
                self->downloadMissingItems();
            }
        });
}

std::filesystem::path TSNConfigurableItemProvider::itemsFolder() const {
    return base::AppFolders::documents() / itemsFolderName();
}

std::filesystem::path TSNConfigurableItemProvider::localCachePath() const {
    // For a folder name of items, the archives are items/items.backup and
    // items/items_last_session.backup inside the documents folder.
    return itemsFolder() / (itemsFolderName() + ".backup");
}

std::filesystem::path TSNConfigurableItemProvider::lastSessionCachePath() const {
    return itemsFolder() / (itemsFolderName() + "_last_session.backup");
}

// Created on first use with this provider as its delegate; shared_from_this needs the provider to
// be owned by a shared_ptr.
std::shared_ptr<TSNFIileDownloaderServiceType> TSNConfigurableItemProvider::downloaderService() {
    if (!m_downloader) {
        auto service = TSNFIileDownloaderService::make();
        service->setDelegate(std::static_pointer_cast<TSNFIileDownloaderServiceDelegate>(
            shared_from_this()));
        m_downloader = service;
    }
    return m_downloader;
}

void TSNConfigurableItemProvider::setDownloaderService(
    std::shared_ptr<TSNFIileDownloaderServiceType> service) {
    m_downloader = std::move(service);
    if (m_downloader) {
        m_downloader->setDelegate(
            std::static_pointer_cast<TSNFIileDownloaderServiceDelegate>(shared_from_this()));
    }
}

// A list that came late in an earlier run is tried first. It is deleted whether it was readable or
// not, so a broken one is not retried. The saved cache comes next and the built-in list last.
// Anything not read from the saved cache is written to it, so later starts can read it from there.
void TSNConfigurableItemProvider::loadResources() {
    TSN_ASSERT_MAIN_THREAD();
    makeItemsDirecoryIfNeeded();
    bool fromCache = false;
    if (isLastSessionCacheAvailible()) {
        if (!loadArtworksFromLastSession()) {
            base::Log::warning(kTSNConfigurableItemProviderLog, itemsFolderName() +
                                                 ": last-session list unreadable, falling back");
        }
        deleteLastSessionCache();
    }
    if (!m_data && isCacheAvailable()) {
        fromCache = loadCachedData();
        if (!fromCache) {
            base::Log::warning(kTSNConfigurableItemProviderLog,
                               itemsFolderName() + ": cached list unreadable, using the built-in one");
        }
    }
    if (!m_data) {
        loadBundleData();
    }
    if (m_data && !fromCache) {
        saveDataToCache(m_data);
    }
}

// A file standing where the folder belongs is deleted first. The result is true when the folder
// exists at the end.
bool TSNConfigurableItemProvider::makeItemsDirecoryIfNeeded() const {
    const auto folder = itemsFolder();
    if (base::Files::isDirectory(folder)) {
        return true;
    }
    if (base::Files::exists(folder)) {
        base::Files::removeRecursive(folder);
    }
    return !base::Files::createDirectories(folder);
}

bool TSNConfigurableItemProvider::isCacheAvailable() const {
    return base::Files::exists(localCachePath());
}

bool TSNConfigurableItemProvider::isLastSessionCacheAvailible() const {
    return base::Files::exists(lastSessionCachePath());
}

bool TSNConfigurableItemProvider::loadCachedData() {
    return loadCacheFromPath(localCachePath());
}

bool TSNConfigurableItemProvider::loadArtworksFromLastSession() {
    return loadCacheFromPath(lastSessionCachePath());
}

// On any failure m_data is left as it was, which lets loadResources fall through to the next
// source.
bool TSNConfigurableItemProvider::loadCacheFromPath(const std::filesystem::path& path) {
    const auto payload = base::Archive::read(path, archiveTypeName(), kArchiveVersion);
    if (!payload) {
        return false;
    }
    auto collection = collectionFromArchive(*payload);
    if (!collection) {
        return false;
    }
    m_data = std::move(collection);
    return true;
}

void TSNConfigurableItemProvider::loadBundleData() {
    m_data = fetchBundleData();
    if (!m_data) {
        base::Log::warning(kTSNConfigurableItemProviderLog, itemsFolderName() + ": built-in list unreadable");
    }
}

std::shared_ptr<TSNContentCollection> TSNConfigurableItemProvider::fetchBundleData() const {
    const auto path = base::Bundle::main().pathForResource(kBundleListName);
    return path ? dataFromJSONBundle(*path) : nullptr;
}

void TSNConfigurableItemProvider::deleteLastSessionCache() const {
    base::Files::removeRecursive(lastSessionCachePath());
}

void TSNConfigurableItemProvider::writeArchive(
    const std::filesystem::path& path, const std::shared_ptr<TSNContentCollection>& collection) {
    // Nothing is written for a null collection or when the items folder cannot be made.
    if (!collection || !makeItemsDirecoryIfNeeded()) {
        return;
    }
    // A snapshot taken now: the item states change on the main thread meanwhile.
    auto payload = collection->archivePayload();
    const std::string typeName(archiveTypeName());
    m_processingQueue.async([path, typeName, payload = std::move(payload)] {
        if (const auto error = base::Archive::write(path, typeName, kArchiveVersion, payload)) {
            base::Log::warning(kTSNConfigurableItemProviderLog, "cannot write " + path.filename().string() + ": " +
                                                 error.message());
        }
    });
}

void TSNConfigurableItemProvider::saveDataToCache(
    const std::shared_ptr<TSNContentCollection>& collection) {
    writeArchive(localCachePath(), collection);
}

void TSNConfigurableItemProvider::saveLastSessionDataToCache(
    const std::shared_ptr<TSNContentCollection>& collection) {
    writeArchive(lastSessionCachePath(), collection);
}

// Used when a remote list is unusable: the current collection is still checked for missing files.
void TSNConfigurableItemProvider::noUpdates() {
    downloadMissingItems();
}

void TSNConfigurableItemProvider::updateWithData(const nlohmann::json& document,
                                                 double responseTime) {
    TSN_ASSERT_MAIN_THREAD();
    auto collection = collectionFromRemote(document);
    if (!collection) {
        noUpdates();
        return;
    }
    // An answer slower than kLateAnswerSeconds is not applied in this run; it is stored as the
    // last-session list that loadResources reads at the next start.
    if (responseTime > kLateAnswerSeconds) {
        base::Log::info(kTSNConfigurableItemProviderLog, itemsFolderName() +
                                          ": content list came late; kept for the next start");
        saveLastSessionDataToCache(collection);
        return;
    }
    // Each list takes a new generation number. If list A takes 1 and list B takes 2 before A's
    // comparison returns, A's callback sees 1 against 2 and drops its result, so only the newest
    // list is applied.
    const std::uint64_t generation = ++m_updateGeneration;
    const std::weak_ptr<TSNConfigurableItemProvider> weak = weak_from_this();
    findItemsToDownload(collection->downloadableItems(),
                        [weak, generation, collection](Items toDownload) {
                            const auto self = weak.lock();
                            if (!self) {
                                return;
                            }
                            if (generation != self->m_updateGeneration) {
                                return; // a newer list is on its way
                            }
                            self->applyCollection(collection, std::move(toDownload));
                        });
}

// An item with a local file is downloaded only when tsn_isFileCurrent rejects that file against
// the remote hash. An item without one is downloaded unless the built-in list has the same id with
// the same hash. For example, id 7 with remote hash h2 is downloaded when the built-in hash is h1,
// and not when it is h2. The built-in list is read again on each call, on the processing queue,
// and the callback runs on the main queue.
void TSNConfigurableItemProvider::findItemsToDownload(Items items,
                                                      std::function<void(Items)> callback) {
    const std::weak_ptr<TSNConfigurableItemProvider> weak = weak_from_this();
    m_processingQueue.async([weak, items = std::move(items), callback = std::move(callback)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto bundle = self->fetchBundleData();
        std::map<std::uint64_t, std::string> bundleHashes;
        if (bundle) {
            for (const auto& item : bundle->downloadableItems()) {
                bundleHashes.emplace(item->id(), item->remoteFileHash());
            }
        }
        Items toDownload;
        for (const auto& item : items) {
            const auto local = item->localURL();
            if (base::Files::exists(local)) {
                if (!tsn_isFileCurrent(local, item->remoteFileHash())) {
                    toDownload.push_back(item);
                }
                continue;
            }
            const auto builtIn = bundleHashes.find(item->id());
            if (builtIn == bundleHashes.end() || builtIn->second != item->remoteFileHash()) {
                toDownload.push_back(item);
            }
        }
        base::DispatchQueue::main().async(
            [callback, toDownload = std::move(toDownload)]() mutable { callback(std::move(toDownload)); });
    });
}

void TSNConfigurableItemProvider::applyCollection(
    const std::shared_ptr<TSNContentCollection>& collection, Items toDownload) {
    // Every item starts as available; startDownloading then marks the ones still to fetch as
    // downloading.
    for (const auto& item : collection->downloadableItems()) {
        item->setItemState(TSNItemStateAvailable);
    }
    startDownloading(toDownload);
    // Runs before m_data is replaced, since it compares the old collection with the new one.
    removeUnusedItems(collection);
    m_data = collection;
    // A list kept from an earlier late answer is older than this one.
    const auto lastSession = lastSessionCachePath();
    // Queued on the same serial queue ahead of the cache write, so the older last-session list is
    // gone before the new cache is written.
    m_processingQueue.async([lastSession] { base::Files::removeRecursive(lastSession); });
    saveDataToCache(m_data);
    base::Log::info(kTSNConfigurableItemProviderLog, itemsFolderName() + ": new content list applied, " +
                                      std::to_string(toDownload.size()) + " file(s) to download");
    notifyAllListenersWithCollection();
}

// An id already in flight with the same hash is skipped; with another hash, the old transfer is
// cancelled and the new one started. For example, id 5 in flight with hash a and now wanted with
// hash b is cancelled, recorded as b and downloaded again. The cancel goes out before the new
// transfers are queued.
void TSNConfigurableItemProvider::startDownloading(const Items& items) {
    if (items.empty()) {
        return;
    }
    std::set<std::uint64_t> outdated;
    Items toStart;
    for (const auto& item : items) {
        item->setItemState(TSNItemStateDownloading);
        const auto hash = item->remoteFileHash();
        const auto inFlight = m_inFlight.find(item->id());
        if (inFlight != m_inFlight.end()) {
            if (inFlight->second == hash) {
                continue; // already on its way
            }
            // A transfer of another version of the same id must not land after this one.
            outdated.insert(item->id());
        }
        m_inFlight[item->id()] = hash;
        toStart.push_back(item);
    }
    const auto downloader = downloaderService();
    if (!outdated.empty()) {
        downloader->cancelItemsWithIds(outdated);
    }
    if (!toStart.empty()) {
        downloader->downloadItems(toStart);
    }
}

// Requires m_data to still hold the old collection. Ids that are in it but absent from the new one
// are cancelled, removed from the in-flight map, and have their local files deleted.
void TSNConfigurableItemProvider::removeUnusedItems(
    const std::shared_ptr<TSNContentCollection>& collection) {
    if (!m_data || !collection) {
        return;
    }
    std::set<std::uint64_t> kept;
    for (const auto& item : collection->downloadableItems()) {
        kept.insert(item->id());
    }
    std::set<std::uint64_t> dropped;
    for (const auto& item : m_data->downloadableItems()) {
        if (!kept.contains(item->id())) {
            dropped.insert(item->id());
        }
    }
    if (dropped.empty()) {
        return;
    }
    // Downloads of dropped items must not write their files back after the delete.
    if (m_downloader) {
        m_downloader->cancelItemsWithIds(dropped);
    }
    for (const auto id : dropped) {
        m_inFlight.erase(id);
    }
    for (const auto& item : m_data->downloadableItems()) {
        if (dropped.contains(item->id()) && base::Files::exists(item->localURL())) {
            base::Files::removeRecursive(item->localURL());
        }
    }
}

void TSNConfigurableItemProvider::downloadMissingItems() {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_data) {
        return;
    }
    const auto collection = m_data;
    const std::weak_ptr<TSNConfigurableItemProvider> weak = weak_from_this();
    findItemsToDownload(collection->downloadableItems(), [weak, collection](Items toDownload) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->m_data != collection) {
            return; // replaced meanwhile; the new list made its own comparison
        }
        self->startDownloading(toDownload);
        // Listeners hear of an empty result only when notifiesAfterEmptyMissingCheck asks for it.
        if (!toDownload.empty() || self->notifiesAfterEmptyMissingCheck()) {
            self->notifyAllListenersWithCollection();
        }
    });
}

std::shared_ptr<TSNDownloadableItem>
TSNConfigurableItemProvider::currentItemWithId(std::uint64_t id) const {
    // Linear search by id; null when there is no collection or no match.
    if (!m_data) {
        return nullptr;
    }
    for (const auto& item : m_data->downloadableItems()) {
        if (item->id() == id) {
            return item;
        }
    }
    return nullptr;
}

void TSNConfigurableItemProvider::itemHasDownloaded(const std::shared_ptr<TSNDownloadableItem>& item) {
    if (!item || !isOwnItem(*item)) {
        return;
    }
    forgetTransfer(*item);
    const auto current = currentItemWithId(item->id());
    // A transfer of an older version, whose hash no longer matches the current item, does not mark
    // that item available.
    if (!current || current->remoteFileHash() != item->remoteFileHash()) {
        return;
    }
    current->setItemState(TSNItemStateAvailable);
    notifyAllListenersWithUpdatedItem(current);
}

void TSNConfigurableItemProvider::errorDownloadingItem(
    const std::shared_ptr<TSNDownloadableItem>& item, const base::Error& /*error*/) {
    if (!item || !isOwnItem(*item)) {
        return;
    }
    forgetTransfer(*item);
    const auto current = currentItemWithId(item->id());
    if (!current) {
        return;
    }
    current->setItemState(TSNItemStateFailed);
    notifyAllListenersWithUpdatedItem(current);
}

void TSNConfigurableItemProvider::forgetTransfer(const TSNDownloadableItem& item) {
    const auto inFlight = m_inFlight.find(item.id());
    // Erased only on a hash match, so a finishing older transfer does not clear the record of a
    // newer one with the same id.
    if (inFlight != m_inFlight.end() && inFlight->second == item.remoteFileHash()) {
        m_inFlight.erase(inFlight);
    }
}

void TSNConfigurableItemProvider::downloadFinished() {
    // Rewrites the cache archive so the item states after the downloads are saved.
    saveDataToCache(m_data);
}
