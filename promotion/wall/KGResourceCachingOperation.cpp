#include "promotion/wall/KGResourceCachingOperation.h"

#include "platform/base/Log.h"
#include "platform/net/Url.h"
#include "promotion/wall/KGCipher.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGPageExpert.h"
#include "promotion/wall/KGZipReader.h"

namespace {

bool kgIsArchiveURL(std::string_view url) {
    const auto path = url.substr(0, url.find_first_of("?#"));
    return path.ends_with(".data");
}

} // namespace

KGResourceCachingOperation::KGResourceCachingOperation(std::string url, KGCacheRef cache,
                                                       KGCacheRef primeCache)
    : m_url(std::move(url)), m_cache(std::move(cache)), m_primeCache(std::move(primeCache)) {}

void KGResourceCachingOperation::main() {
    const bool inFresh = m_cache && m_cache->isCachedResourcePresentForURL(m_url);
    const bool inPrime = m_primeCache && m_primeCache->isCachedResourcePresentForURL(m_url);
    if ((!inFresh && !inPrime) || checkLastModifiedDate()) {
        if (m_cache) {
            m_cache->removeCachedResourceForURL(m_url);
        }
        startConnection();
        return;
    }
    m_wasUsedCached = true;
    if (!inFresh) {
        m_primeCache->shareCachedResourceWithURL(m_url, *m_cache);
    }
    finishOperationWithResult(std::nullopt);
}

net::HttpRequest KGResourceCachingOperation::makeURLRequest() {
    auto request = KGKitegridOperation::makeURLRequest();
    request.maxBodyBytes = kMaxResourceBytes;
    if (m_primeCache) {
        request.ifModifiedSince = m_primeCache->cacheDateForResourceWithURL(m_url);
    }
    return request;
}

void KGResourceCachingOperation::connectionDidReceiveResponse(const net::HttpResponse& response) {
    KGKitegridOperation::connectionDidReceiveResponse(response);
    if (isDone() || response.status != 304) {
        return;
    }
    // Not modified: the prime copy stays the valid one.
    if (m_primeCache && m_primeCache->isCachedResourcePresentForURL(m_url)) {
        m_wasUsedCached = true;
    }
    finishOperationWithResult(std::nullopt);
}

void KGResourceCachingOperation::storeBody(const base::Bytes& data) {
    std::optional<base::Date> date;
    if (const auto header = urlResponse().header("Last-Modified")) {
        date = base::parseHttpDate(*header);
    }
    if (m_cache) {
        m_cache->addResourceToCachedContentWithURL(m_url, data, date);
    }
}

void KGResourceCachingOperation::processData(base::Bytes data) {
    storeBody(data);
    completeDataProcess(std::nullopt);
}

// --- Page download ------------------------------------------------------------------------

KGPageDownloadOperation::KGPageDownloadOperation(std::string page, KGCacheRef cache,
                                                 KGCacheRef primeCache)
    : KGResourceCachingOperation(KGPageExpert::instance().externalURLForPage(page),
                                 std::move(cache), std::move(primeCache)),
      m_page(std::move(page)) {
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
    auto& config = KGConfig::instance();
    base::Expected<nlohmann::json> document = base::Error(base::DataError::Malformed, "");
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
    if (!html.empty()) {
        cache()->addResourceToCachedContentWithURL(expert.internalURLForPage(m_page, "html"),
                                                   base::Bytes(html.begin(), html.end()));
        for (const auto& file : sources.files()) {
            if (net::Url::parse(file)) {
                m_dependencies.push_back(file);
            }
        }
    } else {
        const auto info = KGKitegridInfo::kitegridInfoFromSource(*document);
        if (!info || !info->hasPageNumber()) {
            completeDataProcess(std::nullopt,
                                "page " + m_page + ": the document has no page number");
            return;
        }
        m_banners = info->prepareBanners();
        cache()->addArchive(expert.internalURLForPage(m_page, "badges"), kKGBadgesInfoArchive,
                            KGBadgesInfo(info->toJson()).toJson());
        cache()->addArchive(expert.internalURLForPage(m_page, "kitegridInfo"),
                            kKGKitegridInfoArchive, info->toJson());
    }
    storeBody(data);
    completeDataProcess(std::nullopt);
}
