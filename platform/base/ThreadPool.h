#pragma once

// The worker pool behind the global dispatch queues, serial queues, operation queues and
// parallelFor. Internal to platform/base: other code uses DispatchQueue, OperationQueue or
// parallelFor.

#include "platform/base/QueuePriority.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace base::detail {

/// Lanes of the pool, highest first. A free worker always takes the oldest job of the highest
/// non-empty lane.
enum class PoolLane { High = 0, Default = 1, Low = 2, Background = 3 };

inline PoolLane laneFor(QueuePriority priority) {
    switch (priority) {
    case QueuePriority::High:
        return PoolLane::High;
    case QueuePriority::Default:
        return PoolLane::Default;
    case QueuePriority::Low:
        return PoolLane::Low;
    case QueuePriority::Background:
        return PoolLane::Background;
    }
    return PoolLane::Default;
}

class ThreadPool {
public:
    using Job = std::function<void()>;

    /// The process-wide pool: max(2, hardware concurrency) workers, started on first use and
    /// never torn down (jobs may still be running while the process exits).
    static ThreadPool& shared();

    std::size_t workerCount() const { return m_threads.size(); }

    /// Queues a job; exceptions escaping it are logged and the worker carries on.
    void submit(PoolLane lane, Job job);

    /// True on one of the pool's workers.
    static bool isWorkerThread();

private:
    explicit ThreadPool(std::size_t workers);
    void workerLoop(std::size_t index);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::array<std::deque<Job>, 4> m_lanes;
    std::vector<std::thread> m_threads;
};

/// Runs a job and logs an exception escaping it instead of letting it unwind further.
void runLogged(const char* where, const std::function<void()>& job);

/// Holds jobs that become due at a time of the current clock and hands each to its `submit`
/// function when due (from its own thread). Used by `after` on queues other than main.
class DelayedJobs {
public:
    static DelayedJobs& shared();

    void schedule(double dueTime, std::function<void()> submit);

    /// Submits every job due on the current clock now, on the calling thread.
    void submitDue();

    /// The earliest due time still waiting, if any.
    std::optional<double> nextDueTime();

private:
    DelayedJobs();
    void loop();
    std::vector<std::function<void()>> takeDueLocked(double now);

    struct Entry {
        double due;
        std::uint64_t sequence;
        std::function<void()> submit;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_wakeCount = 0;
    std::uint64_t m_nextSequence = 0;
    std::vector<Entry> m_entries; // kept as a heap, earliest first
    std::thread m_thread;
};

} // namespace base::detail
