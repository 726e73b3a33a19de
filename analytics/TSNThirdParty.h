#pragma once

// Start of the outside services at launch and forwarding of application events to them.
//
// configure() runs once, on the main thread, right after the delegate made its window, and
// starts the services in this order (configureSteps() records each step with the values it
// passed; keys are recorded by which one was used, never by their text):
//
//    1 "network reachability"        the process-wide reachability monitor
//    2 "crash reporting"             the fatal-signal handler (CrashReporter); a report left by
//                                    the last run is symbolised and logged off the main thread
//    3 "reachability activate"       the content downloader's reachability helper
//    4 "flurry session <tablet|phone> key"   the tablet key unless the idiom is the phone's
//    5 "firebase"                    Firebase's configuration (analytics and push messaging)
//    6 "affiliate links"             ALAffiliateManager for the window: the affiliate hooks
//    7 "cross promotion <url|none>"  ACPCoordinator with its settings file: the cross-promotion
//                                    hook, installed after the affiliate one so it runs first
//    8 "cross promotion verbose off"
//    9 "attribution production 3"    Adjust with the app token, its delegate the coordinator,
//                                    and its launch call
//   10 "attribution tracker"         AdjustAnalyticsTracker with the click and launch tokens:
//                                    the ad hooks and the launch event
//   11 "banner wall"                 TSNKiteGridManager::instance()
//
// Settings come from services.json ("attribution", "cross_promotion", "affiliate", "flurry",
// "launcher"); an empty endpoint means the service records its events in the JSON-lines
// analytics log and sends nothing. No step waits for the network. Main thread.

#include "analytics/ServicesConfiguration.h"
#include "platform/kit/Application.h"
#include "platform/kit/ApplicationDelegate.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TSNThirdParty {
public:
    TSNThirdParty() = delete;

    static void configure();
    /// The steps of the last configure(), in order, with their values.
    static std::vector<std::string> configureSteps();

    /// What the launch and opened URLs are forwarded to: the share component (VXRShareAPI),
    /// which sits above this layer and installs itself.
    struct ShareComponent {
        std::function<bool()> applicationDidFinishLaunching;
        std::function<bool(const std::string& url, const std::string& sourceApplication)>
            applicationOpenURL;
    };
    static void setShareComponent(ShareComponent component);

    /// Forwards the launch to the share component. The answer is the launch result: the share
    /// component's, and false when the launch carries a URL (the application delegate opens that
    /// itself, so the platform must not hand it over a second time).
    static bool applicationDidFinishLaunchingWithOptions(kit::Application& application,
                                                         const kit::LaunchOptions& options);
    /// Forwards the URL to the share component: whether it handled it (false without one).
    static bool applicationOpenURL(kit::Application& application, const std::string& url,
                                   const std::string& sourceApplication,
                                   const std::string& annotation);
    /// Clears the icon badge, then reports the activation to the app-events service.
    static void applicationDidBecomeActive(kit::Application& application);
    /// The banner wall's foreground, then the attribution launch event again.
    static void applicationWillEnterForeground(kit::Application& application);
    /// Sets the icon badge to 0 (also the desktop launcher's count).
    static void resetParseBadge();

    /// The configuration configure() reads from; unset: ServicesConfiguration::load().
    static void setServicesConfiguration(std::optional<analytics::ServicesConfiguration> config);
    /// What step 3 runs (the content downloader's reachability helper lives above this layer).
    static void setReachabilityActivation(std::function<void()> activation);
    /// Forgets the recorded steps, the configuration and the activation.
    static void resetForTesting();
};
