#pragma once

// The analytics sink the application runs with: every event becomes one JSON line appended to
// the event log in the state folder,
//
//     {"service":"flurry","name":"Horizon Used","parameters":{},"time":1700000000.123}
//
// ("time" in seconds since 1970, UTC). Lines are appended with O_APPEND in one write each, so
// several sinks, and several processes, can share one log without losing or mixing lines.
//
// A service whose configuration names an endpoint would also post each line there. The
// platform has no HTTP client yet, so `deliver` only notes once, at debug level, that the
// endpoint is configured but not used; the log line is written either way. Neither the endpoint
// nor any key is ever logged or written.

#include "analytics/AnalyticsService.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace analytics {

class JsonLinesAnalyticsService final : public AnalyticsService {
public:
    using Path = std::filesystem::path;

    static constexpr std::string_view kEventLogFileName = "events.jsonl";
    /// The name of the line written by `activateApp`.
    static constexpr std::string_view kActivationEventName = "app_activated";

    /// `eventLog` is created (mode 0600) on the first line if needed; its folder must exist.
    /// An empty `endpoint` means the service has none.
    JsonLinesAnalyticsService(std::string serviceName, Path eventLog, std::string endpoint = {});

    /// The state folder's event log (the folder is created).
    static Path defaultEventLogPath();

    std::string_view serviceName() const override { return m_serviceName; }

    /// An empty key switches the sink off for the rest of the process (the service cannot run
    /// without one): later events are dropped without a line. Writes nothing to the log.
    void startSession(std::string_view apiKey) override;

    /// Appends a `kActivationEventName` line without parameters.
    void activateApp() override;

    void logEvent(std::string_view name, const Parameters& parameters) override;

    /// False once a session was started without a key.
    bool isActive() const { return m_active.load(); }

    const Path& eventLogPath() const { return m_eventLog; }

private:
    void append(std::string_view name, const Parameters& parameters);
    /// Where the line would be posted to the configured endpoint.
    void deliver(const std::string& line);

    const std::string m_serviceName;
    const Path m_eventLog;
    const std::string m_endpoint;
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_reportedWriteFailure{false};
    std::once_flag m_endpointNotice;
};

} // namespace analytics
