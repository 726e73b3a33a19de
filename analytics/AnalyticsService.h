#pragma once

// The outside analytics services (Facebook app events, Flurry, Firebase analytics) as seen by
// the application: a named event with string parameters, plus the start-up calls their kits
// need. Each service sits behind this interface so that the application can run with real
// sinks (an event log in the state folder) and tests with recording ones.

#include <map>
#include <string>
#include <string_view>

namespace analytics {

/// The services the application reports to, each with one slot in `AnalyticsServices`.
enum class AnalyticsServiceId {
    /// The social network's app-events service (named events with string parameters,
    /// activation).
    FacebookAppEvents,
    /// The mobile analytics service (a session started with an API key, named events with or
    /// without string parameters).
    Flurry,
    /// Firebase's analytics service (named events without parameters).
    Firebase,
};

inline constexpr AnalyticsServiceId kAllAnalyticsServices[] = {
    AnalyticsServiceId::FacebookAppEvents, AnalyticsServiceId::Flurry,
    AnalyticsServiceId::Firebase};

/// The service's short name: "facebook", "flurry" or "firebase". It names the service in the
/// event log, in recordings and as its section of the services configuration.
std::string_view analyticsServiceName(AnalyticsServiceId id);

class AnalyticsService {
public:
    /// Parameter keys to values. An event without parameters has an empty map.
    using Parameters = std::map<std::string, std::string>;

    virtual ~AnalyticsService() = default;

    /// The service's short name (see `analyticsServiceName`).
    virtual std::string_view serviceName() const = 0;

    /// Starts the service's session. Flurry takes its API key; Firebase's configuration call
    /// passes an empty key. Implementations never log the key.
    virtual void startSession(std::string_view apiKey) = 0;

    /// Records that the application became active (the app-events activation call).
    virtual void activateApp() = 0;

    /// Records one named event. May be called from any thread.
    virtual void logEvent(std::string_view name, const Parameters& parameters) = 0;
};

} // namespace analytics
