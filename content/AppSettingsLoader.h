#pragma once

// Loads one remote JSON document by a conditional GET ("If-Modified-Since" from the cached
// copy's date, "If-None-Match" from its entity tag) with its own file cache (AppSettingsCache,
// "AppSettingsCaches"). Only a body that parses as JSON is cached, so a broken answer is never
// replayed by later 304 answers.

#include "content/AppSettingsCache.h"

#include "platform/base/Expected.h"
#include "platform/net/HttpClient.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class AppSettingsLoader : public std::enable_shared_from_this<AppSettingsLoader> {
public:
    /// The largest document accepted.
    static constexpr std::size_t kMaxDocumentBytes = 4 * 1024 * 1024;
    static constexpr double kTimeoutSeconds = 30.0;

    /// The document (nullopt when none), the failure (nullopt when none) and the answer
    /// (nullopt when none came).
    using Result = std::function<void(std::optional<nlohmann::json> document,
                                      std::optional<base::Error> error,
                                      std::optional<net::HttpResponse> response)>;

    static std::shared_ptr<AppSettingsLoader> initWithSettingsURLString(const std::string& url);

    const std::string& settingsURL() const { return m_settingsURL; }
    const AppSettingsCache& cache() const { return m_cache; }
    /// Timeouts for tests.
    void setTimeoutsForTesting(double connect, double total);

    /// One conditional GET; `block` runs exactly once, on the main queue. Every outcome that
    /// gives no document writes one log line (address without its query).
    void loadWithBlock(Result block);

private:
    explicit AppSettingsLoader(std::string url);

    std::string m_settingsURL;
    AppSettingsCache m_cache;
    double m_connectTimeout = 10.0;
    double m_totalTimeout = kTimeoutSeconds;
};
