#pragma once

// The attribution client (our own, for the attribution service the start-up configures): an
// event is a token with string callback parameters and an optional revenue and transaction id;
// session callback parameters accompany every later session report.
//
// Where it goes: every session report and event is one line of the JSON-lines analytics log
// (the sink installed with setSink, service "attribution"):
//
//     {"service":"attribution","name":"event","parameters":{"token":"p8vdgz","adType":"banner"}}
//
// Session callback parameters are sent as "session.<key>". Nothing is sent over the network by
// this class; an endpoint, where the configuration names one, is served by the upload queue the
// start-up attaches (setUploader). The delegate hears attribution changes. Thread-safe: events
// may come from any thread (the ad hooks run where the ad library calls them).

#include "analytics/AnalyticsService.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// An attribution as the service reports it.
struct ADJAttribution {
    std::string trackerName;
    std::optional<std::string> campaign;
};

class AdjustDelegate {
public:
    virtual ~AdjustDelegate() = default;
    virtual void adjustAttributionChanged(const ADJAttribution& attribution) {
        static_cast<void>(attribution);
    }
};

struct ADJConfig {
    std::string appToken;
    std::string environment;
    int logLevel = 0;
    std::weak_ptr<AdjustDelegate> delegate;
};

/// One attribution event.
struct ADJEvent {
    std::string token;
    std::optional<double> revenue;
    std::string currency;
    std::string transactionId;
    std::vector<std::pair<std::string, std::string>> callbackParameters;

    explicit ADJEvent(std::string eventToken) : token(std::move(eventToken)) {}
    void setRevenue(double amount, std::string currencyCode) {
        revenue = amount;
        currency = std::move(currencyCode);
    }
    void addCallbackParameter(std::string key, std::string value) {
        callbackParameters.emplace_back(std::move(key), std::move(value));
    }
};

class Adjust {
public:
    /// Receives each line's name and parameters before (or instead of) the log; the upload queue.
    using Uploader = std::function<void(const std::string& name,
                                        const analytics::AnalyticsService::Parameters& parameters)>;

    static Adjust& shared();

    /// Starts the service (once; a second call is ignored) and sends the first session report.
    void appDidLaunch(const ADJConfig& config);
    bool isStarted() const;
    /// Sends an event (dropped with one line while not started, or for an empty token).
    void trackEvent(const ADJEvent& event);
    /// Attaches `key` = `value` to every later session report (also before the start).
    void addSessionCallbackParameter(const std::string& key, const std::string& value);
    /// The service reported a new attribution: tells the delegate.
    void reportAttribution(const ADJAttribution& attribution);

    void setSink(std::shared_ptr<analytics::AnalyticsService> sink);
    bool hasSink() const;
    void setUploader(Uploader uploader);

    void resetForTesting();

private:
    Adjust() = default;
    void send(const std::string& name, const analytics::AnalyticsService::Parameters& parameters);

    mutable std::mutex m_mutex;
    bool m_started = false;
    ADJConfig m_config;
    std::vector<std::pair<std::string, std::string>> m_sessionParameters;
    std::shared_ptr<analytics::AnalyticsService> m_sink;
    Uploader m_uploader;
};
