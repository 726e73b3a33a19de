#pragma once

#include "platform/base/QueuePriority.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace base {

/// Whether a new serial queue accepts work right away or waits for `resume()`.
enum class QueueStart { Active, Suspended };

/// A queue of tasks, in the manner of Grand Central Dispatch. A cheap handle: copies refer to
/// the same queue, and a queue lives on while it has tasks even if every handle is gone.
///
/// - `main()`: tasks run on the main thread from the main `RunLoop`, in FIFO order.
/// - `global(priority)`: tasks run concurrently on the shared thread pool
///   (max(2, usable processors) workers per priority band); a free worker takes the highest
///   priority first. Low and Background tasks run on workers of a lower OS scheduling priority
///   (nice, batch policy) than the rest of the process, so that they never slow the main thread.
/// - `makeSerial(label)`: tasks run on the pool one at a time, in FIFO order.
///
/// An exception escaping a task is logged and never stops the queue or the pool.
///
/// Threading rule: the main thread never waits for a worker. `sync` onto a worker queue from the
/// main thread throws `std::logic_error` (use `async` and post the result back with
/// `DispatchQueue::main().async`). `sync` onto the main queue from a worker waits until the main
/// run loop has run the task; from the main thread it runs inline.
class DispatchQueue {
public:
    static DispatchQueue main();
    static DispatchQueue global(QueuePriority priority = QueuePriority::Default);
    static DispatchQueue makeSerial(std::string label, QueueStart start = QueueStart::Active,
                                    QueuePriority priority = QueuePriority::Default);

    /// Number of pool workers behind the global queues.
    static std::size_t workerCount();

    /// For tests, never for the application (whose main thread never waits for a worker): waits
    /// until no task of a global or serial queue is queued or running, at most `limitSeconds`;
    /// true when none is. Tasks handed to the main queue or not yet due are not waited for.
    static bool waitForIdleWorkers(double limitSeconds);

    /// Queues `task` and returns at once. Any thread.
    void async(std::function<void()> task) const;

    /// Queues `task` once `seconds` have passed on the current clock (never before). On the main
    /// queue it fires from the main run loop like a timer; on other queues it is queued when due.
    void after(double seconds, std::function<void()> task) const;

    /// Runs `task` on this queue and waits for it; returns its result and rethrows its
    /// exception. On a global queue the task runs on the calling thread (as GCD does). Throws
    /// `std::logic_error` when called from the main thread onto a worker queue, or from a task of
    /// a serial queue onto that same queue (both would deadlock).
    template <class F> std::invoke_result_t<F&> sync(F&& task) const {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            syncVoid([&task] { task(); });
        } else {
            std::optional<Result> result;
            syncVoid([&task, &result] { result.emplace(task()); });
            return std::move(*result);
        }
    }

    /// Suspends a serial queue: the task running now finishes, later ones wait for a balancing
    /// `resume()`. Calls nest. Ignored (with a log line) for the main and global queues.
    void suspend() const;
    void resume() const;
    bool isSuspended() const;

    const std::string& label() const;
    bool isMain() const;
    bool isSerial() const;

    /// True when the calling thread is running a task of this queue (for the main queue: on the
    /// main thread).
    bool isCurrent() const;

    friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) {
        return a.m_impl == b.m_impl;
    }

    struct Impl;

private:
    explicit DispatchQueue(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
    void syncVoid(const std::function<void()>& task) const;

    std::shared_ptr<Impl> m_impl;
};

/// Once-only initialisation that may be raced from several threads (dispatch_once). If the
/// function throws, the flag stays unset and the exception reaches the caller; the next call
/// tries again. Calling `callOnce` on the same flag from inside the function deadlocks.
class OnceFlag {
public:
    OnceFlag() = default;
    OnceFlag(const OnceFlag&) = delete;
    OnceFlag& operator=(const OnceFlag&) = delete;

    bool isDone() const { return m_done.load(std::memory_order_acquire); }

private:
    template <class F> friend void callOnce(OnceFlag& flag, F&& function);
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
};

template <class F> void callOnce(OnceFlag& flag, F&& function) {
    if (flag.m_done.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(flag.m_mutex);
    if (flag.m_done.load(std::memory_order_relaxed)) {
        return;
    }
    std::forward<F>(function)();
    flag.m_done.store(true, std::memory_order_release);
}

} // namespace base
