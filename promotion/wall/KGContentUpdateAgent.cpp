/*
 * Renews the banner wall's cached pages one at a time on the network queue, and keeps a renewed
 * flag per page. For each configured page, a page download fills a temporary cache one generation
 * above the prime cache. The page's dependent files and one picture per banner slot are then
 * fetched into that cache, and finishUpdatePageWithError switches the page to it once the document
 * is there. Operations report through the webserviceOperation callbacks, which ignore any
 * operation no longer recorded. KGPageObserver turns the page-updated and page-viewed
 * notifications into the stored flag.
 */
#include "promotion/wall/KGContentUpdateAgent.h"

#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/net/Url.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGPageExpert.h"

#include <algorithm>

namespace {

constexpr std::string_view kKGContentUpdateLog = "promotion.wall.update";
// Attempts per page, the first included: each failure decrements the count, and the page stays at
// the front of the list until the count reaches zero.
constexpr std::int64_t kKGPageAttempts = 3;

/// A failure of the update itself, reported like a failed download.
KGWebserviceError kgUpdateFailure(std::string why) {
    return {base::Error(make_error_code(KGWebserviceErrorCode::CannotProcess), std::move(why)), {}};
}

/// A write of the update itself (a list, the switch) that failed, with the write's own cause.
KGWebserviceError kgUpdateFailure(base::Error error) {
    return {std::move(error), {}};
}

} // namespace

// --- Banner pictures ----------------------------------------------------------------------

void KGBannerPictureOperation::processData(base::Bytes data) {
    // Only a picture the banner views can decode within their caps goes into a cache.
    const auto info = gfx::probeImage(data);
    // A picture is refused when it cannot be probed, its format is unknown, a side is not
    // positive, or width times height exceeds the banner cap. The product is taken in 64 bits, so
    // 100000 by 100000 (10^10) cannot wrap below the cap.
    const auto caps = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture);
    if (!info || info->format == gfx::ImageFormat::Unknown || info->pixelWidth <= 0 ||
        info->pixelHeight <= 0 ||
        static_cast<std::uint64_t>(info->pixelWidth) *
                static_cast<std::uint64_t>(info->pixelHeight) >
            caps.maxPixels) {
        completeDataProcess(std::nullopt, "not a banner picture within the caps");
        return;
    }
    KGResourceCachingOperation::processData(std::move(data));
}

// --- Update agent -------------------------------------------------------------------------

std::shared_ptr<KGContentUpdateAgent> KGContentUpdateAgent::make() {
    // The constructor is private, so std::make_shared cannot reach it. The agent must live in a
    // shared_ptr because it hands shared_from_this to its operations and queued callbacks.
    return std::shared_ptr<KGContentUpdateAgent>(new KGContentUpdateAgent());
}

void KGContentUpdateAgent::setDelegate(std::weak_ptr<IKGContentUpdateAgentDelegate> delegate) {
    m_delegate = std::move(delegate);
}

std::vector<std::string> KGContentUpdateAgent::renewedPages() const {
    std::lock_guard lock(m_resultsMutex);
    return m_renewedPages;
}

std::vector<std::string> KGContentUpdateAgent::failedPages() const {
    std::lock_guard lock(m_resultsMutex);
    return m_failedPages;
}

void KGContentUpdateAgent::startContentUpdate() {
    TSN_ASSERT_MAIN_THREAD();
    // A second call during a running update is ignored. m_selfRetain is set here and reset only in
    // finishContentUpdate, and it keeps the agent alive until then without any other owner.
    if (m_selfRetain) {
        return;
    }
    m_selfRetain = shared_from_this();
    m_pageUpdateList = KGConfig::instance().kitegridPages();
    m_downloadBudget = std::make_shared<KGDownloadBudget>(m_downloadCap);
    auto self = shared_from_this();
    base::DispatchQueue::main().async([self] {
        if (auto delegate = self->m_delegate.lock()) {
            delegate->contentAgentWillStartUpdating(*self);
        }
        // From here on the agent lives on the network queue.
        KGBaseWebserviceOperation::networkQueue().async(
            [self] { self->startUpdatePageFromList(); });
    });
}

void KGContentUpdateAgent::addOperation(
    const std::shared_ptr<KGResourceCachingOperation>& operation) {
    operation->setDelegate(shared_from_this());
    operation->setDownloadBudget(m_downloadBudget);
    // Operations are recorded by address. takeCurrent accepts a callback only from one still
    // recorded, and m_updateOperationsCount counts those outstanding for the current page.
    m_currentOperations.insert(operation.get());
    ++m_updateOperationsCount;
    m_currentUpdateQueue->addOperation(operation);
}

bool KGContentUpdateAgent::takeCurrent(KGBaseWebserviceOperation& operation) {
    const auto found = m_currentOperations.find(&operation);
    if (found == m_currentOperations.end()) {
        return false;
    }
    m_currentOperations.erase(found);
    --m_updateOperationsCount;
    return true;
}

void KGContentUpdateAgent::startUpdatePageFromList() {
    // Pages whose name yields no prime cache are dropped from the front until one does; an empty
    // list ends the update.
    while (!m_pageUpdateList.empty()) {
        const auto page = m_pageUpdateList.front();
        m_primePageCache = KGCacheManager::instance().primeCacheForKey(page);
        if (m_primePageCache) {
            break;
        }
        base::Log::warning(kKGContentUpdateLog,
                           "a configured page name cannot name a cache; left out");
        m_pageUpdateList.erase(m_pageUpdateList.begin());
    }
    if (m_pageUpdateList.empty()) {
        finishContentUpdate();
        return;
    }
    const auto page = m_pageUpdateList.front();
    // The temporary cache is one generation above the prime cache: prime generation 4 gives
    // temporary generation 5.
    m_tempPageCache = std::make_shared<KGCache>(page, m_primePageCache->cacheID() + 1);
    m_pageChanged = false;
    m_bannersLoading = false;
    m_bannersUpdateList.clear();
    m_loadedBanners.clear();
    // The count is zero unless a failed page is being retried, because it is reset on success and
    // when a page is given up. So only a first attempt wipes the temporary cache and sets three
    // attempts.
    if (m_currentPageRetriesLeft == 0) {
        m_currentPageRetriesLeft = kKGPageAttempts;
        // Leftovers of an earlier update; a retry keeps what this update stored.
        m_tempPageCache->erase();
    }
    m_currentUpdateQueue = std::make_shared<base::OperationQueue>("KGContentUpdateAgent.page");
    // Two operations of the page may run at once. Banner pictures still go one by one, because
    // loadNextBanner queues the next only after the previous one has finished.
    m_currentUpdateQueue->setMaxConcurrentOperationCount(2);
    m_currentOperations.clear();
    m_updateOperationsCount = 0;
    addOperation(
        std::make_shared<KGPageDownloadOperation>(page, m_tempPageCache, m_primePageCache));
}

void KGContentUpdateAgent::webserviceOperationDidFinishWithResult(
    KGBaseWebserviceOperation& operation, const std::optional<base::Bytes>&) {
    // Callbacks from an attempt that has already ended are dropped here, since
    // finishUpdatePageWithError clears the recorded set.
    if (!takeCurrent(operation)) {
        return;
    }
    auto& expert = KGPageExpert::instance();
    const auto userData = operation.userData();
    std::optional<base::Error> writeFailure;
    if (auto* download = dynamic_cast<KGPageDownloadOperation*>(&operation)) {
        // When the download used the cached document, nothing more is queued; the count falls to
        // zero and the page ends without a switch.
        m_pageChanged = !download->wasUsedCached();
        if (m_pageChanged) {
            nlohmann::json files = nlohmann::json::array();
            for (const auto& url : download->relatedDependenciesURLs()) {
                addOperation(std::make_shared<KGResourceCachingOperation>(url, m_tempPageCache,
                                                                          m_primePageCache));
                files.push_back(url);
            }
            // The files list is written before the banner pictures start, because
            // completeBannersLoading reads it back and appends the loaded pictures' addresses.
            if (const auto error = m_tempPageCache->addArchive(
                    expert.internalURLForPage(download->page(), "files"), kKGURLListArchive,
                    files)) {
                writeFailure = base::Error(error, "the list of the page's files cannot be written");
            } else {
                m_bannersUpdateList = download->relatedBanners();
                m_loadedBanners.clear();
                m_bannersLoading = true;
                writeFailure = loadNextBanner();
            }
        }
    } else if (const auto* banner = std::any_cast<KGBannerRef>(&userData)) {
        // A loaded picture fills the front slot, and the slot's remaining candidates are dropped
        // with it.
        m_loadedBanners.push_back(*banner);
        if (!m_bannersUpdateList.empty()) {
            m_bannersUpdateList.erase(m_bannersUpdateList.begin());
        }
        writeFailure = loadNextBanner();
    }
    if (writeFailure) {
        finishUpdatePageWithError(kgUpdateFailure(*writeFailure));
        return;
    }
    // The page ends only when no recorded operation is outstanding.
    if (m_updateOperationsCount == 0 && m_tempPageCache) {
        finishUpdatePageWithError(std::nullopt);
    }
}

void KGContentUpdateAgent::webserviceOperationDidFailWithError(KGBaseWebserviceOperation& operation,
                                                               const KGWebserviceError& error) {
    if (!takeCurrent(operation)) {
        return;
    }
    const auto userData = operation.userData();
    // A failed banner candidate is removed from the front slot, and the next candidate is tried:
    // slot [A, B] with A failing becomes [B]. Only when no candidate is left is the slot dropped
    // and the attempt failed with this error. Any other failed operation fails the attempt at
    // once.
    if (const auto* banner = std::any_cast<KGBannerRef>(&userData)) {
        if (!m_bannersUpdateList.empty()) {
            auto& slot = m_bannersUpdateList.front();
            slot.erase(std::remove(slot.begin(), slot.end(), *banner), slot.end());
            if (!slot.empty()) {
                if (const auto writeFailure = loadNextBanner()) {
                    finishUpdatePageWithError(kgUpdateFailure(*writeFailure));
                    return;
                }
                if (m_updateOperationsCount == 0 && m_tempPageCache) {
                    finishUpdatePageWithError(std::nullopt);
                }
                return;
            }
            m_bannersUpdateList.erase(m_bannersUpdateList.begin());
        }
    }
    finishUpdatePageWithError(error);
}

// Starts the first candidate of the first non-empty slot and returns; when no slot is left, it
// completes the banner list. The banner rides in the operation's user data, which is how the
// callbacks tell picture operations from the others.
std::optional<base::Error> KGContentUpdateAgent::loadNextBanner() {
    while (!m_bannersUpdateList.empty()) {
        auto& slot = m_bannersUpdateList.front();
        if (slot.empty()) {
            m_bannersUpdateList.erase(m_bannersUpdateList.begin());
            continue;
        }
        // A candidate whose picture address does not parse (or names another host) fails like
        // a picture that does not load: the next candidate, and a slot with none left fails
        // the attempt.
        const auto banner = slot.front();
        auto operation = std::make_shared<KGBannerPictureOperation>(
            banner->actualImageURLString(), m_tempPageCache, m_primePageCache);
        operation->setUserData(banner);
        addOperation(operation);
        return std::nullopt;
    }
    return completeBannersLoading();
}

std::optional<base::Error> KGContentUpdateAgent::completeBannersLoading() {
    // The flag makes the list be written once per attempt: it is set when a changed page document
    // arrives and cleared here before writing.
    if (!m_bannersLoading || !m_tempPageCache) {
        return std::nullopt;
    }
    m_bannersLoading = false;
    auto& expert = KGPageExpert::instance();
    const auto& page = m_tempPageCache->cacheKey();
    if (const auto error =
            m_tempPageCache->addArchive(expert.internalURLForPage(page, "banners"),
                                        kKGBannerListArchive, kgBannerListToJson(m_loadedBanners))) {
        return base::Error(error, "the list of the page's banners cannot be written");
    }
    const auto filesURL = expert.internalURLForPage(page, "files");
    auto files =
        m_tempPageCache->archive(filesURL, kKGURLListArchive).value_or(nlohmann::json::array());
    // A missing or non-array files archive restarts from an empty list instead of failing the
    // page.
    if (!files.is_array()) {
        files = nlohmann::json::array();
    }
    for (const auto& banner : m_loadedBanners) {
        const auto url = banner->actualImageURLString();
        if (net::Url::parse(url)) {
            files.push_back(url);
        }
    }
    m_bannersUpdateList.clear();
    m_loadedBanners.clear();
    if (const auto error = m_tempPageCache->addArchive(filesURL, kKGURLListArchive, files)) {
        return base::Error(error, "the list of the page's files cannot be written");
    }
    return std::nullopt;
}

void KGContentUpdateAgent::finishUpdatePageWithError(
    const std::optional<KGWebserviceError>& error) {
    const auto page = m_pageUpdateList.empty() ? std::string() : m_pageUpdateList.front();
    auto failure = error;
    // A changed page is switched only when its temporary cache holds the page's external document,
    // and only a switch the cache manager records counts as success.
    if (!failure && m_pageChanged &&
        !m_tempPageCache->isCachedResourcePresentForURL(
            KGPageExpert::instance().externalURLForPage(page))) {
        // Never switch to a cache without its document.
        failure = kgUpdateFailure("the page document is missing");
    }
    if (!failure && m_pageChanged) {
        if (const auto cause = KGCacheManager::instance().setPrimeCache(m_tempPageCache, page)) {
            failure =
                kgUpdateFailure(base::Error(cause, "the switch to the new cache cannot be recorded"));
        }
    }
    if (failure) {
        // A refused address was named once for its host; a line per attempt and address would
        // say it again (six times a launch for the two pages).
        if (!net::Url::isRefusal(failure->error)) {
            base::Log::warning(kKGContentUpdateLog,
                               "Kitegrid framework: an error occurred during updating. " +
                                   failure->describe());
        }
    } else if (m_pageChanged) {
        {
            std::lock_guard lock(m_resultsMutex);
            m_renewedPages.push_back(page);
        }
        if (!page.empty()) {
            auto self = shared_from_this();
            base::DispatchQueue::main().async([self, page] {
                kgKitegridCenter().post(KGKitegridPageWasUpdatedNotification, self.get(),
                                        {{std::string(KGKitegridPageKey), page}});
            });
        }
    }
    // Clearing the recorded set and cancelling the queue make any late callback from this attempt
    // a no-op in takeCurrent.
    m_tempPageCache.reset();
    m_primePageCache.reset();
    m_currentOperations.clear();
    if (m_currentUpdateQueue) {
        m_currentUpdateQueue->cancelAllOperations();
        m_currentUpdateQueue.reset();
    }
    if (failure) {
        // With three attempts, failures leave 2, then 1, then 0. At zero the page is listed as
        // failed and dropped. Before that it stays at the front, and the next call retries it with
        // the temporary cache kept, because the count is not zero.
        if (--m_currentPageRetriesLeft <= 0) {
            m_currentPageRetriesLeft = 0;
            {
                std::lock_guard lock(m_resultsMutex);
                m_failedPages.push_back(page);
            }
            m_pageUpdateList.erase(m_pageUpdateList.begin());
        }
    } else {
        m_currentPageRetriesLeft = 0;
        m_pageUpdateList.erase(m_pageUpdateList.begin());
    }
    startUpdatePageFromList();
}

void KGContentUpdateAgent::finishContentUpdate() {
    m_pageUpdateList.clear();
    // The local copy keeps the agent alive after m_selfRetain is dropped, until the main-queue
    // callback has run.
    auto self = shared_from_this();
    m_selfRetain.reset();
    base::DispatchQueue::main().async([self] {
        if (auto delegate = self->m_delegate.lock()) {
            delegate->contentAgentDidFinishUpdating(*self);
        }
    });
}

// --- Page observer ------------------------------------------------------------------------

namespace {

std::mutex& kgPageObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

// Shared observers keyed by page name, with "*" for the empty name, guarded by
// kgPageObserverMutex.
std::map<std::string, std::shared_ptr<KGPageObserver>, std::less<>>& kgPageObservers() {
    static std::map<std::string, std::shared_ptr<KGPageObserver>, std::less<>> observers;
    return observers;
}

} // namespace

// Returns the single observer for a page name, creating and subscribing it on first request. The
// subscriptions capture a weak pointer, so the observer holding them in m_observations forms no
// cycle. An observer with the empty name watches every page.
std::shared_ptr<KGPageObserver> KGPageObserver::observerForPage(std::string_view page) {
    std::lock_guard lock(kgPageObserverMutex());
    const std::string key = page.empty() ? "*" : std::string(page);
    auto& observers = kgPageObservers();
    if (const auto found = observers.find(key); found != observers.end()) {
        return found->second;
    }
    std::shared_ptr<KGPageObserver> observer(new KGPageObserver(std::string(page)));
    const std::weak_ptr<KGPageObserver> weak = observer;
    auto& center = kgKitegridCenter();
    observer->m_observations.add(center.observe(KGKitegridPageWasUpdatedNotification, nullptr,
                                                [weak](const base::Notification& notification) {
                                                    if (auto strong = weak.lock()) {
                                                        strong->handle(notification, true);
                                                    }
                                                }));
    observer->m_observations.add(center.observe(KGKitegridPageWasViewedNotification, nullptr,
                                                [weak](const base::Notification& notification) {
                                                    if (auto strong = weak.lock()) {
                                                        strong->handle(notification, false);
                                                    }
                                                }));
    observers.emplace(key, observer);
    return observer;
}

void KGPageObserver::forgetAllForTesting() {
    std::lock_guard lock(kgPageObserverMutex());
    kgPageObservers().clear();
}

KGPageObserver::KGPageObserver(std::string page) : m_page(std::move(page)) {}

void KGPageObserver::handle(const base::Notification& notification, bool renewed) {
    const auto* page = notification.value<std::string>(std::string(KGKitegridPageKey));
    // A named observer ignores notifications for other pages and those without a page string; the
    // empty name accepts all.
    if (!m_page.empty() && (page == nullptr || *page != m_page)) {
        return;
    }
    setPageRenewed(renewed);
}

bool KGPageObserver::isPageRenewed() const {
    // Stored in the configuration under "KGPageRenewed_" plus the page; a missing or non-boolean
    // value reads as false.
    return KGConfig::instance().objectForKey("KGPageRenewed_" + m_page).asBool().value_or(false);
}

void KGPageObserver::setPageRenewed(bool renewed) {
    // An unchanged flag neither writes the configuration nor posts the change notification, so
    // repeated views or updates stay quiet.
    if (renewed == isPageRenewed()) {
        return;
    }
    auto& config = KGConfig::instance();
    config.setObject("KGPageRenewed_" + m_page, base::Value(renewed));
    config.synchronize();
    kgKitegridCenter().post(KGKitegridPageRenewedFlagWasChangedNotification, this);
}
