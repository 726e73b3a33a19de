/*
 * Decides whether and how the in-app messages client runs, and gates each message it would show.
 * configurationFrom turns the "messages" services section into a client configuration, or nullopt
 * when the host or keys are unusable, and configuration() reads that once per process. start()
 * registers the manager as a state observer and an auto-spot callback, then asks the client to
 * update. The finished-update block leads to showCrossPromo and, failing that, to the "OnStart"
 * custom spot. Each spot passes through applySpotRule, which refuses a show while the banner wall
 * is visible. Test hooks replace the client, the configuration, the wall check and the version
 * recorder.
 */
#include "promotion/messages/TSNNotecastManager.h"

#include "analytics/ServicesConfiguration.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/net/Url.h"
#include "promotion/messages/NQ3AppChronicles.h"
#include "promotion/messages/NQ3Notecast.h"
#include "promotion/messages/NQ3SpotActivationContext.h"
#include "promotion/wall/TSNKiteGridManager.h"

#include <iterator>

namespace {

constexpr const char* kTSNNotecastManagerLog = "promotion.messages";
constexpr const char* kTSNNotecastSection = "messages";

// Accepts a letters, digits, dots and dashes name of at most 253 characters, optionally with one
// port of 1 to 65535: "msg.example:8080" passes, "msg.example:0" and "msg.example:99999" fail, and
// a bracketed IPv6 literal fails on '['.
bool isTSNNotecastHost(const std::string& host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    // A name, optionally followed by one port: "msg.example:23:3" used to pass here and fail
    // every request later.
    const auto colon = host.find(':');
    const std::string name = host.substr(0, colon);
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    if (colon == std::string::npos) {
        return true;
    }
    // Everything after the first colon, so "a:23:3" yields "23:3", which the digit test below
    // refuses.
    const std::string port = host.substr(colon + 1);
    // Five digits at most keeps std::stoi far from int overflow; the range test then rejects 0 and
    // 65536 to 99999.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int number = std::stoi(port);
    return number >= 1 && number <= 65535;
}

} // namespace

TSNNotecastManager& TSNNotecastManager::instance() {
    // Never destroyed, so the raw this captured by callbacks and the non-owning observer stay
    // valid for the process.
    static TSNNotecastManager* manager = new TSNNotecastManager();
    return *manager;
}

std::optional<NQ3Config>
TSNNotecastManager::configurationFrom(const analytics::ServicesConfiguration& services) {
    const std::string host = services.value(kTSNNotecastSection, "host");
    // An absent host is the ordinary idle case and logs nothing; a malformed host or missing keys
    // log a warning.
    if (host.empty()) {
        return std::nullopt;
    }
    if (!isTSNNotecastHost(host)) {
        base::Log::warning(kTSNNotecastManagerLog, "the messages host is not a host name");
        return std::nullopt;
    }
    auto config =
        NQ3Config::configWithPhoneSDKKey(services.value(kTSNNotecastSection, "sdk_key_phone"),
                                         services.value(kTSNNotecastSection, "secret_key_phone"),
                                         services.value(kTSNNotecastSection, "sdk_key_pad"),
                                         services.value(kTSNNotecastSection, "secret_key_pad"));
    // Both the key and the secret the configuration reports must be non-empty, otherwise no update
    // is attempted.
    if (config.sdkKey().empty() || config.secretKey().empty()) {
        base::Log::warning(kTSNNotecastManagerLog, "the messages keys are not configured");
        return std::nullopt;
    }
    // https only; plain http reaches a loopback test service while the application allows it.
    const std::string hostName = host.substr(0, host.find(':'));
    const bool loopback = net::Url::isLoopbackHost(hostName);
    if (loopback && !net::Url::isLoopbackHttpAllowed()) {
        // A loopback service speaks plain http: without the option the client tried https and
        // logged "SSL connect error" at every update. The cause, once, and the client idle.
        net::Url::logRefusalOnce("http://" + host + "/");
        return std::nullopt;
    }
    const bool plain = loopback;
    const std::string root = std::string(plain ? "http://" : "https://") + host;
    config.setBaseContentURL(root + "/");
    config.setBaseServicesURL(root + "/frontend");
    return config;
}

const std::optional<NQ3Config>& TSNNotecastManager::configuration() {
    // The flag is set before loading, so a nullopt result is cached too and the file is not read
    // again until resetForTesting.
    if (!m_configurationRead) {
        m_configurationRead = true;
        m_configuration = configurationFrom(analytics::ServicesConfiguration::load());
    }
    return m_configuration;
}

void TSNNotecastManager::setConfigurationForTesting(std::optional<NQ3Config> config) {
    m_configurationRead = true;
    m_configuration = std::move(config);
}

NQ3Notecast& TSNNotecastManager::client() const {
    return m_client ? *m_client : NQ3Notecast::instance();
}

std::shared_ptr<INQ3StateObserver> TSNNotecastManager::asObserver() {
    // The manager lives as long as the process: the client holds it without owning it.
    return std::shared_ptr<INQ3StateObserver>(std::shared_ptr<INQ3StateObserver>(), this);
}

void TSNNotecastManager::recordVersionHistory() {
    TSN_ASSERT_MAIN_THREAD();
    // A test recorder runs synchronously on the main thread instead of the background check.
    if (m_versionRecorder) {
        m_versionRecorder();
        return;
    }
    // The keyring may be slow to answer: never on the main thread.
    base::DispatchQueue::global(base::QueuePriority::Background).async([] {
        NQ3AppChronicles::checkVersion();
    });
}

void TSNNotecastManager::start() {
    TSN_ASSERT_MAIN_THREAD();
    m_enabled = true;
    ++m_startCount;
    // Installed once; m_enabled is read when the update finishes, so setEnabled(false) between
    // start() and that moment suppresses the cross promotion.
    if (!nq3DidFinishUpdateBlock) {
        nq3DidFinishUpdateBlock = [this] {
            if (m_enabled) {
                showCrossPromo();
            }
        };
    }
    const auto& config = configuration();
    if (!config) {
        // The idle line is logged at most once per process, however many foreground returns call
        // start().
        if (!m_idleLogged) {
            m_idleLogged = true;
            base::Log::info(kTSNNotecastManagerLog,
                            "in-app messages stay idle: no usable messages service in services.json");
        }
        return;
    }
    // Observer and auto-spot callback are handed over before the update is requested.
    client().registerStateObserver(asObserver());
    // The spot a successful update shows by itself obeys the rules of every other spot.
    client().setAutoSpotCallback([this](NQ3SpotActivationContext& context) {
        if (!m_enabled) {
            context.shouldShow = false;
        }
        applySpotRule(context);
    });
    client().updateDataWithConfig(*config);
}

std::string TSNNotecastManager::nameForEvent(std::int64_t event) {
    // Bounds check against the table size: 3 gives "AdsAfterMenuBack", while -1 or 5 give "".
    if (event < 0 || event >= static_cast<std::int64_t>(std::size(kSpotNames))) {
        return "";
    }
    return kSpotNames[static_cast<std::size_t>(event)];
}

bool TSNNotecastManager::isClientReady() const {
    // Reads the cached m_configuration rather than configuration(), so before start() has read it
    // this is false without touching NQ3Notecast::instance().
    if (!m_configuration && !m_client) {
        return false;
    }
    return client().state() == NQ3Notecast::Ready;
}

void TSNNotecastManager::applySpotRule(NQ3SpotActivationContext& context) const {
    // The rule only ever turns a show off; a context already refused stays refused.
    if (!context.shouldShow) {
        return;
    }
    const bool wallVisible =
        m_wallVisible ? m_wallVisible()
                      : TSNKiteGridManager::exists() && TSNKiteGridManager::instance().isVisible();
    context.shouldShow = !wallVisible;
}

void TSNNotecastManager::showRateReviewEvent(std::int64_t event) {
    TSN_ASSERT_MAIN_THREAD();
    if (!isClientReady() || !m_enabled) {
        return;
    }
    client().activateCustomSpotWithName(
        nameForEvent(event), [this](NQ3SpotActivationContext& context) { applySpotRule(context); });
}

void TSNNotecastManager::showCrossPromo() {
    TSN_ASSERT_MAIN_THREAD();
    if (!isClientReady() || !m_enabled) {
        return;
    }
    client().activateAdsSpotWithName(kStartingAdsSpot, [this](NQ3SpotActivationContext& context) {
        applySpotRule(context);
        // When "StartingAds" will not appear, the fallback goes through showRateReviewEvent(0),
        // that is "OnStart", which repeats the ready and enabled checks.
        if (!context.isGoingToShow) {
            showRateReviewEvent(0);
        }
    });
}

void TSNNotecastManager::resetForTesting() {
    // Only an injected client is detached; the application's client is left as it is.
    if (m_client) {
        m_client->removeStateObserver(asObserver());
        m_client->setAutoSpotCallback(nullptr);
    }
    m_enabled = false;
    m_startCount = 0;
    m_configurationRead = false;
    m_idleLogged = false;
    m_configuration.reset();
    m_client = nullptr;
    m_wallVisible = nullptr;
    m_versionRecorder = nullptr;
    nq3DidFinishUpdateBlock = nullptr;
}
