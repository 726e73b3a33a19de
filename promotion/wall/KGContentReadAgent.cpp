/*
 * Maps page names and content-read URLs onto the wall's per-page prime caches. The static helpers
 * add or strip the "kgcontentread-" prefix in front of a URL's scheme. Each page reader asks
 * KGPageExpert for the page's internal URL of a piece and KGCacheManager for the page's prime
 * cache, then reads the stored archive or resource. Web-view requests go through
 * primeCacheForRequest into proxyResourceDataForRequest: the main document's URL picks the cache,
 * and the request's own URL, stripped of the prefix, picks the resource. The free functions below
 * work on URL schemes and percent escapes.
 */
#include "promotion/wall/KGContentReadAgent.h"

#include "platform/base/Strings.h"
#include "promotion/wall/KGPageExpert.h"

#include <cctype>

namespace {

std::optional<std::size_t> kgSchemeLength(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) {
            return std::nullopt;
        }
    }
    return colon;
}

} // namespace

KGContentReadAgent& KGContentReadAgent::instance() {
    static KGContentReadAgent agent;
    return agent;
}

// The prefix alone is not enough: "kgcontentread-page.html" has no colon closing a valid scheme,
// so it is not a content-read URL.
bool KGContentReadAgent::isContentReadURL(std::string_view url) {
    return url.starts_with(kContentReadPrefix) && kgSchemeLength(url).has_value();
}

std::string KGContentReadAgent::contentReadURLFromURL(std::string_view url) {
    if (isContentReadURL(url)) {
        return std::string(url);
    }
    // The prefix is added whether or not the URL has a scheme; the result passes isContentReadURL
    // only when it has one.
    return std::string(kContentReadPrefix) + std::string(url);
}

std::string KGContentReadAgent::urlFromContentReadURL(std::string_view url) {
    if (!isContentReadURL(url)) {
        return std::string(url);
    }
    return std::string(url.substr(kContentReadPrefix.size()));
}

bool KGContentReadAgent::isContentReadRequest(std::string_view mainDocumentURL,
                                              std::string_view url) {
    return isContentReadURL(mainDocumentURL) || isContentReadURL(url);
}

// Each piece reader answers empty when the page has no prime cache or the archive at the page's
// internal URL is missing; a present archive is then left to its decoder.
KGBannerList KGContentReadAgent::bannersForPage(std::string_view page) const {
    const auto cache = KGCacheManager::instance().primeCacheForKey(page);
    if (!cache) {
        return {};
    }
    const auto payload = cache->archive(
        KGPageExpert::instance().internalURLForPage(page, "banners"), kKGBannerListArchive);
    return payload ? kgBannerListFromJson(*payload) : KGBannerList{};
}

std::shared_ptr<KGBadgesInfo> KGContentReadAgent::badgesForPage(std::string_view page) const {
    const auto cache = KGCacheManager::instance().primeCacheForKey(page);
    if (!cache) {
        return nullptr;
    }
    const auto payload = cache->archive(KGPageExpert::instance().internalURLForPage(page, "badges"),
                                        kKGBadgesInfoArchive);
    return payload ? KGBadgesInfo::badgesInfoFromSource(*payload) : nullptr;
}

std::shared_ptr<KGKitegridInfo>
KGContentReadAgent::kitegridInfoForPage(std::string_view page) const {
    const auto cache = KGCacheManager::instance().primeCacheForKey(page);
    if (!cache) {
        return nullptr;
    }
    const auto payload = cache->archive(
        KGPageExpert::instance().internalURLForPage(page, "kitegridInfo"), kKGKitegridInfoArchive);
    return payload ? KGKitegridInfo::kitegridInfoFromSource(*payload) : nullptr;
}

KGContentReadAgent::PageDocument KGContentReadAgent::documentForPage(std::string_view page) const {
    PageDocument document;
    const auto htmlURL = KGPageExpert::instance().internalURLForPage(page, "html");
    // The base URL is set even without a cache, so the page's relative links resolve to
    // content-read URLs and come back through proxyResourceDataForRequest.
    document.baseURL = contentReadURLFromURL(htmlURL);
    if (const auto cache = KGCacheManager::instance().primeCacheForKey(page)) {
        document.html = cache->cachedResourceDataForURL(htmlURL).value_or(base::Bytes{});
    }
    return document;
}

KGCacheRef KGContentReadAgent::primeCacheForRequest(std::string_view mainDocumentURL) const {
    if (!isContentReadURL(mainDocumentURL)) {
        return nullptr;
    }
    // The page name comes from a request: only a known page comes out, never a path.
    const auto page =
        KGPageExpert::instance().pageForInternalURL(urlFromContentReadURL(mainDocumentURL));
    return page ? KGCacheManager::instance().primeCacheForKey(*page) : nullptr;
}

std::optional<base::Bytes>
KGContentReadAgent::proxyResourceDataForRequest(std::string_view mainDocumentURL,
                                                std::string_view url, std::size_t maxBytes) const {
    const auto cache = primeCacheForRequest(mainDocumentURL);
    if (!cache) {
        return std::nullopt;
    }
    // The resource is looked up by the request's URL with any prefix removed, so a link with or
    // without the prefix finds the same entry; maxBytes is passed on to the cache.
    return cache->cachedResourceDataForURL(urlFromContentReadURL(url), maxBytes);
}

std::string kgURLScheme(std::string_view url) {
    const auto length = kgSchemeLength(url);
    return length ? base::toLowerAscii(url.substr(0, *length)) : std::string();
}

std::string kgURLWithLowercaseScheme(std::string_view url) {
    const auto length = kgSchemeLength(url);
    return length ? base::toLowerAscii(url.substr(0, *length)) + std::string(url.substr(*length))
                  : std::string(url);
}

std::optional<std::string> kgUrlByReplacingSchemeWithScheme(std::string_view url,
                                                            std::string_view scheme) {
    const auto length = kgSchemeLength(url);
    if (!length || scheme.empty()) {
        return std::nullopt;
    }
    return std::string(scheme) + std::string(url.substr(*length));
}

std::string kgUTF8EscapeEncodedString(std::string_view text) {
    // Every reserved character of the links is escaped too: only the unreserved ones stay.
    return base::percentEncode(text, base::CharacterSet::unreserved());
}

std::string kgUTF8EscapeDecodedString(std::string_view text) {
    // Text whose escapes cannot be decoded comes back unchanged, not empty.
    return base::percentDecode(text).value_or(std::string(text));
}
