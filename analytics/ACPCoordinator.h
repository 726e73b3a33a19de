#pragma once

// The cross-promotion coordinator. A cross-promotion link is a store link whose "datatag"
// parameter holds, in Base64 JSON, the promoted application's attribution tracker URL
// ("adjust_url") and a click-event token ("adjust_click_event_token"). When the application
// opens such a link, the store link goes on unchanged; on the way the tracker URL is rewritten to
// carry this install's outgoing campaign and requested, and the click event is sent.
//
// Safe form of the tracker request: a plain GET through platform/net (no page is loaded, nothing
// runs), only https, only hosts on the allow-list (services.json "cross_promotion.tracker_hosts",
// space or comma separated), no cookies, at most kMaxTrackerRedirects redirects, each checked by
// the same rules and a store link ending the chain. A link that fails any check requests
// nothing and logs one line; the store link is opened all the same.
//
// The hook on kit::Application's URL opening is installed by setupWithSettingsURL, after the
// affiliate hook, so it runs first. The recognised campaign (from the attribution service, as
// its delegate) is kept under "AdjustCachedCampaignKey". Main thread, except
// adjustAttributionChanged (any thread).

#include "analytics/Adjust.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Application.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// One query parameter and its URL-encoded text.
class ACPQueryStringPair {
public:
    ACPQueryStringPair(std::string field, std::optional<std::string> value)
        : m_field(std::move(field)), m_value(std::move(value)) {}
    std::string URLEncodedStringValue() const;

private:
    std::string m_field;
    std::optional<std::string> m_value;
};

class ACPHelper {
public:
    ACPHelper() = delete;
    static std::optional<std::map<std::string, std::string>>
    parametersFromURL(const std::string& url);
    static bool isValidItunesURL(const std::string& url);
    /// Standard Base64 only: a line break or any other character outside the alphabet fails.
    static std::optional<std::string> dataFromBase64DecodedString(const std::string& text);
    /// The parameters (an object) as a query: keys sorted, objects below the top level as
    /// "name[key]", arrays as "name[]" for each element, null as the name alone; pairs joined
    /// with "&".
    static std::string queryStringFromParameters(const nlohmann::json& parameters);
};

class ACPCoordinator : public AdjustDelegate, public std::enable_shared_from_this<ACPCoordinator> {
public:
    static constexpr const char* kCampaignStoreKey = "AdjustCachedCampaignKey";
    static constexpr const char* kDidReceiveCampaignNotification =
        "ACPCoordinatorDidReceiveCampaignNotification";
    static constexpr const char* kCampaignKey = "campaignKey";
    static constexpr int kMaxTrackerRedirects = 3;
    static constexpr std::size_t kMaxTrackerBodyBytes = 64 * 1024;

    /// Loads the settings file: the JSON document, or nothing (already logged). The application
    /// installs one over its settings loader (conditional GET with a file cache).
    using SettingsLoad = std::function<void(
        const std::string& url, std::function<void(std::optional<nlohmann::json> document)> done)>;

    static std::shared_ptr<ACPCoordinator> sharedInstance();
    ~ACPCoordinator() override;

    /// Installs the URL-opening hook (once per process) and loads the settings (empty URL: none).
    void setupWithSettingsURL(const std::string& url);
    void setVerboseLoggingEnabled(bool enabled) { m_verbose = enabled; }
    bool verboseLoggingEnabled() const { return m_verbose; }
    /// The tracker hosts a request may go to (lower case).
    void setTrackerHosts(std::set<std::string> hosts);
    static void setSettingsLoad(SettingsLoad load);

    bool canHandleURL(const std::string& url) const;
    /// Requests the rewritten tracker URL and sends the click event; returns `url`.
    std::string handleAdjustURL(const std::string& url);

    void adjustAttributionChanged(const ADJAttribution& attribution) override;
    std::optional<std::string> recognizedCampaign() const;
    /// The settings' extra tracker parameters (an object), {"tracker_limit": "100000"} first.
    const nlohmann::json& additionalParameters() const { return m_additionalParameters; }
    static nlohmann::json defaultAdditionalParameters() { return {{"tracker_limit", "100000"}}; }

    static std::optional<std::string>
    cleanCampaignFromInputCampaign(const std::optional<std::string>& campaign);
    static std::string campaignWithURLCampaign(const std::string& urlCampaign,
                                               const std::optional<std::string>& recognized);
    /// The tracker URL with the outgoing campaign and the additional parameters; nothing when it
    /// does not make a valid URL.
    std::optional<std::string> updateAdjustURL(const std::string& trackerURL,
                                               const std::string& outgoingCampaign) const;
    /// Whether a tracker request may go to `url` (https, allow-listed host, not a store link).
    bool isAllowedTrackerURL(const std::string& url) const;

    /// Tracker requests in flight (tests wait for them).
    int requestsInFlight() const { return m_requestsInFlight; }
    /// Allows plain http to loopback hosts on the allow-list (tests' local servers).
    void setAllowsLoopbackForTesting(bool allows) { m_allowsLoopback = allows; }
    void resetForTesting();

private:
    ACPCoordinator();
    void startSession();
    void restoreAdjustCampaign();
    void performBackgroundRequestWithURL(const std::string& url, int redirects);
    void trackClickWithEventToken(const std::string& token, const std::string& outgoingCampaign);
    void log(const std::string& message) const;

    bool m_verbose = true;
    std::string m_settingsURL;
    nlohmann::json m_additionalParameters = defaultAdditionalParameters();
    std::set<std::string> m_trackerHosts;
    mutable std::mutex m_campaignMutex;
    std::optional<std::string> m_recognizedCampaign;
    int m_requestsInFlight = 0;
    bool m_allowsLoopback = false;
    base::NotificationCenter::ObserverToken m_foregroundToken = 0;
};
