#pragma once

// Show, close and click reports of the in-app messages, sent to the service in batches
// (POST <services root>/stats, see PROTOCOL.md). Reports that the service did not take stay
// queued (at most kMaxQueued, the oldest dropped first) and are sent again after a delay that
// doubles from 30 s up to 10 minutes, and with the next report. Lives on the client's general
// queue: every member is called there.

#include "platform/base/DispatchQueue.h"
#include "promotion/messages/NQ3Config.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NQ3StatsReporter : public std::enable_shared_from_this<NQ3StatsReporter> {
public:
    static constexpr std::size_t kMaxQueued = 200;
    static constexpr double kFirstRetryDelay = 30.0;
    static constexpr double kLongestRetryDelay = 600.0;

    struct Report {
        std::string spot;
        std::string event; ///< "show", "close" or "click"
        double time = 0;   ///< seconds since 1970
        /// Increases with every report: what a batch took is known by number, not position.
        std::uint64_t sequence = 0;
    };

    static std::shared_ptr<NQ3StatsReporter> make(NQ3Config config, base::DispatchQueue queue);

    /// The install id sent with the reports (the session's profile).
    void setInstallId(std::string installId) { m_installId = std::move(installId); }
    /// Queues a report and sends the queue.
    void report(std::string spot, std::string event);
    /// Sends what is queued (nothing while a batch is on its way).
    void flush();

    std::size_t queuedCount() const { return m_queued.size(); }
    std::size_t sentCount() const { return m_sentCount; }

private:
    NQ3StatsReporter(NQ3Config config, base::DispatchQueue queue)
        : m_config(std::move(config)), m_queue(std::move(queue)) {}
    void scheduleRetry();

    NQ3Config m_config;
    base::DispatchQueue m_queue;
    std::string m_installId;
    std::vector<Report> m_queued;
    bool m_inFlight = false;
    /// The last report of the batch on its way.
    std::uint64_t m_inFlightThrough = 0;
    std::uint64_t m_nextSequence = 1;
    std::size_t m_sentCount = 0;
    double m_retryDelay = kFirstRetryDelay;
    bool m_retryPlanned = false;
    bool m_failureLogged = false;
};
