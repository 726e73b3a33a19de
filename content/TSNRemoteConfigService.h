#pragma once

// Fetches the remote content list and hands the parsed document (fresh, or the cached copy
// after a 304) with the response time in seconds to every listener, or noUpdates when the
// request failed or gave no document. Listeners are held weakly and called on the main thread.
//
// Each loadConfig starts its own request. When two overlap, the answer of the later request
// wins: an answer that arrives after the answer of a newer request is dropped (with a log line),
// so an old list can never replace a newer one.
//
// Without a configured endpoint (empty URL) no request is made and the application runs on
// its shipped catalogue; that is said once in the log.

#include "content/AppSettingsLoader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace analytics {
class ServicesConfiguration;
}

class TSNRemoteConfigServiceListener {
public:
    virtual ~TSNRemoteConfigServiceListener() = default;
    virtual void updateWithData(const nlohmann::json& document, double responseTime) = 0;
    virtual void noUpdates() = 0;
};

class TSNRemoteConfigService : public std::enable_shared_from_this<TSNRemoteConfigService> {
public:
    /// The content-list address for the endpoint of the "content" service in services.json:
    /// endpoint + "/api/lists?version=" + the build number; empty when no endpoint is set.
    static std::string contentListURL(const analytics::ServicesConfiguration& services);

    /// A service for that address (empty: no content service).
    static std::shared_ptr<TSNRemoteConfigService> make(std::string contentListURL);

    void addListener(const std::shared_ptr<TSNRemoteConfigServiceListener>& listener);
    void removeListener(const std::shared_ptr<TSNRemoteConfigServiceListener>& listener);

    /// Starts one request (see above). Main thread.
    void loadConfig();

    /// The loader, made on first use; nullptr without an endpoint.
    std::shared_ptr<AppSettingsLoader> settingsLoader();
    const std::string& contentListURL() const { return m_url; }
    std::uint64_t requestsStarted() const { return m_lastStarted; }

private:
    explicit TSNRemoteConfigService(std::string url);
    std::vector<std::shared_ptr<TSNRemoteConfigServiceListener>> liveListeners();

    std::string m_url;
    std::shared_ptr<AppSettingsLoader> m_loader;
    std::vector<std::weak_ptr<TSNRemoteConfigServiceListener>> m_listeners;
    std::uint64_t m_lastStarted = 0;
    std::uint64_t m_lastDelivered = 0;
    bool m_saidNoService = false;
};
