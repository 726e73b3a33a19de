/*
 * Implements the process-wide attribution client. appDidLaunch starts it once and sends one
 * "session" report holding the environment and each stored session parameter. trackEvent flattens
 * an event into one parameter map and sends it as "event". The started flag, config, session
 * parameters, sink and uploader are all guarded by one mutex. send, reportAttribution and
 * appDidLaunch copy what they need under that lock and make their outside calls after releasing
 * it, so a sink, uploader or delegate can call back into the client.
 */
#include "analytics/Adjust.h"

#include "analytics/AdjustAnalyticsTracker.h"
#include "platform/base/Log.h"

namespace {

constexpr const char* kAdjustLog = "attribution";

} // namespace

Adjust& Adjust::shared() {
    // The singleton is deliberately never deleted, so calls made during static destruction still
    // find a live object.
    static auto* instance = new Adjust();
    return *instance;
}

void Adjust::appDidLaunch(const ADJConfig& config) {
    analytics::AnalyticsService::Parameters session;
    {
        const std::lock_guard lock(m_mutex);
        // A second launch returns before touching the config, so the first config and delegate
        // stay in force.
        if (m_started) {
            return;
        }
        m_started = true;
        m_config = config;
        session["environment"] = config.environment;
        for (const auto& [key, value] : m_sessionParameters) {
            // For example, the track-ID parameter "ldtrackid" is sent as "session.ldtrackid".
            session["session." + key] = value;
        }
    }
    // The app token identifies the install's application to the service, not the user; it is
    // still kept out of the log like every configured value.
    send("session", session);
}

bool Adjust::isStarted() const {
    const std::lock_guard lock(m_mutex);
    return m_started;
}

void Adjust::trackEvent(const ADJEvent& event) {
    // The token check comes before the started check, so an empty-token event is reported as such
    // even before the start.
    if (event.token.empty()) {
        base::Log::warning(kAdjustLog, "an event without a token is not sent");
        return;
    }
    if (!isStarted()) {
        base::Log::warning(kAdjustLog, "an event before the start is not sent");
        return;
    }
    analytics::AnalyticsService::Parameters parameters;
    // Callback parameters are copied first, so the fixed keys below overwrite a callback parameter
    // with the same name. Because Parameters is a std::map, the later of two duplicate callback
    // keys wins.
    for (const auto& [key, value] : event.callbackParameters) {
        parameters[key] = value;
    }
    parameters["token"] = event.token;
    if (event.revenue) {
        // numberText keeps revenue in fixed notation, so 4.99 is sent as "4.99".
        parameters["revenue"] = AdjustAnalyticsTracker::numberText(*event.revenue);
        parameters["currency"] = event.currency;
    }
    if (!event.transactionId.empty()) {
        parameters["transaction_id"] = event.transactionId;
    }
    send("event", parameters);
}

// An existing key keeps its position and gets the new value; only a new key is appended.
void Adjust::addSessionCallbackParameter(const std::string& key, const std::string& value) {
    const std::lock_guard lock(m_mutex);
    for (auto& entry : m_sessionParameters) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_sessionParameters.emplace_back(key, value);
}

void Adjust::reportAttribution(const ADJAttribution& attribution) {
    std::shared_ptr<AdjustDelegate> delegate;
    {
        const std::lock_guard lock(m_mutex);
        // An expired or unset delegate yields null, and the attribution is then dropped silently.
        delegate = m_config.delegate.lock();
    }
    if (delegate) {
        delegate->adjustAttributionChanged(attribution);
    }
}

void Adjust::setSink(std::shared_ptr<analytics::AnalyticsService> sink) {
    const std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

bool Adjust::hasSink() const {
    const std::lock_guard lock(m_mutex);
    return m_sink != nullptr;
}

void Adjust::setUploader(Uploader uploader) {
    const std::lock_guard lock(m_mutex);
    m_uploader = std::move(uploader);
}

void Adjust::send(const std::string& name,
                  const analytics::AnalyticsService::Parameters& parameters) {
    std::shared_ptr<analytics::AnalyticsService> sink;
    Uploader uploader;
    {
        const std::lock_guard lock(m_mutex);
        sink = m_sink;
        uploader = m_uploader;
    }
    // The sink is called first and then the uploader. If neither is set, the line goes nowhere and
    // nothing is logged.
    if (sink) {
        sink->logEvent(name, parameters);
    }
    if (uploader) {
        uploader(name, parameters);
    }
}

void Adjust::resetForTesting() {
    const std::lock_guard lock(m_mutex);
    m_started = false;
    m_config = {};
    m_sessionParameters.clear();
    m_sink.reset();
    m_uploader = nullptr;
}
