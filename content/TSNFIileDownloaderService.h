#pragma once

// Downloads the content files of filters and artworks. It knows nothing of either: it works on
// TSNDownloadableItem, stores each file at the item's local address, tags it with
// kTSNRemoteFileHashAttribute and reports each item and the end of every batch to its delegate,
// on the main thread.
//
// A file is received into a temporary file beside its destination and renamed into place, with
// its tag already set, only after a complete, non-empty 2xx answer within the item's own size
// cap: a failed download leaves the previous file as it was (the provider's next comparison
// queues the item again). An id already in flight is not fetched a second time. At most 4
// transfers per host run at once.

#include "content/TSNDownloadableItem.h"

#include "platform/base/Expected.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace net {
class DownloadManager;
}

class TSNFIileDownloaderServiceDelegate {
public:
    virtual ~TSNFIileDownloaderServiceDelegate() = default;
    /// The item's file is in place and tagged.
    virtual void itemHasDownloaded(const std::shared_ptr<TSNDownloadableItem>& /*item*/) {}
    /// The item's download failed (its previous file, if any, is untouched).
    virtual void errorDownloadingItem(const std::shared_ptr<TSNDownloadableItem>& /*item*/,
                                      const base::Error& /*error*/) {}
    /// No item is left in flight.
    virtual void downloadFinished() {}
};

class TSNFIileDownloaderServiceType {
public:
    virtual ~TSNFIileDownloaderServiceType() = default;
    /// Starts one download per item not already in flight; returns at once. Main thread.
    virtual void downloadItems(const std::vector<std::shared_ptr<TSNDownloadableItem>>& items) = 0;
    /// Stops the downloads of these ids: they write nothing and report nothing (a newer list
    /// dropped them). Main thread.
    virtual void cancelItemsWithIds(const std::set<std::uint64_t>& ids) = 0;
    virtual std::weak_ptr<TSNFIileDownloaderServiceDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<TSNFIileDownloaderServiceDelegate> delegate) = 0;
};

class TSNFIileDownloaderService : public TSNFIileDownloaderServiceType,
                                  public std::enable_shared_from_this<TSNFIileDownloaderService> {
public:
    static std::shared_ptr<TSNFIileDownloaderService> make();
    /// With a download manager of the caller's (tests, benchmarks).
    static std::shared_ptr<TSNFIileDownloaderService>
    makeWithManager(std::shared_ptr<net::DownloadManager> manager);

    void downloadItems(const std::vector<std::shared_ptr<TSNDownloadableItem>>& items) override;
    void cancelItemsWithIds(const std::set<std::uint64_t>& ids) override;
    std::weak_ptr<TSNFIileDownloaderServiceDelegate> delegate() const override {
        return m_delegate;
    }
    void setDelegate(std::weak_ptr<TSNFIileDownloaderServiceDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }

    /// Ids in flight.
    std::set<std::uint64_t> itemsInFlight() const;

private:
    explicit TSNFIileDownloaderService(std::shared_ptr<net::DownloadManager> manager);

    void notifyItemDownloaded(const std::shared_ptr<TSNDownloadableItem>& item);
    void notifyItemDownloadError(const std::shared_ptr<TSNDownloadableItem>& item,
                                 const base::Error& error);
    void notifyDownloadFinished();
    /// Forgets the entry of `id` when it is still that of `transfer`.
    void finishItemDownload(std::uint64_t id, std::uint64_t transfer);

    struct Entry {
        std::shared_ptr<TSNDownloadableItem> item;
        /// Our number for this transfer of the item (a newer version gets a new one).
        std::uint64_t transfer = 0;
        std::uint64_t downloadId = 0;
    };
    std::shared_ptr<net::DownloadManager> m_manager;
    std::map<std::uint64_t, Entry> m_allItems;
    std::uint64_t m_lastTransfer = 0;
    std::weak_ptr<TSNFIileDownloaderServiceDelegate> m_delegate;
};
