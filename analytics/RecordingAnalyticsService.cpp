/*
 * Formats recorded calls for test messages, stores them in a mutex-guarded vector that several
 * recording sinks can share, and turns each sink call into one AnalyticsCall appended to that
 * vector.
 */
#include "analytics/RecordingAnalyticsService.h"

namespace analytics {

std::ostream& operator<<(std::ostream& out, const AnalyticsCall& call) {
    out << call.service << ' ';
    // An Event adds nothing between service and name, so a session start prints as `flurry session
    // start "key" {}` and an event as `flurry "Share" {...}`.
    switch (call.kind) {
    case AnalyticsCall::Kind::Event:
        break;
    case AnalyticsCall::Kind::SessionStart:
        out << "session start ";
        break;
    case AnalyticsCall::Kind::Activation:
        out << "activation ";
        break;
    }
    out << '"' << call.name << "\" {";
    // The separator starts empty so that ", " goes only between pairs, never before the first.
    const char* separator = "";
    for (const auto& [key, value] : call.parameters) {
        out << separator << '"' << key << "\": \"" << value << '"';
        separator = ", ";
    }
    return out << '}';
}

void AnalyticsCallRecorder::record(AnalyticsCall call) {
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<AnalyticsCall> AnalyticsCallRecorder::calls() const {
    const std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so a caller can read it while other threads keep
    // recording.
    return m_calls;
}

void AnalyticsCallRecorder::clear() {
    const std::lock_guard lock(m_mutex);
    m_calls.clear();
}

RecordingAnalyticsService::RecordingAnalyticsService(
    std::string serviceName, std::shared_ptr<AnalyticsCallRecorder> recorder)
    : m_serviceName(std::move(serviceName)), m_recorder(std::move(recorder)) {}

void RecordingAnalyticsService::startSession(std::string_view apiKey) {
    // The key is stored in the name field, and parameters stay empty.
    m_recorder->record({m_serviceName, AnalyticsCall::Kind::SessionStart, std::string(apiKey), {}});
}

void RecordingAnalyticsService::activateApp() {
    m_recorder->record({m_serviceName, AnalyticsCall::Kind::Activation, {}, {}});
}

void RecordingAnalyticsService::logEvent(std::string_view name, const Parameters& parameters) {
    m_recorder->record({m_serviceName, AnalyticsCall::Kind::Event, std::string(name), parameters});
}

} // namespace analytics
