/*
 * Implements three kinds of queue behind a shared Impl. The main queue posts to the main run loop,
 * a global queue sends each task straight to the thread pool lane of its priority, and a serial
 * queue keeps a deque and at most one drain job on the pool; that job runs one task and then
 * resubmits itself. A thread-local pointer records which queue's task a thread is running, for
 * isCurrent and to refuse a sync that would deadlock. Delayed tasks get a due time from the
 * process clock and wait in the run loop or the shared delayed-job list before entering their
 * queue the usual way.
 */
#include "platform/base/DispatchQueue.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/base/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <stdexcept>

namespace base {

enum class QueueKind { Main, Global, Serial };

struct DispatchQueue::Impl : std::enable_shared_from_this<DispatchQueue::Impl> {
    Impl(std::string queueLabel, QueueKind queueKind, QueuePriority queuePriority)
        : label(std::move(queueLabel)), kind(queueKind), priority(queuePriority) {}

    const std::string label;
    const QueueKind kind;
    const QueuePriority priority;

    // Serial queues only.
    std::mutex mutex;
    // Pending tasks in submission order; because only one drain job exists at a time, they run one
    // after another in this order.
    std::deque<std::function<void()>> tasks;
    bool draining = false; // a drain job is queued on the pool or running
    // Nesting depth of suspend(); tasks run only at zero. A queue made suspended starts at 1 and
    // needs one resume.
    int suspendCount = 0;

    void asyncTask(std::function<void()> task);
    void drainOne();
    void submitDrainLocked();
};

namespace {

// Null on threads that are not running a queue task; it is only compared by address and never
// dereferenced.
thread_local const DispatchQueue::Impl* t_currentQueue = nullptr;

/// Marks the calling thread as running a task of `queue` for the scope.
class CurrentQueueScope {
public:
    // Saves the previous value so that nested scopes, such as a sync onto a global queue from
    // inside another queue's task, restore it on exit.
    explicit CurrentQueueScope(const DispatchQueue::Impl* queue)
        : m_previous(std::exchange(t_currentQueue, queue)) {}
    ~CurrentQueueScope() { t_currentQueue = m_previous; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const DispatchQueue::Impl* m_previous;
};

std::shared_ptr<DispatchQueue::Impl> makeGlobal(QueuePriority priority, const char* label) {
    return std::make_shared<DispatchQueue::Impl>(label, QueueKind::Global, priority);
}

} // namespace

// Callers hold the mutex. The job keeps the Impl alive through shared_from_this even if every
// DispatchQueue handle is gone.
void DispatchQueue::Impl::submitDrainLocked() {
    draining = true;
    detail::ThreadPool::shared().submit(detail::laneFor(priority),
                                        [self = shared_from_this()] { self->drainOne(); });
}

void DispatchQueue::Impl::asyncTask(std::function<void()> task) {
    switch (kind) {
    case QueueKind::Main:
        RunLoop::main().post(std::move(task));
        return;
    case QueueKind::Global:
        detail::ThreadPool::shared().submit(detail::laneFor(priority),
                                            [self = shared_from_this(), task = std::move(task)] {
                                                CurrentQueueScope current(self.get());
                                                detail::runLogged(self->label.c_str(), task);
                                            });
        return;
    case QueueKind::Serial: {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        // A queue that is already draining picks the new task up itself, and a suspended one waits
        // for resume.
        if (!draining && suspendCount == 0) {
            submitDrainLocked();
        }
        return;
    }
    }
}

// Runs one task, then hands the rest back to the pool so that a busy serial queue takes turns
// with other work of its lane.
void DispatchQueue::Impl::drainOne() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex);
        // A suspend made while a task ran takes effect here, between tasks, rather than
        // interrupting one.
        if (tasks.empty() || suspendCount > 0) {
            draining = false;
            return;
        }
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    {
        CurrentQueueScope current(this);
        detail::runLogged(label.c_str(), task);
        task = nullptr; // captures die while the queue still counts as busy
    }
    std::lock_guard lock(mutex);
    // With tasks left, the flag stays true and one new job is queued, keeping a single drainer.
    if (!tasks.empty() && suspendCount == 0) {
        submitDrainLocked();
    } else {
        draining = false;
    }
}

DispatchQueue DispatchQueue::main() {
    // The pointer is never deleted, so the queue stays usable while static objects are destroyed
    // at exit.
    static const std::shared_ptr<Impl>* impl = new std::shared_ptr<Impl>(
        std::make_shared<Impl>("main", QueueKind::Main, QueuePriority::High));
    return DispatchQueue(*impl);
}

DispatchQueue DispatchQueue::global(QueuePriority priority) {
    static const std::shared_ptr<Impl>* queues = new std::shared_ptr<Impl>[4] {
        makeGlobal(QueuePriority::High, "global.high"),
            makeGlobal(QueuePriority::Default, "global.default"),
            makeGlobal(QueuePriority::Low, "global.low"),
            makeGlobal(QueuePriority::Background, "global.background"),
    };
    // Each priority maps to one of the four shared queues through the same lane the pool uses.
    return DispatchQueue(queues[static_cast<std::size_t>(detail::laneFor(priority))]);
}

DispatchQueue DispatchQueue::makeSerial(std::string label, QueueStart start,
                                        QueuePriority priority) {
    auto impl = std::make_shared<Impl>(std::move(label), QueueKind::Serial, priority);
    impl->suspendCount = start == QueueStart::Suspended ? 1 : 0;
    return DispatchQueue(std::move(impl));
}

std::size_t DispatchQueue::workerCount() {
    return detail::ThreadPool::shared().workerCount();
}

bool DispatchQueue::waitForIdleWorkers(double limitSeconds) {
    // ifStarted does not create the pool; with no pool nothing can be busy, so the answer is true.
    auto* pool = detail::ThreadPool::ifStarted();
    return pool == nullptr || pool->waitUntilIdle(limitSeconds);
}

void DispatchQueue::async(std::function<void()> task) const {
    m_impl->asyncTask(std::move(task));
}

void DispatchQueue::after(double seconds, std::function<void()> task) const {
    // A negative delay counts as zero. The due time is read from the replaceable clock, so a
    // ManualClock can step it.
    const double due = Clock::currentTime() + std::max(seconds, 0.0);
    if (m_impl->kind == QueueKind::Main) {
        RunLoop::main().schedule(due, std::move(task));
        return;
    }
    // The task enters the queue only when it falls due, so on a serial queue its order against
    // other tasks is set by its due time, not by when after was called.
    detail::DelayedJobs::shared().schedule(due, [impl = m_impl, task = std::move(task)]() mutable {
        impl->asyncTask(std::move(task));
    });
}

void DispatchQueue::syncVoid(const std::function<void()>& task) const {
    switch (m_impl->kind) {
    case QueueKind::Main:
        // Runs inline on the main thread, since waiting there for the main queue could never
        // finish.
        if (isMainThread()) {
            task();
            return;
        }
        break;
    case QueueKind::Global:
        if (isMainThread()) {
            throw std::logic_error("the main thread must not wait for queue " + m_impl->label);
        }
        {
            // Global tasks are independent, so the caller runs the task itself, marked as being on
            // this queue for isCurrent.
            CurrentQueueScope current(m_impl.get());
            task();
        }
        return;
    case QueueKind::Serial:
        if (isMainThread()) {
            throw std::logic_error("the main thread must not wait for queue " + m_impl->label);
        }
        // A task of this queue that waited for a later task of the same queue would never see that
        // task run.
        if (t_currentQueue == m_impl.get()) {
            throw std::logic_error("sync onto queue " + m_impl->label +
                                   " from its own task would deadlock");
        }
        break;
    }
    // The task's outcome is handed over under a mutex, so that everything the task did (and the
    // release of its exception on the queue's side) happens before the caller goes on.
    struct Handoff {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;

        void complete(std::exception_ptr outcome) {
            std::lock_guard lock(mutex);
            if (!done) {
                error = std::move(outcome);
                done = true;
            }
            finished.notify_all();
        }
    };
    // Completes the hand-off if the task is destroyed without running (a discarded main queue).
    struct Guard {
        std::shared_ptr<Handoff> handoff = std::make_shared<Handoff>();
        Guard() = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            handoff->complete(std::make_exception_ptr(
                std::runtime_error("the task was discarded before it could run")));
        }
    };
    auto guard = std::make_shared<Guard>();
    const std::shared_ptr<Handoff> handoff = guard->handoff;
    // The task is captured by reference; the caller blocks below until the hand-off is done.
    m_impl->asyncTask([&task, guard] {
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        guard->handoff->complete(std::move(error));
    });
    // Drops the caller's share of the guard, so the posted task owns it alone and ~Guard reports a
    // discard if that task is destroyed without running. When the task has run, done is already
    // true and the guard's later complete changes nothing.
    guard = nullptr;
    std::exception_ptr error;
    {
        std::unique_lock lock(handoff->mutex);
        handoff->finished.wait(lock, [&] { return handoff->done; });
        error = std::exchange(handoff->error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void DispatchQueue::suspend() const {
    if (m_impl->kind != QueueKind::Serial) {
        Log::warning("dispatch",
                     "only serial queues can be suspended; " + m_impl->label + " keeps running");
        return;
    }
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->suspendCount;
}

void DispatchQueue::resume() const {
    if (m_impl->kind != QueueKind::Serial) {
        Log::warning("dispatch", "only serial queues can be resumed; ignored for " + m_impl->label);
        return;
    }
    std::lock_guard lock(m_impl->mutex);
    // An unmatched resume is logged and ignored, so the count never goes below zero.
    if (m_impl->suspendCount == 0) {
        Log::error("dispatch", "resume without a matching suspend on queue " + m_impl->label);
        return;
    }
    // Only the resume that brings the count to zero restarts draining, and only when work waits
    // and no job is queued.
    if (--m_impl->suspendCount == 0 && !m_impl->draining && !m_impl->tasks.empty()) {
        m_impl->submitDrainLocked();
    }
}

bool DispatchQueue::isSuspended() const {
    if (m_impl->kind != QueueKind::Serial) {
        return false;
    }
    std::lock_guard lock(m_impl->mutex);
    return m_impl->suspendCount > 0;
}

const std::string& DispatchQueue::label() const {
    return m_impl->label;
}

bool DispatchQueue::isMain() const {
    return m_impl->kind == QueueKind::Main;
}

bool DispatchQueue::isSerial() const {
    // The main queue counts as serial too; only global queues run tasks side by side.
    return m_impl->kind != QueueKind::Global;
}

bool DispatchQueue::isCurrent() const {
    // The main queue is judged by thread, not by the thread-local marker, so code run directly on
    // the main thread counts as current.
    if (m_impl->kind == QueueKind::Main) {
        return isMainThread();
    }
    return t_currentQueue == m_impl.get();
}

} // namespace base
