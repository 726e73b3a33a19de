#pragma once

// The application's adapter to the in-app messages client (NQ3Notecast): it configures and starts
// the client at launch and at every return to the foreground, names the moments at which a
// message may be offered (the spots), and keeps messages away from the user while they are
// switched off (a no-access alert is up) and while the banner wall is on screen.
//
// Configuration: the "messages" section of services.json, the two key pairs ("sdk_key_phone",
// "secret_key_phone", "sdk_key_pad", "secret_key_pad") and the service's "host"; the content root
// is https://<host>/ and the services root https://<host>/frontend (plain http only to a loopback
// host while the application allows it). An empty host leaves the client idle: start() then
// switches the manager on but asks nothing of the client (one log line).
//
// Every start offers "StartingAds" once the client's update arrives at ready, with "OnStart" as
// fall-back when that spot is not going to show. Main thread.

#include "promotion/messages/NQ3Config.h"
#include "promotion/messages/NQ3StateObserver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class NQ3Notecast;
class NQ3SpotActivationContext;

namespace analytics {
class ServicesConfiguration;
}

class TSNNotecastManager : public INQ3StateObserver {
public:
    /// The events that name spots: 0 "OnStart", 1 "AdsAfterHideMenu", 2 "AdsAfterSave",
    /// 3 "AdsAfterMenuBack", 4 "AdsAfterUpdateImage".
    static constexpr const char* kSpotNames[] = {"OnStart", "AdsAfterHideMenu", "AdsAfterSave",
                                                 "AdsAfterMenuBack", "AdsAfterUpdateImage"};
    static constexpr const char* kStartingAdsSpot = "StartingAds";

    /// The manager, made on first use.
    static TSNNotecastManager& instance();

    TSNNotecastManager(const TSNNotecastManager&) = delete;
    TSNNotecastManager& operator=(const TSNNotecastManager&) = delete;

    /// Records the running version in the version history (NQ3AppChronicles) off the main
    /// thread, whatever the client's state: at launch, before anything else, also while no
    /// messages service is configured (or the client never starts, updates later are told
    /// from new users only by the history).
    void recordVersionHistory();

    /// Switches the messages on and asks the client to update (see above). Again at every return
    /// to the foreground.
    void start();
    /// The same as start().
    void foreground() { start(); }
    /// While false no spot is requested; start() sets it true again.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }
    bool isEnabled() const { return m_enabled; }
    /// Whether start() ran in this process, and how often.
    bool isStarted() const { return m_startCount > 0; }
    std::uint64_t startCount() const { return m_startCount; }

    /// The spot name of `event`; "" for a number outside 0 to 4.
    static std::string nameForEvent(std::int64_t event);
    /// Offers the custom spot of `event` when the client is ready and the manager enabled.
    void showRateReviewEvent(std::int64_t event);
    /// Offers "StartingAds", then "OnStart" when that is not going to show.
    void showCrossPromo();
    /// Whether the client is ready (state 2).
    bool isClientReady() const;

    /// The rule every spot callback applies: a show goes ahead only while the banner wall is not
    /// visible.
    void applySpotRule(NQ3SpotActivationContext& context) const;

    /// The configuration start() hands the client; nullopt when the client stays idle.
    static std::optional<NQ3Config>
    configurationFrom(const analytics::ServicesConfiguration& services);

    // Tests.
    void setClientForTesting(NQ3Notecast* client) { m_client = client; }
    void setConfigurationForTesting(std::optional<NQ3Config> config);
    /// What recordVersionHistory runs instead (nullptr: the version history's check).
    void setVersionRecorderForTesting(std::function<void()> recorder) {
        m_versionRecorder = std::move(recorder);
    }
    void setWallVisibleForTesting(std::function<bool()> wallVisible) {
        m_wallVisible = std::move(wallVisible);
    }
    /// Back to the state of a new process (the client and configuration of the application).
    void resetForTesting();

private:
    TSNNotecastManager() = default;
    NQ3Notecast& client() const;
    const std::optional<NQ3Config>& configuration();
    std::shared_ptr<INQ3StateObserver> asObserver();

    bool m_enabled = false;
    std::uint64_t m_startCount = 0;
    bool m_configurationRead = false;
    bool m_idleLogged = false;
    std::optional<NQ3Config> m_configuration;
    NQ3Notecast* m_client = nullptr;
    std::function<bool()> m_wallVisible;
    std::function<void()> m_versionRecorder;
};
