/*
 * Runs the content-file downloads over a net::DownloadManager, keeping one entry per item id with
 * a per-service transfer number. downloadItems registers entries and starts transfers; each
 * completion callback matches its entry by id and transfer, reports success or a non-cancelled
 * failure to the delegate, then drops the entry, and downloadFinished goes out when the map
 * becomes empty. cancelItemsWithIds drops entries before cancelling, so their callbacks find
 * nothing and stay silent.
 */
#include "content/TSNFIileDownloaderService.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/net/DownloadManager.h"
#include "platform/net/Url.h"

namespace {
constexpr std::string_view kTSNFIileDownloaderServiceLog = "content";
}

std::shared_ptr<TSNFIileDownloaderService> TSNFIileDownloaderService::make() {
    return makeWithManager(net::DownloadManager::make());
}

std::shared_ptr<TSNFIileDownloaderService>
TSNFIileDownloaderService::makeWithManager(std::shared_ptr<net::DownloadManager> manager) {
    return std::shared_ptr<TSNFIileDownloaderService>(
        new TSNFIileDownloaderService(std::move(manager)));
}

TSNFIileDownloaderService::TSNFIileDownloaderService(std::shared_ptr<net::DownloadManager> manager)
    : m_manager(std::move(manager)) {}

void TSNFIileDownloaderService::downloadItems(
    const std::vector<std::shared_ptr<TSNDownloadableItem>>& items) {
    TSN_ASSERT_MAIN_THREAD();
    std::vector<std::shared_ptr<TSNDownloadableItem>> toStart;
    for (const auto& item : items) {
        // Skips nulls and ids already in flight, including a second copy of an id within this same
        // batch, since the first copy was registered just below.
        if (!item || m_allItems.contains(item->id())) {
            continue;
        }
        auto& entry = m_allItems[item->id()];
        entry.item = item;
        // Transfer numbers start at 1 and only grow, so a later queueing of the same id never
        // matches an earlier transfer's callback.
        entry.transfer = ++m_lastTransfer;
        toStart.push_back(item);
    }
    // Entries are registered for the whole batch before any transfer starts. The callback holds
    // only a weak reference, so a destroyed service ignores late results.
    const std::weak_ptr<TSNFIileDownloaderService> weak = weak_from_this();
    for (const auto& item : toStart) {
        net::DownloadRequest request;
        request.url = item->remoteURL();
        request.destination = item->localURL();
        request.attributes = {{std::string(kTSNRemoteFileHashAttribute), item->remoteFileHash()}};
        // A file its reader would refuse is never tagged as current.
        request.maxBytes = item->maxFileBytes();
        const std::uint64_t id = item->id();
        const std::uint64_t transfer = m_allItems[id].transfer;
        const auto downloadId = m_manager->download(
            request, [weak, id, transfer](base::Expected<net::DownloadResult> result) {
                const auto self = weak.lock();
                if (!self) {
                    return;
                }
                // Matched by transfer, not by id: a cancelled transfer's end must not take the
                // entry of a newer version of the same item queued meanwhile (that one would
                // never be reported and would stay "downloading").
                const auto entry = self->m_allItems.find(id);
                if (entry == self->m_allItems.end() || entry->second.transfer != transfer) {
                    return; // cancelled: already forgotten
                }
                // Copied before the delegate runs: the delegate may cancel or requeue this id,
                // which erases the entry.
                const auto finished = entry->second.item;
                if (result) {
                    self->notifyItemDownloaded(finished);
                } else if (!net::isNetError(result.error(), net::NetError::Cancelled)) {
                    base::Log::warning(kTSNFIileDownloaderServiceLog,
                                       "content file " + std::to_string(id) +
                                           " not downloaded from " +
                                           net::Url::redacted(finished->remoteURL()) + ": " +
                                           result.error().describe());
                    self->notifyItemDownloadError(finished, result.error());
                }
                if (const auto again = weak.lock()) {
                    // finishItemDownload checks the transfer again because the delegate call may
                    // have replaced or removed the entry meanwhile.
                    again->finishItemDownload(id, transfer);
                }
            });
        // The entry may already be gone if the transfer ended or was cancelled during download(),
        // so only a surviving entry records the manager's id.
        if (const auto entry = m_allItems.find(id); entry != m_allItems.end()) {
            entry->second.downloadId = downloadId;
        }
    }
}

void TSNFIileDownloaderService::cancelItemsWithIds(const std::set<std::uint64_t>& ids) {
    TSN_ASSERT_MAIN_THREAD();
    bool removed = false;
    for (const auto id : ids) {
        const auto entry = m_allItems.find(id);
        if (entry == m_allItems.end()) {
            continue;
        }
        const auto downloadId = entry->second.downloadId;
        // Erased before cancel so the cancelled transfer's callback finds no entry and reports
        // nothing.
        m_allItems.erase(entry);
        removed = true;
        m_manager->cancel(downloadId);
    }
    // downloadFinished is sent only when this call emptied the map: cancelling ids of which none
    // are in flight sends nothing.
    if (removed && m_allItems.empty()) {
        notifyDownloadFinished();
    }
}

std::set<std::uint64_t> TSNFIileDownloaderService::itemsInFlight() const {
    std::set<std::uint64_t> ids;
    for (const auto& [id, entry] : m_allItems) {
        static_cast<void>(entry);
        ids.insert(id);
    }
    return ids;
}

void TSNFIileDownloaderService::notifyItemDownloaded(
    const std::shared_ptr<TSNDownloadableItem>& item) {
    if (const auto delegate = m_delegate.lock()) {
        delegate->itemHasDownloaded(item);
    }
}

void TSNFIileDownloaderService::notifyItemDownloadError(
    const std::shared_ptr<TSNDownloadableItem>& item, const base::Error& error) {
    if (const auto delegate = m_delegate.lock()) {
        delegate->errorDownloadingItem(item, error);
    }
}

void TSNFIileDownloaderService::notifyDownloadFinished() {
    if (const auto delegate = m_delegate.lock()) {
        delegate->downloadFinished();
    }
}

void TSNFIileDownloaderService::finishItemDownload(std::uint64_t id, std::uint64_t transfer) {
    const auto entry = m_allItems.find(id);
    if (entry == m_allItems.end() || entry->second.transfer != transfer) {
        return;
    }
    m_allItems.erase(entry);
    if (m_allItems.empty()) {
        notifyDownloadFinished();
    }
}
