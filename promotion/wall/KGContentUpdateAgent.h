#pragma once

// Renews the banner wall's pages in the background, one page after the other (the configured
// page list): the page's document goes into a fresh cache (prime ID + 1), then the page's files
// (at most 2 operations at a time) or one picture per banner slot (one at a time, the next
// candidate of a slot when a picture fails), and only when all of that arrived with new content
// does the fresh cache become the page's prime cache and "KGKitegridPageWasUpdatedNotification"
// go out on the wall's notification centre (main queue). A 304 document leaves the page as it
// is. A page is tried at most 3 times per update; a retry reuses what the earlier attempts
// stored. A page that fails keeps its prime cache, which the wall goes on showing.
//
// `KGBannerPictureOperation` refuses a picture that is not a PNG or JPEG within the banner
// caps, so a bad picture is a failed candidate, never part of a prime cache.
//
// Whatever a document asks for is bounded (KGResourceCachingOperation.h): the update downloads
// at most `kMaxUpdateBytes` in all, and a file or picture that cannot be written fails the
// attempt like one that does not load, so the prime cache is never switched to a folder missing
// a file (nor when the switch itself cannot be recorded).
//
// Threads: `startContentUpdate` on the main thread; everything after runs on the wall's network
// queue (KGWebserviceOperation.h), so the agent needs no lock. Messages of operations of an
// attempt already ended are ignored. The agent keeps itself alive until it finished.
//
// `KGPageObserver` turns the update and view notifications into a persistent "renewed" flag per
// page ("KGPageRenewed_<page>" in the configuration), announced with
// "KGKitegridPageRenewedFlagWasChangedNotification" when it changes.

#include "promotion/wall/KGResourceCachingOperation.h"

#include "platform/base/Disposable.h"
#include "platform/base/NotificationCenter.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr std::string_view KGKitegridPageWasUpdatedNotification =
    "KGKitegridPageWasUpdatedNotification";
inline constexpr std::string_view KGKitegridPageWasViewedNotification =
    "KGKitegridPageWasViewedNotification";
inline constexpr std::string_view KGKitegridPageRenewedFlagWasChangedNotification =
    "KGKitegridPageRenewedFlagWasChangedNotification";
/// User-info key of the page notifications: the page name (std::string).
inline constexpr std::string_view KGKitegridPageKey = "KGKitegridPage";

class KGBannerPictureOperation final : public KGResourceCachingOperation {
public:
    using KGResourceCachingOperation::KGResourceCachingOperation;

protected:
    void processData(base::Bytes data) override;
};

class KGContentUpdateAgent;

class IKGContentUpdateAgentDelegate {
public:
    virtual ~IKGContentUpdateAgentDelegate() = default;
    /// Main queue.
    virtual void contentAgentWillStartUpdating(KGContentUpdateAgent& /*agent*/) {}
    /// Main queue.
    virtual void contentAgentDidFinishUpdating(KGContentUpdateAgent& /*agent*/) {}
};

class KGContentUpdateAgent final : public IKGWebserviceOperationDelegate,
                                   public std::enable_shared_from_this<KGContentUpdateAgent> {
public:
    /// What one update may download in all (documents, files and pictures of every page).
    static constexpr std::size_t kMaxUpdateBytes = 64 * 1024 * 1024;

    static std::shared_ptr<KGContentUpdateAgent> make();

    void setDelegate(std::weak_ptr<IKGContentUpdateAgentDelegate> delegate);
    /// What this update may download in all (kMaxUpdateBytes unless set); before the start.
    void setDownloadCap(std::size_t bytes) { m_downloadCap = bytes; }
    /// Once per agent. Main thread.
    void startContentUpdate();

    /// Pages renewed and pages given up by this update so far (network queue; tests read them
    /// after the finish report).
    std::vector<std::string> renewedPages() const;
    std::vector<std::string> failedPages() const;

    void webserviceOperationDidFinishWithResult(KGBaseWebserviceOperation& operation,
                                                const std::optional<base::Bytes>& result) override;
    void webserviceOperationDidFailWithError(KGBaseWebserviceOperation& operation,
                                             const KGWebserviceError& error) override;

private:
    KGContentUpdateAgent() = default;

    void startUpdatePageFromList();
    void finishUpdatePageWithError(const std::optional<KGWebserviceError>& error);
    /// The next picture, or the end of the banners; what could not be written and why, if
    /// anything.
    std::optional<base::Error> loadNextBanner();
    std::optional<base::Error> completeBannersLoading();
    void finishContentUpdate();
    void addOperation(const std::shared_ptr<KGResourceCachingOperation>& operation);
    bool takeCurrent(KGBaseWebserviceOperation& operation);

    std::weak_ptr<IKGContentUpdateAgentDelegate> m_delegate;
    std::shared_ptr<KGContentUpdateAgent> m_selfRetain;
    std::vector<std::string> m_pageUpdateList;
    std::vector<KGBannerList> m_bannersUpdateList;
    KGBannerList m_loadedBanners;
    bool m_bannersLoading = false;
    bool m_pageChanged = false;
    KGCacheRef m_tempPageCache;
    KGCacheRef m_primePageCache;
    std::shared_ptr<base::OperationQueue> m_currentUpdateQueue;
    std::size_t m_downloadCap = kMaxUpdateBytes;
    std::shared_ptr<KGDownloadBudget> m_downloadBudget;
    std::set<const KGBaseWebserviceOperation*> m_currentOperations;
    std::int64_t m_updateOperationsCount = 0;
    std::int64_t m_currentPageRetriesLeft = 0;
    mutable std::mutex m_resultsMutex;
    std::vector<std::string> m_renewedPages;
    std::vector<std::string> m_failedPages;
};

class KGPageObserver {
public:
    /// The process-wide observer of the page (made on first request); "" observes every page.
    static std::shared_ptr<KGPageObserver> observerForPage(std::string_view page);
    /// Drops every observer, as in a new process (tests).
    static void forgetAllForTesting();

    const std::string& page() const { return m_page; }
    bool isPageRenewed() const;
    void setPageRenewed(bool renewed);

private:
    explicit KGPageObserver(std::string page);
    void handle(const base::Notification& notification, bool renewed);

    std::string m_page;
    base::DisposeBag m_observations;
};
