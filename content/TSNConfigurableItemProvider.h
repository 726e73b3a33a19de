#pragma once

// Base of the downloadable-content providers (filters, artworks). It owns one collection (its
// data), keeps it in its folder of the documents directory with two archives, loads it at start
// from the best source, follows the content-list service and the reachability monitor, and
// drives the file downloader.
//
// Start-up order (main thread): the last-session archive (a list that came too late last time;
// loaded, then deleted), else the cache archive, else the built-in content_config.json. A source
// that exists but cannot be read is logged and the next one is tried, so a damaged archive
// never leaves the provider empty while a good source exists. The collection is then written as
// the cache unless it came from the cache.
//
// A remote list answering within 5 s (5.0 exactly included) is compared with the files on disk
// on the provider's serial queue and then applied on the main queue: every item available,
// missing or outdated files downloaded, files of dropped items deleted (and their downloads in
// flight cancelled), the list made current, archived and announced. A later answer is kept as
// the last-session archive for the next start. Of two lists in flight the newer one is applied.
// A failed or empty answer, and the return of the network, make the provider download what is
// missing.

#include "content/TSNDownloadableItem.h"
#include "content/TSNFIileDownloaderService.h"
#include "content/TSNRemoteConfigService.h"

#include "platform/base/DispatchQueue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// A provider's collection as the base sees it.
class TSNContentCollection {
public:
    virtual ~TSNContentCollection() = default;
    /// The items that take part in comparisons and downloads, one per id.
    virtual std::vector<std::shared_ptr<TSNDownloadableItem>> downloadableItems() const = 0;
    /// The archive payload, item states included. Main thread (states change there).
    virtual nlohmann::json archivePayload() const = 0;
};

class TSNConfigurableItemProvider : public TSNRemoteConfigServiceListener,
                                    public TSNFIileDownloaderServiceDelegate,
                                    public std::enable_shared_from_this<TSNConfigurableItemProvider> {
public:
    static constexpr double kLateAnswerSeconds = 5.0;
    static constexpr std::int64_t kArchiveVersion = 1;

    ~TSNConfigurableItemProvider() override;

    /// The start-up load (see above). Main thread.
    void loadResources();

    /// Writes the collection as the cache / last-session archive on the processing queue (from a
    /// snapshot taken now). Nothing is written when the folder cannot be made.
    void saveDataToCache(const std::shared_ptr<TSNContentCollection>& collection);
    void saveLastSessionDataToCache(const std::shared_ptr<TSNContentCollection>& collection);

    /// The built-in list (content_config.json of the resources), or nullptr.
    std::shared_ptr<TSNContentCollection> fetchBundleData() const;

    // TSNRemoteConfigServiceListener
    void updateWithData(const nlohmann::json& document, double responseTime) override;
    void noUpdates() override;

    // TSNFIileDownloaderServiceDelegate
    void itemHasDownloaded(const std::shared_ptr<TSNDownloadableItem>& item) override;
    void errorDownloadingItem(const std::shared_ptr<TSNDownloadableItem>& item,
                              const base::Error& error) override;
    void downloadFinished() override;

    bool makeItemsDirecoryIfNeeded() const;
    bool isCacheAvailable() const;
    bool isLastSessionCacheAvailible() const;
    bool loadCachedData();
    bool loadArtworksFromLastSession();
    /// True when the archive was read; a failure leaves data as it was.
    bool loadCacheFromPath(const std::filesystem::path& path);
    void loadBundleData();
    void deleteLastSessionCache() const;

    /// Compares the current collection with the files and downloads what is missing.
    void downloadMissingItems();

    std::shared_ptr<TSNFIileDownloaderServiceType> downloaderService();
    void setDownloaderService(std::shared_ptr<TSNFIileDownloaderServiceType> service);
    const base::DispatchQueue& processingQueue() const { return m_processingQueue; }

    /// The provider's folder in the documents directory.
    std::filesystem::path itemsFolder() const;
    std::shared_ptr<TSNContentCollection> baseData() const { return m_data; }

    virtual std::string itemsFolderName() const = 0;
    std::filesystem::path localCachePath() const;
    std::filesystem::path lastSessionCachePath() const;

protected:
    TSNConfigurableItemProvider();
    /// Observes the reachability monitor; called by the subclasses' factories.
    void initCustom();

    // Hooks of the concrete providers.
    virtual std::shared_ptr<TSNContentCollection>
    dataFromJSONBundle(const std::filesystem::path& path) const = 0;
    /// The remote document mapped, or nullptr when it holds no update for this provider.
    virtual std::shared_ptr<TSNContentCollection>
    collectionFromRemote(const nlohmann::json& document) const = 0;
    virtual std::shared_ptr<TSNContentCollection>
    collectionFromArchive(const nlohmann::json& payload) const = 0;
    virtual std::string_view archiveTypeName() const = 0;
    /// Whether the item is of this provider's kind.
    virtual bool isOwnItem(const TSNDownloadableItem& item) const = 0;
    /// collectionUpdated to every listener (posted to the main queue).
    virtual void notifyAllListenersWithCollection() = 0;
    /// The per-item notification (posted to the main queue).
    virtual void notifyAllListenersWithUpdatedItem(const std::shared_ptr<TSNDownloadableItem>& item) = 0;
    /// Whether a check for missing files that queued nothing tells the listeners.
    virtual bool notifiesAfterEmptyMissingCheck() const = 0;

    std::shared_ptr<TSNContentCollection> m_data;

private:
    using Items = std::vector<std::shared_ptr<TSNDownloadableItem>>;
    void findItemsToDownload(Items items, std::function<void(Items)> callback);
    void applyCollection(const std::shared_ptr<TSNContentCollection>& collection, Items toDownload);
    void startDownloading(const Items& items);
    void removeUnusedItems(const std::shared_ptr<TSNContentCollection>& collection);
    std::shared_ptr<TSNDownloadableItem> currentItemWithId(std::uint64_t id) const;
    void forgetTransfer(const TSNDownloadableItem& item);
    void writeArchive(const std::filesystem::path& path,
                      const std::shared_ptr<TSNContentCollection>& collection);

    std::shared_ptr<TSNFIileDownloaderServiceType> m_downloader;
    base::DispatchQueue m_processingQueue;
    std::uint64_t m_reachabilityObserver = 0;
    std::uint64_t m_updateGeneration = 0;
    /// The remote file each id in flight is being fetched from.
    std::map<std::uint64_t, std::string> m_inFlight;
};
