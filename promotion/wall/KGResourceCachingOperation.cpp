/*
 * Downloads one URL into a page's fresh cache during a content update. main first checks the
 * address (it must parse, pass the URL check and use an allowed host). It then either reuses a
 * copy already held (sharing a prime-only copy into the fresh cache) or removes the fresh copy and
 * starts a request. The request's body limit is the lower of the per-file cap and the update's
 * shared budget, it follows no redirects, and it sends If-Modified-Since with the prime copy's
 * date. A 304 answer ends the operation with the prime copy, and a body is taken from the budget
 * and stored with its Last-Modified date. The page operation also decodes the page document (plain
 * JSON, or the last zip entry decrypted), checks the document's counts against caps and writes the
 * derived HTML or wall archives before the document itself.
 */
#include "promotion/wall/KGResourceCachingOperation.h"

#include "platform/base/Log.h"
#include "platform/net/Url.h"
#include "promotion/wall/KGCipher.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGPageExpert.h"
#include "promotion/wall/KGZipReader.h"

#include <algorithm>

namespace {

// The query and fragment are ignored, so "<content>/kitegrids/live/K/US.data#en" counts as an
// archive because its path ends in ".data".
bool kgIsArchiveURL(std::string_view url) {
    const auto path = url.substr(0, url.find_first_of("?#"));
    return path.ends_with(".data");
}

// For example, (120, 100, "files") gives "120 files, more than 100".
std::string kgCountText(std::size_t count, std::size_t cap, std::string_view what) {
    return std::to_string(count) + " " + std::string(what) + ", more than " + std::to_string(cap);
}

} // namespace

bool KGDownloadBudget::take(std::size_t bytes) {
    auto left = m_left.load();
    // compare_exchange_weak reloads `left` when another thread changed it, so the check is
    // repeated against the new value. With 100 left, taking 60 leaves 40, while taking 150 fails
    // and takes nothing.
    do {
        if (bytes > left) {
            return false;
        }
    } while (!m_left.compare_exchange_weak(left, left - bytes));
    return true;
}

KGResourceCachingOperation::KGResourceCachingOperation(std::string url, KGCacheRef cache,
                                                       KGCacheRef primeCache)
    : m_url(std::move(url)), m_cache(std::move(cache)), m_primeCache(std::move(primeCache)) {}

void KGResourceCachingOperation::setDownloadBudget(std::shared_ptr<KGDownloadBudget> budget) {
    m_budget = std::move(budget);
}

std::optional<base::Error> KGResourceCachingOperation::refusalForURL(std::string_view url) {
    const auto cannotLoad = make_error_code(KGWebserviceErrorCode::CannotLoad);
    const auto parts = net::Url::parse(url);
    if (!parts) {
        return base::Error(cannotLoad, "an address that does not parse");
    }
    if (const auto refused = net::Url::check(url)) {
        return base::Error(make_error_code(*refused),
                           "not an https address: " + net::Url::redacted(url));
    }
    const auto hosts = KGConfig::instance().resourceHosts();
    // The host must match an entry of the configured list exactly; a URL that only differs in host
    // case or port does not match.
    if (std::find(hosts.begin(), hosts.end(), parts->host) == hosts.end()) {
        return base::Error(cannotLoad, "not one of the wall's hosts: " + net::Url::redacted(url));
    }
    return std::nullopt;
}

void KGResourceCachingOperation::main() {
    if (auto refusal = refusalForURL(m_url)) {
        if (net::Url::isRefusal(*refusal)) {
            // Named once per host, as by the HTTP layer: the update's line for each attempt at
            // each address said it six times a launch.
            net::Url::logRefusalOnce(m_url);
        }
        finishOperationWithError(std::move(*refusal));
        return;
    }
    const bool inFresh = m_cache && m_cache->isCachedResourcePresentForURL(m_url);
    const bool inPrime = m_primeCache && m_primeCache->isCachedResourcePresentForURL(m_url);
    // A copy in either cache is reused unless changes are checked. A page download always checks,
    // and a plain resource checks only when setCheckLastModifiedDate(true) was called.
    if ((!inFresh && !inPrime) || checkLastModifiedDate()) {
        if (m_cache) {
            // The old fresh copy is removed before the request, so a failed download cannot leave
            // a stale copy behind in the fresh cache.
            m_cache->removeCachedResourceForURL(m_url);
        }
        // A budget at exactly zero fails the operation before any request. A small but nonzero
        // budget instead lowers the body limit in makeURLRequest.
        if (m_budget && m_budget->left() == 0) {
            finishOperationWithError(
                base::Error(make_error_code(KGWebserviceErrorCode::CannotLoad),
                            "the update's download cap is used up: " + net::Url::redacted(m_url)));
            return;
        }
        startConnection();
        return;
    }
    m_wasUsedCached = true;
    // A copy found only in the prime cache is shared into the fresh cache, so the fresh cache ends
    // up holding every file the update needs.
    if (!inFresh) {
        if (const auto error = m_primeCache->shareCachedResourceWithURL(m_url, *m_cache)) {
            // The cause (a full disk) goes with the failure, not "cannot be processed".
            finishOperationWithError(
                base::Error(error, "the prime copy cannot be shared into the fresh cache"));
            return;
        }
    }
    finishOperationWithResult(std::nullopt);
}

net::HttpRequest KGResourceCachingOperation::makeURLRequest() {
    auto request = KGKitegridOperation::makeURLRequest();
    // The limit is the smaller of the two values. For example, with 3 MiB left in the budget the
    // body may be at most 3 MiB rather than the full 8 MiB.
    request.maxBodyBytes = m_budget ? std::min(kMaxResourceBytes, m_budget->left())
                                    : kMaxResourceBytes;
    // A redirect could lead anywhere: files come only from the hosts checked above.
    request.maxRedirects = 0;
    if (m_primeCache) {
        // The prime copy's date lets the server answer 304, which keeps the prime copy and
        // downloads no body.
        request.ifModifiedSince = m_primeCache->cacheDateForResourceWithURL(m_url);
    }
    return request;
}

void KGResourceCachingOperation::connectionDidReceiveResponse(const net::HttpResponse& response) {
    KGKitegridOperation::connectionDidReceiveResponse(response);
    // The base handler may already have finished the operation, and it is not finished a second
    // time.
    if (isDone()) {
        return;
    }
    // Since redirects are switched off, a 3xx answer ends here as a bad status, as does any 4xx or
    // 5xx status.
    if (response.status >= 300 && response.status != 304) {
        finishOperationWithError(base::Error(make_error_code(KGWebserviceErrorCode::BadStatus),
                                             "HTTP " + std::to_string(response.status) +
                                                 ": redirects are not followed"));
        return;
    }
    // A 2xx answer returns here so that the body is read and goes on to processData.
    if (response.status != 304) {
        return;
    }
    // Not modified: the prime copy stays the valid one.
    if (m_primeCache && m_primeCache->isCachedResourcePresentForURL(m_url)) {
        m_wasUsedCached = true;
    }
    finishOperationWithResult(std::nullopt);
}

bool KGResourceCachingOperation::takeFromBudget(const base::Bytes& data) {
    return !m_budget || m_budget->take(data.size());
}

std::error_code KGResourceCachingOperation::storeBody(const base::Bytes& data) {
    std::optional<base::Date> date;
    // A missing or unparsable Last-Modified header leaves the date empty, and the body is stored
    // without a date.
    if (const auto header = urlResponse().header("Last-Modified")) {
        date = base::parseHttpDate(*header);
    }
    // A missing cache is reported as invalid_argument, so the caller still gets an error code to
    // report.
    return m_cache ? m_cache->addResourceToCachedContentWithURL(m_url, data, date)
                   : std::make_error_code(std::errc::invalid_argument);
}

void KGResourceCachingOperation::processData(base::Bytes data) {
    // A body too large for the budget ends the processing with the reason text, and nothing is
    // stored.
    if (!takeFromBudget(data)) {
        completeDataProcess(std::nullopt, "over the update's download cap");
        return;
    }
    if (const auto error = storeBody(data)) {
        finishOperationWithError(base::Error(error, "the file cannot be written"));
        return;
    }
    completeDataProcess(std::nullopt);
}

// --- Page download ------------------------------------------------------------------------

KGPageDownloadOperation::KGPageDownloadOperation(std::string page, KGCacheRef cache,
                                                 KGCacheRef primeCache)
    : KGResourceCachingOperation(KGPageExpert::instance().externalURLForPage(page),
                                 std::move(cache), std::move(primeCache)),
      m_page(std::move(page)) {
    // The page document is always asked for with If-Modified-Since, and the override of
    // checkLastModifiedDate also returns true.
    setCheckLastModifiedDate(true);
}

void KGPageDownloadOperation::connectionDidReceiveResponse(const net::HttpResponse& response) {
    // Whatever the status, the server's view of the country is kept.
    if (const auto country = response.header("KGIPCOUNTRYCODE")) {
        KGConfig::instance().setServerDetectedCountryCode(*country);
    }
    KGResourceCachingOperation::connectionDidReceiveResponse(response);
}

void KGPageDownloadOperation::processEmptyBody() {
    // An empty 2xx document would become an empty prime cache.
    completeDataProcess(std::nullopt, "the page document is empty");
}

void KGPageDownloadOperation::processData(base::Bytes data) {
    if (!takeFromBudget(data)) {
        completeDataProcess(std::nullopt, "page " + m_page + ": over the update's download cap");
        return;
    }
    auto& config = KGConfig::instance();
    base::Expected<nlohmann::json> document = base::Error(base::DataError::Malformed, "");
    // The choice between archive and plain JSON depends on the address, not on the bytes received.
    if (kgIsArchiveURL(url())) {
        const auto entry = kgReadLastZipEntry(data);
        if (!entry) {
            completeDataProcess(std::nullopt, entry.error().describe());
            return;
        }
        document = kgDecodeEncryptedJSON(
            std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size()),
            config.applicationAESKey());
    } else {
        // The JSON parser takes mutable data, so it works on a copy; `data` stays as received
        // because storeBody writes it at the end.
        base::Bytes copy = data;
        document = kg_JSONObjectWithMutableData(copy);
    }
    if (!document) {
        completeDataProcess(std::nullopt, "page " + m_page + ": " + document.error().describe());
        return;
    }
    auto& expert = KGPageExpert::instance();
    const KGPageSources sources(*document);
    const auto html = sources.html();
    // Faults in the content go through completeDataProcess with a reason, while failed writes
    // finish the operation with the write's own error code.
    const auto failure = [this](const std::string& why) {
        completeDataProcess(std::nullopt, "page " + m_page + ": " + why);
    };
    const auto writeFailure = [this](std::error_code error, const std::string& what) {
        finishOperationWithError(base::Error(error, "page " + m_page + ": " + what));
    };
    if (!html.empty()) {
        const auto files = sources.files();
        // The file count is checked before anything is written, so a document over the cap leaves
        // no HTML behind.
        if (files.size() > kMaxPageFiles) {
            failure("the document lists " + kgCountText(files.size(), kMaxPageFiles, "files"));
            return;
        }
        if (const auto error = cache()->addResourceToCachedContentWithURL(
                expert.internalURLForPage(m_page, "html"), base::Bytes(html.begin(), html.end()))) {
            writeFailure(error, "its HTML cannot be written");
            return;
        }
        for (const auto& file : files) {
            // Entries that do not parse as URLs are skipped silently and do not fail the page.
            if (net::Url::parse(file)) {
                m_dependencies.push_back(file);
            }
        }
    } else {
        const auto info = KGKitegridInfo::kitegridInfoFromSource(*document);
        // A banners document has to carry a page number; without one, nothing is written for it.
        if (!info || !info->hasPageNumber()) {
            failure("the document has no page number");
            return;
        }
        if (info->slots().size() > kMaxSlots) {
            failure("the document has " + kgCountText(info->slots().size(), kMaxSlots, "slots"));
            return;
        }
        m_banners = info->prepareBanners();
        for (const auto& list : m_banners) {
            if (list.size() > kMaxBannersPerSlot) {
                failure("a slot offers " +
                        kgCountText(list.size(), kMaxBannersPerSlot, "banners"));
                return;
            }
        }
        // The badges archive is written first, and the wall-info archive only if that write
        // succeeded, so the first failing write's error is the one reported.
        auto error = cache()->addArchive(expert.internalURLForPage(m_page, "badges"),
                                         kKGBadgesInfoArchive,
                                         KGBadgesInfo(info->toJson()).toJson());
        if (!error) {
            error = cache()->addArchive(expert.internalURLForPage(m_page, "kitegridInfo"),
                                        kKGKitegridInfoArchive, info->toJson());
        }
        if (error) {
            writeFailure(error, "its wall information cannot be written");
            return;
        }
    }
    // The document is stored only after every derived piece was written, so a cached document
    // always comes with its HTML or archives.
    if (const auto error = storeBody(data)) {
        writeFailure(error, "the document cannot be written");
        return;
    }
    completeDataProcess(std::nullopt);
}
