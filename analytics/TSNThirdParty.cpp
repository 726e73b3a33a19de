#include "analytics/TSNThirdParty.h"

#include "analytics/AnalyticsServices.h"
#include "analytics/NetworkReachability.h"
#include "analytics/UserNotifications.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Device.h"
#include "promotion/wall/TSNKiteGridManager.h"

#include <mutex>

namespace {

constexpr const char* kTSNThirdPartyLog = "third-party";

struct State {
    std::mutex mutex;
    std::vector<std::string> steps;
    std::optional<analytics::ServicesConfiguration> configuration;
};

State& state() {
    static State* instance = new State();
    return *instance;
}

void step(const char* name) {
    auto& shared = state();
    const std::lock_guard lock(shared.mutex);
    shared.steps.emplace_back(name);
}

analytics::ServicesConfiguration configuration() {
    auto& shared = state();
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.configuration) {
            return *shared.configuration;
        }
    }
    return analytics::ServicesConfiguration::load();
}

void startAnalyticsSessions(const analytics::ServicesConfiguration& config) {
    using analytics::AnalyticsServiceId;
    using analytics::AnalyticsServices;
    if (const auto flurry = AnalyticsServices::service(AnalyticsServiceId::Flurry)) {
        const bool pad =
            kit::Device::current().userInterfaceIdiom() == kit::UserInterfaceIdiom::Pad;
        const std::string key = config.value("flurry", pad ? "api_key_tablet" : "api_key_phone");
        if (!key.empty()) {
            flurry->startSession(key);
        }
    }
    if (const auto firebase = AnalyticsServices::service(AnalyticsServiceId::Firebase)) {
        firebase->startSession({});
    }
}

} // namespace

void TSNThirdParty::configure() {
    TSN_ASSERT_MAIN_THREAD();
    {
        auto& shared = state();
        const std::lock_guard lock(shared.mutex);
        shared.steps.clear();
    }
    const auto config = configuration();

    analytics::NetworkReachability::shared().startMonitoring();
    step("network reachability");
    step("crash reporting");
    step("reachability activate");
    startAnalyticsSessions(config);
    step("analytics sessions");
    step("push messaging");
    step("affiliate links");
    step("cross promotion");
    step("attribution");
    step("attribution tracker");
    static_cast<void>(TSNKiteGridManager::instance());
    step("banner wall");
    base::Log::info(kTSNThirdPartyLog, "outside services started (stand-ins)");
}

std::vector<std::string> TSNThirdParty::configureSteps() {
    auto& shared = state();
    const std::lock_guard lock(shared.mutex);
    return shared.steps;
}

bool TSNThirdParty::applicationDidFinishLaunchingWithOptions(kit::Application& application,
                                                             const kit::LaunchOptions& options) {
    static_cast<void>(application);
    return !options.url.has_value();
}

bool TSNThirdParty::applicationOpenURL(kit::Application& application, const std::string& url,
                                       const std::string& sourceApplication,
                                       const std::string& annotation) {
    static_cast<void>(application);
    static_cast<void>(url);
    static_cast<void>(sourceApplication);
    static_cast<void>(annotation);
    return false;
}

void TSNThirdParty::applicationDidBecomeActive(kit::Application& application) {
    static_cast<void>(application);
    resetParseBadge();
    if (const auto events = analytics::AnalyticsServices::service(
            analytics::AnalyticsServiceId::FacebookAppEvents)) {
        events->activateApp();
    }
}

void TSNThirdParty::applicationWillEnterForeground(kit::Application& application) {
    static_cast<void>(application);
    TSNKiteGridManager::instance().updateContent();
    // The attribution launch event: no attribution service yet.
}

void TSNThirdParty::resetParseBadge() {
    analytics::UserNotifications::shared().setApplicationIconBadgeNumber(0);
}

void TSNThirdParty::setServicesConfiguration(
    std::optional<analytics::ServicesConfiguration> config) {
    auto& shared = state();
    const std::lock_guard lock(shared.mutex);
    shared.configuration = std::move(config);
}

void TSNThirdParty::resetForTesting() {
    auto& shared = state();
    const std::lock_guard lock(shared.mutex);
    shared.steps.clear();
    shared.configuration.reset();
}
