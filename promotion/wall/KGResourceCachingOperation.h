#pragma once

// The two operations that fill a page's fresh cache during a content update.
//
// `KGResourceCachingOperation` brings one URL into the fresh cache: it reuses a copy the fresh
// or the prime cache already holds (the prime copy is hard-linked, no request), or, when told to
// check for changes, asks with "If-Modified-Since" the prime copy's date; a 304 keeps the prime
// copy. Answers are stored with their "Last-Modified" date.
//
// `KGPageDownloadOperation` does the same for a page's document and reads it:
// - a help document: plain JSON with "html" and "files";
// - the banners page ("More", an address ending in ".data"): a zip archive whose LAST entry is
//   the Base64 text of the AES-encrypted JSON wall information, which must hold "pageNumber".
// The archive is read from memory with caps (KGZipReader) and its entry names are never used.
// An empty 2xx document, a body that is not an archive, an archive without entries or with an
// entry over the cap, a text that does not decrypt, and a document that does not parse or has
// no page number are failures (CannotProcess); the document itself is stored only after all
// of that succeeded. Every answer's "KGIPCOUNTRYCODE" header is handed to the configuration.
//
// What a service controls is bounded for the whole update, not only per file: a help document
// lists at most `kMaxPageFiles` files, a banners document has at most `kMaxSlots` slots of at
// most `kMaxBannersPerSlot` banners each, every body is taken from the update's
// `KGDownloadBudget`, and files and pictures come only over https (plain http to loopback where
// allowed) from the service's own hosts or those the configuration adds
// (KGConfig::resourceHosts). Over a cap, the operation fails, and with it the update of its page.
//
// A write that fails (a full disk) fails the operation with the write's own error (errno), so
// that the update's log line says why: the update never switches to a cache that is missing a
// file.

#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGModel.h"
#include "promotion/wall/KGWebserviceOperation.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What one content update may still download, shared by its operations. Any thread.
class KGDownloadBudget {
public:
    explicit KGDownloadBudget(std::size_t bytes) : m_left(bytes) {}
    std::size_t left() const { return m_left.load(); }
    /// Takes `bytes`; false (and nothing taken) when fewer are left.
    bool take(std::size_t bytes);

private:
    std::atomic<std::size_t> m_left;
};

class KGResourceCachingOperation : public KGKitegridOperation {
public:
    /// The largest page file, picture or page document downloaded.
    static constexpr std::size_t kMaxResourceBytes = 8 * 1024 * 1024;

    KGResourceCachingOperation(std::string url, KGCacheRef cache, KGCacheRef primeCache);

    /// The update's budget every body is taken from (none: only the per-file cap).
    void setDownloadBudget(std::shared_ptr<KGDownloadBudget> budget);
    /// Why the wall does not fetch `url` (see the header comment); nothing when it may. An
    /// address refused for its scheme is net::Url::isRefusal.
    static std::optional<base::Error> refusalForURL(std::string_view url);

    const std::string& url() const { return m_url; }
    const KGCacheRef& cache() const { return m_cache; }
    const KGCacheRef& primeCache() const { return m_primeCache; }
    virtual bool checkLastModifiedDate() const { return m_checkLastModifiedDate; }
    void setCheckLastModifiedDate(bool check) { m_checkLastModifiedDate = check; }
    /// Set when the operation ended with an existing copy instead of new content.
    bool wasUsedCached() const { return m_wasUsedCached; }

protected:
    void main() override;
    std::string constructURL() const override { return m_url; }
    net::HttpRequest makeURLRequest() override;
    void connectionDidReceiveResponse(const net::HttpResponse& response) override;
    void processData(base::Bytes data) override;
    /// Stores the body as received under the URL with its "Last-Modified" date; the cause
    /// when the write failed.
    std::error_code storeBody(const base::Bytes& data);
    /// Takes the body from the update's budget; false when it is over what is left.
    bool takeFromBudget(const base::Bytes& data);

    std::atomic<bool> m_wasUsedCached{false};

private:
    std::string m_url;
    KGCacheRef m_cache;
    KGCacheRef m_primeCache;
    std::shared_ptr<KGDownloadBudget> m_budget;
    bool m_checkLastModifiedDate = false;
};

class KGPageDownloadOperation final : public KGResourceCachingOperation {
public:
    /// The most files a help document may list.
    static constexpr std::size_t kMaxPageFiles = 100;
    /// The most slots a banners document may have, and banners offered by one slot.
    static constexpr std::size_t kMaxSlots = 64;
    static constexpr std::size_t kMaxBannersPerSlot = 16;

    KGPageDownloadOperation(std::string page, KGCacheRef cache, KGCacheRef primeCache);

    bool checkLastModifiedDate() const override { return true; }
    const std::string& page() const { return m_page; }
    /// After a help document: its files' URLs.
    const std::vector<std::string>& relatedDependenciesURLs() const { return m_dependencies; }
    /// After a banners document: one shuffled banner list per relevant slot.
    const std::vector<KGBannerList>& relatedBanners() const { return m_banners; }

protected:
    void connectionDidReceiveResponse(const net::HttpResponse& response) override;
    void processData(base::Bytes data) override;
    void processEmptyBody() override;

private:
    std::string m_page;
    std::vector<std::string> m_dependencies;
    std::vector<KGBannerList> m_banners;
};
