#pragma once

// Analytics sinks for tests: every call is kept, in order, with the name of the service that
// received it. Several sinks can share one recorder, so that a test sees the order in which an
// event reached different services.

#include "analytics/AnalyticsService.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace analytics {

/// One call received by a recording sink.
struct AnalyticsCall {
    enum class Kind { Event, SessionStart, Activation };

    std::string service;
    Kind kind = Kind::Event;
    /// The event name; for a session start, the API key (tests only ever see test keys).
    std::string name;
    AnalyticsService::Parameters parameters;

    friend bool operator==(const AnalyticsCall&, const AnalyticsCall&) = default;
};

/// Readable form for test failure messages: `flurry "Share" {"Destination": "Mail"}`.
std::ostream& operator<<(std::ostream& out, const AnalyticsCall& call);

/// The calls received by every sink that shares it, in arrival order. Thread-safe.
class AnalyticsCallRecorder {
public:
    void record(AnalyticsCall call);
    std::vector<AnalyticsCall> calls() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<AnalyticsCall> m_calls;
};

class RecordingAnalyticsService final : public AnalyticsService {
public:
    explicit RecordingAnalyticsService(std::string serviceName,
                                       std::shared_ptr<AnalyticsCallRecorder> recorder =
                                           std::make_shared<AnalyticsCallRecorder>());

    std::string_view serviceName() const override { return m_serviceName; }
    void startSession(std::string_view apiKey) override;
    void activateApp() override;
    void logEvent(std::string_view name, const Parameters& parameters) override;

    const std::shared_ptr<AnalyticsCallRecorder>& recorder() const { return m_recorder; }

private:
    const std::string m_serviceName;
    const std::shared_ptr<AnalyticsCallRecorder> m_recorder;
};

} // namespace analytics
