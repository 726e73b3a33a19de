/*
 * Builds the content-list address from the services configuration and runs requests through a
 * loader made on first use, passing answers to weakly held listeners. make wraps the private
 * constructor. loadConfig numbers each request in m_lastStarted, and its callback compares that
 * number with m_lastDelivered to drop answers older than one already delivered.
 */
#include "content/TSNRemoteConfigService.h"

#include "analytics/ServicesConfiguration.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"

#include <algorithm>

namespace {
constexpr std::string_view kTSNRemoteConfigServiceLog = "content";
}

// Trailing slashes are stripped so the path joins with exactly one: an endpoint ending in "//"
// loses both, then gains "/api/lists?version=" and the build number.
std::string TSNRemoteConfigService::contentListURL(const analytics::ServicesConfiguration& services) {
    std::string endpoint = services.value("content", "endpoint");
    if (endpoint.empty()) {
        return {};
    }
    while (!endpoint.empty() && endpoint.back() == '/') {
        endpoint.pop_back();
    }
    return endpoint + "/api/lists?version=" + base::Bundle::main().info().buildNumber();
}

std::shared_ptr<TSNRemoteConfigService> TSNRemoteConfigService::make(std::string contentListURL) {
    return std::shared_ptr<TSNRemoteConfigService>(
        new TSNRemoteConfigService(std::move(contentListURL)));
}

TSNRemoteConfigService::TSNRemoteConfigService(std::string url) : m_url(std::move(url)) {}

// Removing first means a listener added twice is held once; null is ignored.
void TSNRemoteConfigService::addListener(
    const std::shared_ptr<TSNRemoteConfigServiceListener>& listener) {
    if (!listener) {
        return;
    }
    removeListener(listener);
    m_listeners.push_back(listener);
}

void TSNRemoteConfigService::removeListener(
    const std::shared_ptr<TSNRemoteConfigServiceListener>& listener) {
    // Expired entries are pruned on every call, not just the one being removed.
    std::erase_if(m_listeners, [&listener](const auto& weak) {
        const auto held = weak.lock();
        return !held || held == listener;
    });
}

// Strong references keep each listener alive while the callback walks the list, even if its owner
// lets go meanwhile.
std::vector<std::shared_ptr<TSNRemoteConfigServiceListener>>
TSNRemoteConfigService::liveListeners() {
    std::vector<std::shared_ptr<TSNRemoteConfigServiceListener>> live;
    for (const auto& weak : m_listeners) {
        if (auto listener = weak.lock()) {
            live.push_back(std::move(listener));
        }
    }
    return live;
}

std::shared_ptr<AppSettingsLoader> TSNRemoteConfigService::settingsLoader() {
    // With an empty URL this stays null on every call, which is what loadConfig reads as "no
    // service".
    if (!m_loader && !m_url.empty()) {
        m_loader = AppSettingsLoader::initWithSettingsURLString(m_url);
    }
    return m_loader;
}

void TSNRemoteConfigService::loadConfig() {
    TSN_ASSERT_MAIN_THREAD();
    const auto loader = settingsLoader();
    if (!loader) {
        // m_saidNoService limits the log line to the first call without a service.
        if (!m_saidNoService) {
            m_saidNoService = true;
            base::Log::info(kTSNRemoteConfigServiceLog,
                            "no content service configured: using the shipped catalogue");
        }
        return;
    }
    // Pre-increment makes the first request 1, so it passes the check against the initial
    // m_lastDelivered of 0.
    const std::uint64_t request = ++m_lastStarted;
    const double start = base::Clock::currentTime();
    const std::weak_ptr<TSNRemoteConfigService> weak = weak_from_this();
    // The callback holds the service weakly; an answer arriving after the service is gone is
    // dropped.
    loader->loadWithBlock([weak, request, start](std::optional<nlohmann::json> document,
                                                  std::optional<base::Error> error,
                                                  std::optional<net::HttpResponse>) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Requests 1 and 2 start; 2 answers first and sets m_lastDelivered to 2; when 1 answers, 1
        // < 2, so it is ignored. An equal number passes.
        if (request < self->m_lastDelivered) {
            base::Log::info(kTSNRemoteConfigServiceLog,
                            "an older content list answer arrived after a newer one; ignored");
            return;
        }
        self->m_lastDelivered = request;
        // Measured from this request's own start, not from the first request.
        const double responseTime = base::Clock::currentTime() - start;
        for (const auto& listener : self->liveListeners()) {
            // An error wins even when a document came with it.
            if (!document || error) {
                listener->noUpdates();
            } else {
                listener->updateWithData(*document, responseTime);
            }
        }
    });
}
