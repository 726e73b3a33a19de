#pragma once

// Carries the attribution client's session reports and events to the attribution endpoint
// named in services.json, one POST each, in the order they were made, so that nothing is lost
// while the network or the service is down or the application is quit.
//
// Every report is first kept in a queue file (rewritten atomically after each change) and only
// leaves it once the endpoint answered 2xx. The head of the queue is retried after a transport
// failure, a 5xx, a 408 or a 429, waiting 1, 2, 4 ... seconds (at most kMaxRetryDelay) on the
// current clock; another 4xx means the service will never take that report, so it is dropped
// with one log line instead of blocking the queue for good. When the queue is full the oldest
// report is dropped with one log line. A queue file left by an earlier run is read when the
// queue starts (a damaged one is ignored with one log line) and sent first.
//
// Body of each POST (JSON, "Content-Type: application/json"):
//
//     {"app_token":"...","environment":"production","kind":"event",
//      "created_at":1700000000,"parameters":{"token":"p8vdgz","adType":"banner"}}
//
// All work runs on the queue given at construction (a serial background queue in the
// application, the main queue in tests): the caller of enqueue() never waits for the disk or
// the network. enqueue() is safe from any thread.

#include "analytics/AnalyticsService.h"
#include "platform/base/DispatchQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace analytics {

class AttributionUploadQueue : public std::enable_shared_from_this<AttributionUploadQueue> {
public:
    static constexpr std::size_t kDefaultCapacity = 500;
    static constexpr double kFirstRetryDelay = 1.0;
    static constexpr double kMaxRetryDelay = 600.0;
    /// A queue file larger than this is not read (it cannot come from this class).
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

    struct Options {
        /// https (plain http to loopback only where allowed); never empty.
        std::string endpoint;
        /// The queue file; its folder is made when missing.
        std::filesystem::path file;
        std::string appToken;
        std::string environment;
        std::size_t capacity = kDefaultCapacity;
        /// Where the reading, writing and sending run.
        base::DispatchQueue workQueue = base::DispatchQueue::main();
    };

    /// Starts the queue: reads the queue file on the work queue and sends what it holds.
    static std::shared_ptr<AttributionUploadQueue> start(Options options);

    /// Queues one report ("session" or "event" and its parameters). Any thread.
    void enqueue(const std::string& kind, const AnalyticsService::Parameters& parameters);

    /// The reports not yet accepted by the endpoint (a snapshot; waits for nothing).
    std::size_t pendingCount() const;
    /// The wait before the next attempt after a failure (0 while none failed).
    double retryDelay() const;

private:
    struct Report {
        /// Numbers this run's reports, so that an answer removes the report it was for even when
        /// a full queue dropped that one meanwhile.
        std::uint64_t id = 0;
        std::string kind;
        double createdAt = 0.0;
        AnalyticsService::Parameters parameters;
    };

    explicit AttributionUploadQueue(Options options);

    void load();
    void persist();
    void sendNext();
    void finishAttempt(std::uint64_t id, bool delivered, bool retry);
    /// Drops the oldest reports over the capacity (one log line each). m_mutex held.
    void dropOverCapacity(std::deque<Report>& reports) const;

    const Options m_options;
    mutable std::mutex m_mutex;
    std::deque<Report> m_reports;
    std::uint64_t m_nextId = 1;
    bool m_sending = false;
    double m_retryDelay = 0.0;
};

} // namespace analytics
