#pragma once

// The one reader of the banner wall's cached pages, for the wall's screens. Everything comes
// from the page's prime cache (KGCache.h), never from the network:
//
// - `bannersForPage`, `badgesForPage`, `kitegridInfoForPage`: the pieces the last update (or
//   the built-in copy) stored for a page; nothing when a piece is missing or unreadable.
// - `documentForPage`: a help page's HTML with its base URL in the content-read form
//   ("kgcontentread-" before the scheme), for a web view that answers every request of that
//   page through `proxyResourceDataForRequest` instead of the network (an empty document when
//   the cache holds no HTML).
//
// A request's names never become paths: the page is taken from the main document's URL only
// when it is a page of the catalogue or of the configured list, and the resource is looked up
// by the digest of its URL inside that page's prime cache. A request whose main document is not
// a content-read URL is not handled; a resource the cache does not hold is an empty answer.
//
// Any thread (the cache manager serialises the prime-cache lookups).

#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGModel.h"

#include "platform/base/Bytes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KGContentReadAgent {
public:
    static constexpr std::string_view kContentReadPrefix = "kgcontentread-";

    static KGContentReadAgent& instance();

    static bool isContentReadURL(std::string_view url);
    /// The URL with "kgcontentread-" before its scheme (unchanged when it already has it).
    static std::string contentReadURLFromURL(std::string_view url);
    /// The URL without the prefix (any other URL unchanged).
    static std::string urlFromContentReadURL(std::string_view url);
    /// Whether a request belongs to a page read from the cache: its main document's URL or its
    /// own URL is a content-read URL.
    static bool isContentReadRequest(std::string_view mainDocumentURL, std::string_view url);

    KGBannerList bannersForPage(std::string_view page) const;
    std::shared_ptr<KGBadgesInfo> badgesForPage(std::string_view page) const;
    std::shared_ptr<KGKitegridInfo> kitegridInfoForPage(std::string_view page) const;

    struct PageDocument {
        /// The cached HTML, or empty.
        base::Bytes html;
        /// The content-read form of the page's internal "html" URL.
        std::string baseURL;
        std::string mimeType = "text/html";
        std::string textEncoding = "utf-8";
    };
    PageDocument documentForPage(std::string_view page) const;

    /// The prime cache of the page a request's main document belongs to; nullptr when that is
    /// no known page.
    KGCacheRef primeCacheForRequest(std::string_view mainDocumentURL) const;
    /// The cached bytes for a request of a cached page (see the header comment); nothing when
    /// the request is not one, an empty answer is then the caller's, and when the file has more
    /// than `maxBytes` bytes (it is not read then).
    std::optional<base::Bytes>
    proxyResourceDataForRequest(std::string_view mainDocumentURL, std::string_view url,
                                std::size_t maxBytes = KGCache::kMaxResourceBytes) const;

private:
    KGContentReadAgent() = default;
};

/// The URL's scheme in lower case ("HTTPS://x" gives "https"); empty when it has none.
std::string kgURLScheme(std::string_view url);
/// The URL with its scheme in lower case (schemes are case-insensitive); unchanged without one.
std::string kgURLWithLowercaseScheme(std::string_view url);
/// The URL with its scheme replaced; nothing when the URL has no scheme.
std::optional<std::string> kgUrlByReplacingSchemeWithScheme(std::string_view url,
                                                            std::string_view scheme);
/// Percent-escapes in UTF-8 every character that may not stand in a URL and the reserved
/// characters of the social links; and back.
std::string kgUTF8EscapeEncodedString(std::string_view text);
std::string kgUTF8EscapeDecodedString(std::string_view text);
