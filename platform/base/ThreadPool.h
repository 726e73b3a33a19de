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
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace base::detail {

/// Lanes of the pool, highest first. A free worker always takes the oldest job of the highest
/// non-empty lane it serves.
///
/// The lanes are served by three sets of workers, so that background work never competes with
/// the main thread on equal terms: High and Default jobs run on workers of the process's own
/// scheduling priority; Low jobs on workers ten nice levels lower; Background jobs on workers at
/// the lowest nice level. Low and Background workers also use the batch policy (a waking worker
/// does not preempt the thread that is running) and, where the kernel lets a thread choose it,
/// a short time slice: on a busy core the main thread then waits for a fraction of a
/// millisecond when a worker gets its turn, not for a whole default slice of a few
/// milliseconds. A set starts on its first job.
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

/// How much a set of workers yields to the rest of the process.
struct PoolNiceness {
    /// Added to the process's nice value (the result is kept within the system's range).
    int niceIncrement = 0;
    /// Run under the batch scheduling policy.
    bool batch = false;
    /// The time slice asked for, in nanoseconds (0: the kernel's default).
    std::uint64_t sliceNanoseconds = 0;
};

/// The niceness of the workers that serve `lane`.
PoolNiceness nicenessFor(PoolLane lane);

/// The CPUs this process may run on (its affinity mask), at least 1.
std::size_t usableProcessorCount();

class ThreadPool {
public:
    using Job = std::function<void()>;

    /// The process-wide pool: max(2, usable processors) workers in each set, started on first
    /// use and never torn down (jobs may still be running while the process exits).
    static ThreadPool& shared();
    /// The process-wide pool if it was made, else null (never makes it).
    static ThreadPool* ifStarted();

    /// Workers in each set, i.e. how many jobs of one lane may run at once.
    std::size_t workerCount() const { return m_workersPerSet; }

    /// Queues a job; exceptions escaping it are logged and the worker carries on.
    void submit(PoolLane lane, Job job);

    /// Ends the pool's work for the end of the process: from now on no worker takes a job
    /// (queued and later jobs are kept, never run), and this waits up to `limitSeconds` for the
    /// jobs running now, own threads included, to end. Returns true when none runs any more.
    /// Once it returned, a worker can no longer be inside a static the exit is about to
    /// destroy. Idempotent; called on a worker, it does not wait for its own job.
    bool stopForExit(double limitSeconds);

    /// For tests: waits until no job is queued or running, own threads included (a job of the
    /// caller's own excepted), at most `limitSeconds`. Returns true when the pool is idle.
    bool waitUntilIdle(double limitSeconds);

    /// True on one of the pool's workers.
    static bool isWorkerThread();

    /// The lane of the job running on the calling worker; High off the pool. Work a job hands
    /// on to help itself (parallelFor) goes to this lane, so that it keeps the job's niceness.
    static PoolLane currentLane();

private:
    /// A worker's own wake-up call. Not a condition variable: glibc's signal can wait for the
    /// woken waiters to run, so the main thread queueing a job for niced workers on a busy
    /// machine stalled until they got a core (100 ms and more). Not one semaphore for the set
    /// either: its release wakes every waiter, so each job queued woke all idle workers of the
    /// set, which then fought for it (and for the cores the main thread needs).
    struct Sleeper {
        std::binary_semaphore wake{0};
    };

    struct WorkerSet {
        std::mutex mutex;
        std::deque<Job> lanes[4];
        /// Workers waiting for a job, the last to sleep on top (its cache is the warmest).
        std::vector<Sleeper*> idle;
        std::vector<std::thread> threads; // started on the first job, under `mutex`
    };

    explicit ThreadPool(std::size_t workersPerSet);
    WorkerSet& setFor(PoolLane lane);
    /// Counts a job (or own thread) as running; false once the pool is stopping for exit.
    bool beginRunning();
    void endRunning();
    void workerLoop(WorkerSet& set, PoolNiceness niceness, std::string name);
    /// The next job of the highest non-empty lane, taken off its queue; empty when none.
    static Job takeJobLocked(WorkerSet& set);
    bool isIdle(std::size_t callingJobs);

    std::size_t m_workersPerSet;
    std::array<WorkerSet, 3> m_sets;

    std::mutex m_runningMutex;
    std::condition_variable m_runningChanged;
    std::size_t m_running = 0; // jobs and own threads running, under m_runningMutex
    bool m_stopping = false;   // under m_runningMutex

    friend bool startOwnThread(const std::string&, PoolLane, std::function<void()>);
};

/// Starts a detached thread named `name` that takes the niceness of `lane`'s workers and runs
/// `job` (logged like a pool job). False when the system makes no thread.
bool startOwnThread(const std::string& name, PoolLane lane, std::function<void()> job);

/// Runs a job and logs an exception escaping it instead of letting it unwind further.
void runLogged(const char* where, const std::function<void()>& job);

/// Holds jobs that become due at a time of the current clock and hands each to its `submit`
/// function when due (from its own thread). Used by `after` on queues other than main.
class DelayedJobs {
public:
    static DelayedJobs& shared();
    /// The scheduler if it was made, else null (never makes it).
    static DelayedJobs* ifStarted();

    void schedule(double dueTime, std::function<void()> submit);

    /// Submits every job due on the current clock now, on the calling thread.
    void submitDue();

    /// The earliest due time still waiting, if any.
    std::optional<double> nextDueTime();

    /// For the end of the process: no job is handed on any more.
    void stopForExit();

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
    bool m_stopped = false;
    std::vector<Entry> m_entries; // kept as a heap, earliest first
    std::thread m_thread;
};

} // namespace base::detail
