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

#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGModel.h"
#include "promotion/wall/KGWebserviceOperation.h"

#include <atomic>
#include <string>
#include <vector>

class KGResourceCachingOperation : public KGKitegridOperation {
public:
    /// The largest page file, picture or page document downloaded.
    static constexpr std::size_t kMaxResourceBytes = 8 * 1024 * 1024;

    KGResourceCachingOperation(std::string url, KGCacheRef cache, KGCacheRef primeCache);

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
    /// Stores the body as received under the URL with its "Last-Modified" date.
    void storeBody(const base::Bytes& data);

    std::atomic<bool> m_wasUsedCached{false};

private:
    std::string m_url;
    KGCacheRef m_cache;
    KGCacheRef m_primeCache;
    bool m_checkLastModifiedDate = false;
};

class KGPageDownloadOperation final : public KGResourceCachingOperation {
public:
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
