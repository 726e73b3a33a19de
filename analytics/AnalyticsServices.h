#pragma once

// The process-wide registry of installed analytics sinks, one slot per service. The
// application installs its sinks at launch, before the first event; tests install recording
// sinks and remove them after (`ScopedRecordingAnalytics`). An event for a service with an
// empty slot is dropped without a log line: that is how an unconfigured service stays off.
// Every operation is thread-safe; events may come from any thread.

#include "analytics/AnalyticsService.h"

#include <array>
#include <filesystem>
#include <memory>

namespace analytics {

class ServicesConfiguration;

class AnalyticsServices {
public:
    AnalyticsServices() = delete;

    /// The sink installed for `id`, or nullptr when the service is off.
    static std::shared_ptr<AnalyticsService> service(AnalyticsServiceId id);

    /// Installs `service` for `id` (nullptr empties the slot) and returns the previous sink.
    static std::shared_ptr<AnalyticsService> install(AnalyticsServiceId id,
                                                     std::shared_ptr<AnalyticsService> service);

    /// Empties every slot.
    static void removeAll();

    /// Sends one event to `id`'s sink, if one is installed.
    static void logEvent(AnalyticsServiceId id, std::string_view name,
                         const AnalyticsService::Parameters& parameters = {});

    /// The configuration keys of a service, in its section of services.json: the service is on
    /// when at least one of `keys` is configured (unused entries are empty); `endpointKey`
    /// names the endpoint its events would be posted to.
    struct ServiceKeys {
        std::array<std::string_view, 2> keys;
        std::string_view endpointKey;
    };
    static ServiceKeys keysOf(AnalyticsServiceId id);
    /// Whether `configuration` switches `id` on.
    static bool isConfigured(const ServicesConfiguration& configuration, AnalyticsServiceId id);

    /// Launch set-up: installs an event-log sink (JsonLinesAnalyticsService writing to
    /// `eventLog`) for each service that `configuration` switches on, and empties the slots of
    /// the others, with one info line per service that is off. Keys are not passed to the sinks:
    /// the start-up code reads them from the configuration when it starts each session.
    static void installConfigured(const ServicesConfiguration& configuration,
                                  const std::filesystem::path& eventLog);
};

} // namespace analytics
