/*
 * Starts the app's third-party services at launch and relays later app-lifecycle calls to them.
 * configure runs on the main thread through a fixed sequence: reachability, crash reporting, an
 * optional injected activation, Flurry, Firebase, affiliate links, cross promotion, attribution
 * and its tracker, then the banner wall. After each stage it records a step name for
 * configureSteps. All mutable state sits in one ThirdPartyState behind one mutex, and the setters
 * must run before configure or the lifecycle calls that read their values.
 */
#include "analytics/TSNThirdParty.h"

#include "analytics/ACPCoordinator.h"
#include "analytics/ALAffiliateLink.h"
#include "analytics/ALAffiliateManager.h"
#include "analytics/Adjust.h"
#include "analytics/AdjustAnalyticsTracker.h"
#include "analytics/AnalyticsServices.h"
#include "analytics/AttributionUploadQueue.h"
#include "analytics/CrashReporter.h"
#include "analytics/JsonLinesAnalyticsService.h"
#include "analytics/NetworkReachability.h"
#include "analytics/UserNotifications.h"
#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/Device.h"
#include "platform/sys/LauncherBadge.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/TSNKiteGridManager.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

constexpr const char* kTSNThirdPartyLog = "third-party";
constexpr int kTSNThirdPartyAttributionLogLevel = 3;

// Every field is read and written only under mutex; callers copy values out first, so no callback
// or service call runs while the lock is held.
struct ThirdPartyState {
    std::mutex mutex;
    std::vector<std::string> steps;
    std::optional<analytics::ServicesConfiguration> configuration;
    std::function<void()> reachabilityActivation;
    std::string desktopId;
    std::shared_ptr<analytics::AttributionUploadQueue> attributionUploads;
    TSNThirdParty::ShareComponent share;
};

ThirdPartyState& thirdPartyState() {
    // Allocated on first use and never deleted, so the state stays valid even for calls made while
    // static objects are destroyed at exit.
    static auto* instance = new ThirdPartyState();
    return *instance;
}

// Appends a progress label; configure clears the list when it starts, so configureSteps shows only
// the latest run.
void step(std::string name) {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    shared.steps.push_back(std::move(name));
}

// An injected configuration takes priority; otherwise the file is loaded. The lock is released
// before load, so reading the file never blocks the other accessors.
analytics::ServicesConfiguration configuration() {
    auto& shared = thirdPartyState();
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.configuration) {
            return *shared.configuration;
        }
    }
    return analytics::ServicesConfiguration::load();
}

// Maps an empty configured value to std::nullopt, which is how the attribution tracker receives
// missing tokens.
std::optional<std::string> optionalValue(const analytics::ServicesConfiguration& config,
                                         std::string_view service, std::string_view key) {
    auto value = config.value(service, key);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

void startCrashReporting() {
    const auto folder = base::AppFolders::state();
    const auto& info = base::Bundle::main().info();
    analytics::CrashReporter::install(folder,
                                      info.shortVersion() + " (" + info.buildNumber() + ")");
    // Symbolising may start addr2line: never on the main thread. Not on the pool either: its
    // first job would make the main thread start a whole set of workers at launch.
    analytics::CrashReporter::takePendingReportInBackground(folder);
}

std::string startFlurrySession(const analytics::ServicesConfiguration& config) {
    // Any idiom other than Phone counts as a tablet and selects api_key_tablet.
    const bool tablet =
        kit::Device::current().userInterfaceIdiom() != kit::UserInterfaceIdiom::Phone;
    if (const auto flurry =
            analytics::AnalyticsServices::service(analytics::AnalyticsServiceId::Flurry)) {
        const auto key = config.value("flurry", tablet ? "api_key_tablet" : "api_key_phone");
        if (!key.empty()) {
            flurry->startSession(key);
        }
    }
    // If the service is not installed or its key is empty, no session starts, yet the label is the
    // same. So the label shows only which key was chosen.
    return std::string("flurry session ") + (tablet ? "tablet" : "phone") + " key";
}

/// "https://<host><path>" when both are configured, else empty (the service fetches nothing).
std::string serviceURL(const analytics::ServicesConfiguration& config, std::string_view service,
                       std::string_view hostKey, std::string_view pathKey) {
    // Returns empty unless both parts are set. No slash is inserted between them, so the path must
    // carry its own leading one.
    const auto host = config.value(service, hostKey);
    const auto path = config.value(service, pathKey);
    if (host.empty() || path.empty()) {
        return {};
    }
    return "https://" + host + path;
}

/// Host names separated by spaces or commas, in lower case.
std::set<std::string> hostList(const std::string& text) {
    std::set<std::string> hosts;
    std::string current;
    // A trailing space is appended so the loop flushes the last name. Repeated separators make
    // empty tokens, which are skipped, and the set drops duplicates. Example: "Ab,,ab cd" gives
    // {"ab", "cd"}.
    for (const char c : text + " ") {
        if (c == ' ' || c == ',') {
            if (!current.empty()) {
                hosts.insert(current);
            }
            current.clear();
        } else {
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return hosts;
}

void startAffiliateLinks(const analytics::ServicesConfiguration& config) {
    const auto storeHost = config.value("affiliate", "store_host");
    // An empty store host leaves both the link builder and the store view on whatever host they
    // already have.
    if (!storeHost.empty()) {
        ALAffiliateLink::setStoreHost(storeHost);
        kit::StoreProductViewController::setStoreHost(storeHost);
    }
    const auto* cobrand = base::Bundle::main().info().value("VXRAppCobrandToken");
    // A missing key and a non-string value both clear the cobrand token to std::nullopt.
    const auto* cobrandText = cobrand ? cobrand->asString() : nullptr;
    ALAffiliateLink::setCobrandToken(cobrandText ? std::optional<std::string>(*cobrandText)
                                                 : std::nullopt);
    auto& manager = ALAffiliateManager::sharedManager(
        serviceURL(config, "affiliate", "templates_host", "templates_path"));
    manager.setAffiliateToken(config.value("affiliate", "token"));
    const auto delegate = kit::Application::shared().delegate();
    // Without an application delegate, the manager is activated with no window.
    manager.activateForWindow(delegate ? delegate->window() : nullptr);
}

void startAttribution(const analytics::ServicesConfiguration& config,
                      const std::shared_ptr<ACPCoordinator>& coordinator) {
    auto& adjust = Adjust::shared();
    // A sink that is already installed is kept. Only when none exists are attribution events
    // written as JSON lines to the default event log.
    if (!adjust.hasSink()) {
        adjust.setSink(std::make_shared<analytics::JsonLinesAnalyticsService>(
            "attribution", analytics::JsonLinesAnalyticsService::defaultEventLogPath()));
    }
    ADJConfig adjustConfig;
    adjustConfig.appToken = config.value("attribution", "app_token");
    adjustConfig.environment = config.value("attribution", "environment");
    const auto endpoint = config.value("attribution", "endpoint");
    // The upload queue and its uploader exist only when an endpoint is configured; otherwise no
    // uploader is set here.
    if (!endpoint.empty()) {
        // The queue reads its file and sends on its own queue: the launch never waits for it.
        auto uploads = analytics::AttributionUploadQueue::start(
            {endpoint, base::AppFolders::state() / "attribution-queue.json", adjustConfig.appToken,
             adjustConfig.environment, analytics::AttributionUploadQueue::kDefaultCapacity,
             base::DispatchQueue::makeSerial("attribution-upload", base::QueueStart::Active,
                                             base::QueuePriority::Background)});
        // The closure holds its own shared pointer, so the queue lives as long as the uploader
        // does, even after resetForTesting drops the stored reference.
        adjust.setUploader([uploads](const std::string& name,
                                     const analytics::AnalyticsService::Parameters& parameters) {
            uploads->enqueue(name, parameters);
        });
        auto& shared = thirdPartyState();
        const std::lock_guard lock(shared.mutex);
        shared.attributionUploads = std::move(uploads);
    }
    // Log level and delegate are set after the upload setup and before appDidLaunch, which
    // receives the finished config.
    adjustConfig.logLevel = kTSNThirdPartyAttributionLogLevel;
    adjustConfig.delegate = coordinator;
    adjust.appDidLaunch(adjustConfig);
    step("attribution " + adjustConfig.environment + " " + std::to_string(adjustConfig.logLevel));
}

} // namespace

void TSNThirdParty::configure() {
    TSN_ASSERT_MAIN_THREAD();
    {
        auto& shared = thirdPartyState();
        const std::lock_guard lock(shared.mutex);
        // Cleared first, so the recorded steps describe this run only.
        shared.steps.clear();
    }
    // One configuration is read once and shared by every service below.
    const auto config = configuration();
    {
        auto& shared = thirdPartyState();
        const std::lock_guard lock(shared.mutex);
        // Kept for resetParseBadge, which sets the launcher badge only when this id is non-empty.
        shared.desktopId = config.value("launcher", "desktop_id");
    }
    // The stored track-ID value goes with the attribution service's first session report.
    VXRAdjustConfig::load();

    analytics::NetworkReachability::shared().startMonitoring();
    step("network reachability");

    startCrashReporting();
    step("crash reporting");

    std::function<void()> activation;
    {
        auto& shared = thirdPartyState();
        const std::lock_guard lock(shared.mutex);
        // Copied under the lock and run after it is released. The mutex is not recursive, so an
        // activation that called back into these setters would otherwise deadlock.
        activation = shared.reachabilityActivation;
    }
    if (activation) {
        activation();
    }
    step("reachability activate");

    step(startFlurrySession(config));

    // Its key from services.json: an empty key switched the sink off for the whole process,
    // and every Firebase event after the launch was lost.
    if (const auto firebase =
            analytics::AnalyticsServices::service(analytics::AnalyticsServiceId::Firebase)) {
        firebase->startSession(config.value("firebase", "api_key"));
    }
    step("firebase");

    startAffiliateLinks(config);
    step("affiliate links");

    // The same coordinator is set up here and then passed to startAttribution as the attribution
    // delegate.
    const auto coordinator = ACPCoordinator::sharedInstance();
    const auto settingsURL =
        serviceURL(config, "cross_promotion", "settings_host", "settings_path");
    // Tracker hosts are set before setupWithSettingsURL. An empty settings URL is passed on as it
    // is and recorded as "none".
    coordinator->setTrackerHosts(hostList(config.value("cross_promotion", "tracker_hosts")));
    coordinator->setupWithSettingsURL(settingsURL);
    step(std::string("cross promotion ") + (settingsURL.empty() ? "none" : "settings"));
    coordinator->setVerboseLoggingEnabled(false);
    step("cross promotion verbose off");

    startAttribution(config, coordinator);

    // Missing click or launch tokens arrive as std::nullopt, and the middle argument is always
    // absent.
    AdjustAnalyticsTracker::appDidLaunch(AdjustAnalyticsConfig::configWithClickEventToken(
        optionalValue(config, "attribution", "click_event_token"), std::nullopt,
        optionalValue(config, "attribution", "launch_event_token")));
    step("attribution tracker");

    // The wall takes its keys from the settings read above, not from the file again.
    KGConfig::instance().offerServiceKeys(KGServiceKeys::fromServicesConfiguration(config));
    // Called only to create the wall manager now, after its keys have been offered.
    static_cast<void>(TSNKiteGridManager::instance());
    step("banner wall");
}

// Returns a copy, so the caller's list does not change when a later configure appends.
std::vector<std::string> TSNThirdParty::configureSteps() {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    return shared.steps;
}

void TSNThirdParty::setShareComponent(ShareComponent component) {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    shared.share = std::move(component);
}

namespace {

TSNThirdParty::ShareComponent thirdPartyShare() {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    return shared.share;
}

} // namespace

bool TSNThirdParty::applicationDidFinishLaunchingWithOptions(kit::Application& application,
                                                             const kit::LaunchOptions& options) {
    static_cast<void>(application);
    // The share component used to hear nothing of the launch (its URL handling stayed off).
    const auto share = thirdPartyShare();
    // Without a launch handler, the component counts as succeeding.
    const bool result =
        share.applicationDidFinishLaunching ? share.applicationDidFinishLaunching() : true;
    // A launch carrying a URL always returns false, whatever the handler said. For example,
    // handler true plus a URL gives false.
    return result && !options.url.has_value();
}

bool TSNThirdParty::applicationOpenURL(kit::Application& application, const std::string& url,
                                       const std::string& sourceApplication,
                                       const std::string& annotation) {
    static_cast<void>(application);
    static_cast<void>(annotation);
    const auto share = thirdPartyShare();
    // Without a handler, the URL is reported as not handled; the annotation is ignored.
    return share.applicationOpenURL ? share.applicationOpenURL(url, sourceApplication) : false;
}

void TSNThirdParty::applicationDidBecomeActive(kit::Application& application) {
    static_cast<void>(application);
    // Badges are cleared before the app-events service hears that the app is active, and it hears
    // that only when its sink is installed.
    resetParseBadge();
    if (const auto events = analytics::AnalyticsServices::service(
            analytics::AnalyticsServiceId::FacebookAppEvents)) {
        events->activateApp();
    }
}

void TSNThirdParty::applicationWillEnterForeground(kit::Application& application) {
    static_cast<void>(application);
    TSNKiteGridManager::instance().foreground();
    AdjustAnalyticsTracker::appWillEnterForeground();
}

void TSNThirdParty::resetParseBadge() {
    // The icon badge is always cleared. The launcher badge needs the desktop id stored by
    // configure, so before configure only the icon badge is reset.
    analytics::UserNotifications::shared().setApplicationIconBadgeNumber(0);
    std::string desktopId;
    {
        auto& shared = thirdPartyState();
        const std::lock_guard lock(shared.mutex);
        desktopId = shared.desktopId;
    }
    if (!desktopId.empty()) {
        sys::LauncherBadge::setCount(desktopId, 0);
    }
}

void TSNThirdParty::setServicesConfiguration(
    std::optional<analytics::ServicesConfiguration> config) {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    // std::nullopt makes the next configure load the file again.
    shared.configuration = std::move(config);
}

void TSNThirdParty::setReachabilityActivation(std::function<void()> activation) {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    shared.reachabilityActivation = std::move(activation);
}

void TSNThirdParty::resetForTesting() {
    auto& shared = thirdPartyState();
    const std::lock_guard lock(shared.mutex);
    shared.steps.clear();
    shared.configuration.reset();
    shared.reachabilityActivation = nullptr;
    shared.desktopId.clear();
    shared.attributionUploads.reset();
    shared.share = {};
    // The test resets of Adjust and the tracker run under this same lock, after the shared fields
    // are cleared.
    Adjust::shared().resetForTesting();
    AdjustAnalyticsTracker::resetForTesting();
}
