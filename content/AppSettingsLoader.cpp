/*
 * Fetches the settings URL with a conditional GET through the shared HTTP client and hands the
 * outcome to the caller's block. The date and entity tag come from the cache when a cached copy
 * exists. A 304 is answered from the cached body. A 200 is parsed and, when it is a JSON object,
 * stored with its Last-Modified date and ETag; every other result passes through with no document.
 * The request holds the loader only weakly, so a loader destroyed mid-request still calls the
 * block but neither reads nor writes its cache.
 */
#include "content/AppSettingsLoader.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/Url.h"

namespace {
constexpr std::string_view kAppSettingsLoaderLog = "content";

// Empty bodies and anything other than a JSON object, such as an array or a bare number, give
// nullopt; the parse is bounded by kMaxDocumentBytes.
std::optional<nlohmann::json> parseDocument(const base::Bytes& bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    auto parsed = base::Json::parse(bytes, AppSettingsLoader::kMaxDocumentBytes);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return std::move(*parsed);
}
} // namespace

std::shared_ptr<AppSettingsLoader> AppSettingsLoader::initWithSettingsURLString(
    const std::string& url) {
    // The constructor is private, so std::make_shared cannot reach it; shared ownership is needed
    // because loadWithBlock takes weak_from_this.
    return std::shared_ptr<AppSettingsLoader>(new AppSettingsLoader(url));
}

AppSettingsLoader::AppSettingsLoader(std::string url)
    : m_settingsURL(std::move(url)), m_cache("AppSettingsCaches") {}

void AppSettingsLoader::setTimeoutsForTesting(double connect, double total) {
    m_connectTimeout = connect;
    m_totalTimeout = total;
}

void AppSettingsLoader::loadWithBlock(Result block) {
    net::HttpRequest request;
    request.url = m_settingsURL;
    request.connectTimeout = m_connectTimeout;
    request.totalTimeout = m_totalTimeout;
    request.maxBodyBytes = kMaxDocumentBytes;
    // The presence check also renews the cached file's age. Without a cached copy, no conditional
    // headers are set and the request is a plain GET.
    if (m_cache.isResourceDataPresentForURL(m_settingsURL)) {
        request.ifModifiedSince = m_cache.modificationDateForResourceDataWithURL(m_settingsURL);
        request.ifNoneMatch = m_cache.entityTagForURL(m_settingsURL);
    }
    const std::string where = net::Url::redacted(m_settingsURL);
    const std::weak_ptr<AppSettingsLoader> weak = weak_from_this();
    net::HttpClient::shared()->get(request, [weak, block, where](net::HttpResult result) {
        const auto self = weak.lock();
        if (!result) {
            // A refused address is named once per host by the HTTP layer, not at every load.
            if (!net::Url::isRefusal(result.error())) {
                base::Log::warning(kAppSettingsLoaderLog, "content list not loaded from " + where +
                                                              ": " + result.error().describe());
            }
            // A transport failure brings no response, so only the error is passed on.
            block(std::nullopt, result.error(), std::nullopt);
            return;
        }
        net::HttpResponse response = std::move(*result);
        std::optional<nlohmann::json> document;
        if (response.status == 304) {
            if (self) {
                if (const auto cached = self->m_cache.resourceDataForURL(self->m_settingsURL)) {
                    document = parseDocument(*cached);
                }
            }
            if (!document) {
                base::Log::warning(kAppSettingsLoaderLog, "content list from " + where +
                                                     " not modified, but no usable cached copy");
            }
        } else if (response.status == 200) {
            document = parseDocument(response.body);
            if (!document) {
                base::Log::warning(kAppSettingsLoaderLog, "content list from " + where +
                                                     " is not a JSON object (" +
                                                     std::to_string(response.body.size()) +
                                                     " bytes); not cached");
            } else if (self) {
                std::optional<base::Date> modified;
                if (const auto header = response.header("last-modified")) {
                    modified = base::parseHttpDate(*header);
                }
                // Without a parseable Last-Modified header, modified stays empty and the file
                // keeps its write time as its date.
                self->m_cache.addResourceDataForURL(self->m_settingsURL, response.body, modified,
                                                    response.header("etag").value_or(""));
            }
        } else {
            base::Log::warning(kAppSettingsLoaderLog, "content list from " + where + ": HTTP " +
                                                 std::to_string(response.status));
        }
        block(std::move(document), std::nullopt, std::move(response));
    });
}
