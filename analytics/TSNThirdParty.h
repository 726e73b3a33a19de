#pragma once

// Start of the outside services at launch and forwarding of application events to them.
//
// configure() starts the services in their fixed order and records each step (configureSteps):
//
//   "network reachability"   the process-wide reachability monitor
//   "crash reporting"        (no service yet)
//   "reachability activate"  the content downloader's reachability helper (not yet)
//   "analytics sessions"     Flurry's session with the tablet key on a pad and the phone key
//                            otherwise, then the Firebase configuration, for installed sinks
//   "push messaging"         the push-messaging configuration (stand-in, see UserNotifications)
//   "affiliate links"        the affiliate-link manager for the window (no service yet)
//   "cross promotion"        the cross-promotion coordinator (no service yet)
//   "attribution"            the attribution service and its launch report (no service yet)
//   "attribution tracker"    the attribution event tracker and its launch event (not yet)
//   "banner wall"            TSNKiteGridManager::instance()
//
// Keys come from the services configuration; none is ever logged. The share component does not
// exist yet: opened URLs are answered "not handled". Main thread.

#include "analytics/ServicesConfiguration.h"
#include "platform/kit/Application.h"
#include "platform/kit/ApplicationDelegate.h"

#include <optional>
#include <string>
#include <vector>

class TSNThirdParty {
public:
    TSNThirdParty() = delete;

    static void configure();
    /// The steps of the last configure(), in order.
    static std::vector<std::string> configureSteps();

    /// The share component's launch hook. Its answer is the launch result: false when the launch
    /// carries a URL (the application delegate opens that itself, so the platform must not hand
    /// it over a second time), true otherwise.
    static bool applicationDidFinishLaunchingWithOptions(kit::Application& application,
                                                         const kit::LaunchOptions& options);
    /// Whether the share component handled the URL (never, yet).
    static bool applicationOpenURL(kit::Application& application, const std::string& url,
                                   const std::string& sourceApplication,
                                   const std::string& annotation);
    /// Clears the icon badge, then reports the activation to the app-events service.
    static void applicationDidBecomeActive(kit::Application& application);
    /// Asks the banner wall to update its content, then sends the attribution launch event again.
    static void applicationWillEnterForeground(kit::Application& application);
    /// Clears the icon badge.
    static void resetParseBadge();

    /// The configuration configure() reads keys from; unset: ServicesConfiguration::load().
    static void setServicesConfiguration(std::optional<analytics::ServicesConfiguration> config);
    /// Forgets the recorded steps and the configuration.
    static void resetForTesting();
};
