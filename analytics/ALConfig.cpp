/*
 * Holds the two affiliate URL templates and keeps them current. The constructor restores them from
 * the service defaults or, failing that, from a JSON file in the bundle. update fetches a newer
 * JSON document over HTTP. Every accepted document passes through updateWithJson, which takes the
 * non-empty string templates and writes both to the defaults, so a later launch restores them.
 * ALConfigFetcher builds the request from the file URL and the app key, and hands its completion
 * nullopt on each failure.
 */
#include "analytics/ALConfig.h"

#include "analytics/ALAffiliateLink.h"
#include "analytics/ServiceDefaults.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/net/Url.h"

namespace {

constexpr const char* kALConfigLog = "affiliate";

} // namespace

ALConfigFetcher::ALConfigFetcher(std::string appKey, std::string fileURL)
    : m_appKey(std::move(appKey)), m_fileURL(std::move(fileURL)) {}

std::string ALConfigFetcher::buildURLWithAppKey(const std::string& appKey) const {
    return appKey.empty() ? m_fileURL : m_fileURL + "?app_key=" + appKey;
}

void ALConfigFetcher::fetchWithCompletionBlock(Completion completion) {
    if (m_fileURL.empty()) {
        // Without a URL the completion still runs, later on the main queue and never inside this
        // call.
        base::DispatchQueue::main().async([completion] { completion(std::nullopt); });
        return;
    }
    net::HttpRequest request;
    request.url = buildURLWithAppKey(m_appKey);
    request.totalTimeout = m_timeout;
    // The connect timeout is capped at 10 seconds and never exceeds the total timeout.
    request.connectTimeout = std::min(m_timeout, 10.0);
    // The same byte cap limits the response body and the JSON parse below.
    request.maxBodyBytes = kMaxTemplateBytes;
    request.headers.emplace_back("Cache-Control", "no-cache");
    net::HttpClient::shared()->get(std::move(request), [completion](net::HttpResult result) {
        if (!result) {
            // A refused address is named once per host by the HTTP layer, not at every fetch.
            if (!net::Url::isRefusal(result.error())) {
                base::Log::warning(kALConfigLog,
                                   "templates not fetched: " + result.error().describe());
            }
            completion(std::nullopt);
            return;
        }
        // A non-success status is rejected even if its body is JSON.
        if (!result->isSuccess()) {
            // Mended: an error page is not a template document, JSON or not.
            base::Log::warning(kALConfigLog,
                               "templates not fetched: answer " + std::to_string(result->status));
            completion(std::nullopt);
            return;
        }
        auto json = base::Json::parse(result->body, kMaxTemplateBytes);
        if (!json) {
            base::Log::warning(kALConfigLog, "the template file is not JSON");
            completion(std::nullopt);
            return;
        }
        completion(std::move(*json));
    });
}

// The key goes into the template file's address only: without one configured, its digest (the
// crypto library's first start, milliseconds at launch) is not worked out.
ALConfig::ALConfig(std::string fileURL)
    : m_fetcher(std::make_shared<ALConfigFetcher>(fileURL.empty() ? std::string() : appKey(),
                                                  std::move(fileURL))) {
    // Restores before any fetch, so templates are usable from construction on.
    restoreConfig();
}

std::string ALConfig::appKey() const {
    // Worked out once per process; an empty bundle identifier gives an empty key, which
    // buildURLWithAppKey leaves out of the URL.
    static const std::string key = [] {
        const auto& identifier = base::Bundle::main().info().bundleIdentifier();
        return identifier.empty() ? std::string() : al_md5(identifier);
    }();
    return key;
}

void ALConfig::restoreConfig() {
    auto& defaults = analytics::serviceDefaults();
    const auto vexora = defaults.stringForKey(kVexoraStoreKey);
    const auto thirdparty = defaults.stringForKey(kThirdpartyStoreKey);
    // Both stored templates must be present and non-empty; otherwise both come from the bundled
    // file, even if one was stored.
    if (vexora && !vexora->empty() && thirdparty && !thirdparty->empty()) {
        m_vexora = vexora;
        m_thirdparty = thirdparty;
        return;
    }
    restoreFromEmbeddedJson();
}

void ALConfig::restoreFromEmbeddedJson() {
    const auto path = base::Bundle::main().resourcePath() / kResourceName;
    auto json = base::Json::parseFile(path, ALConfigFetcher::kMaxTemplateBytes);
    if (!json) {
        base::Log::warning(kALConfigLog, "no built-in templates: " + json.error().describe());
        return;
    }
    updateWithJson(*json);
}

void ALConfig::update() {
    // One fetch at a time; only the completion clears the flag.
    if (m_isUpdating) {
        return;
    }
    m_isUpdating = true;
    // The completion touches the raw this only while alive still locks, which ties its use to the
    // lifetime of m_alive.
    std::weak_ptr<bool> alive = m_alive;
    m_fetcher->fetchWithCompletionBlock([this, alive](std::optional<nlohmann::json> json) {
        if (!alive.lock()) {
            return;
        }
        // A failed fetch clears the flag and keeps the current templates.
        m_isUpdating = false;
        if (json) {
            updateWithJson(*json);
        }
    });
}

void ALConfig::updateWithJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        base::Log::warning(kALConfigLog,
                           "the template file is not a JSON object; kept the templates");
        return;
    }
    // A key that is missing, not a string or empty leaves its template unchanged, so a partial
    // document updates only what it names.
    const auto take = [&](const char* key, std::optional<std::string>& target) {
        const auto found = json.find(key);
        if (found != json.end() && found->is_string() &&
            !found->get_ref<const std::string&>().empty()) {
            target = found->get<std::string>();
        }
    };
    take("vexora_url_template", m_vexora);
    take("thirdparty_url_template", m_thirdparty);
    // Saves after every object document, even one that changed nothing.
    saveConfig();
}

void ALConfig::saveConfig() {
    auto& defaults = analytics::serviceDefaults();
    const auto store = [&](const char* key, const std::optional<std::string>& value) {
        // A template that was never set is removed from the defaults rather than stored as empty.
        if (value) {
            defaults.setString(*value, key);
        } else {
            defaults.removeObject(key);
        }
    };
    store(kVexoraStoreKey, m_vexora);
    store(kThirdpartyStoreKey, m_thirdparty);
    defaults.synchronize();
}
