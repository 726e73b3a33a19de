/*
 * Implements the main thread's run loop: a FIFO of posted tasks and a set of timers, both guarded
 * by m_mutex. Any thread may post, schedule, cancel or stop. Each of these bumps m_wakeCount,
 * notifies m_wake and, off the main thread, calls the wake-up handler. The main thread drains work
 * with runPass and runUntilIdle, and run, runFor and runUntil wait between drains. Under a
 * ManualClock, runFor steps the clock to each next due time instead of sleeping.
 */
#include "platform/base/RunLoop.h"

#include "platform/base/Clock.h"
#include "platform/base/MainThread.h"
#include "platform/base/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace base {

RunLoop& RunLoop::main() {
    // Never destroyed: other threads may post to it while the process exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop::RunLoop() {
    // A clock change wakes any wait, so the wait restarts against the new clock's time.
    Clock::addChangeListener([this] { wake(); });
}

void RunLoop::wake() {
    {
        std::lock_guard lock(m_mutex);
        // A counter rather than a flag: each waiter compares it with the value it saw under the
        // lock, so a wake that lands between its check and its wait is not lost.
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

void RunLoop::setWakeUpHandler(Task handler) {
    Task previous; // destroyed after the lock is released: its captures may do anything
    std::unique_lock lock(m_wakeUpMutex);
    previous = std::exchange(m_wakeUpHandler, std::move(handler));
    lock.unlock();
}

void RunLoop::callWakeUpHandler() {
    // A post from the main thread needs no handler: that thread is not waiting, and the next pass
    // of runUntilIdle picks the work up.
    if (isMainThread()) {
        return;
    }
    // The shared lock lets several posting threads call the handler at once. setWakeUpHandler's
    // exclusive lock waits for them before swapping the handler.
    std::shared_lock lock(m_wakeUpMutex);
    if (m_wakeUpHandler) {
        detail::runLogged("the run loop's wake-up handler", m_wakeUpHandler);
    }
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        ++m_wakeCount;
    }
    m_wake.notify_all();
    callWakeUpHandler();
}

RunLoop::TimerId RunLoop::schedule(double dueTime, Task task) {
    TimerId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimerId++;
        // m_timers is read from begin() as the next timer to fire. m_timerDue maps each id back to
        // its due time, so cancel can rebuild the key. Both maps are always changed together.
        m_timers.emplace(TimerKey{dueTime, id}, std::move(task));
        m_timerDue.emplace(id, dueTime);
        ++m_wakeCount;
    }
    m_wake.notify_all();
    callWakeUpHandler();
    return id;
}

bool RunLoop::cancel(TimerId id) {
    Task removed; // destroyed after the lock is released: its captures may do anything
    std::lock_guard lock(m_mutex);
    const auto found = m_timerDue.find(id);
    if (found == m_timerDue.end()) {
        return false;
    }
    // Every id in m_timerDue has its entry in m_timers, so timer is never end() here.
    const auto timer = m_timers.find(TimerKey{found->second, id});
    removed = std::move(timer->second);
    m_timers.erase(timer);
    m_timerDue.erase(found);
    return true;
}

std::size_t RunLoop::runPass() {
    std::size_t ran = 0;
    std::size_t queued = 0;
    {
        std::lock_guard lock(m_mutex);
        // Only the tasks queued now run in this pass. Tasks posted meanwhile wait for the next
        // pass, so a task that reposts itself cannot keep timers from running.
        queued = m_tasks.size();
    }
    for (std::size_t i = 0; i < queued; ++i) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                break; // discarded meanwhile
            }
            // The task runs with the lock released, so it may post, schedule or cancel without
            // deadlocking.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        detail::runLogged("the main queue", task);
        ++ran;
    }
    for (;;) {
        Task task;
        {
            const double now = Clock::currentTime();
            std::lock_guard lock(m_mutex);
            // Timers due within kDueTolerance of now count as due. A timer scheduled by a timer
            // for an earlier time runs in the same loop.
            if (m_timers.empty() || m_timers.begin()->first.due > now + kDueTolerance) {
                break;
            }
            const auto first = m_timers.begin();
            task = std::move(first->second);
            m_timerDue.erase(first->first.id);
            m_timers.erase(first);
        }
        detail::runLogged("the main run loop", task);
        ++ran;
    }
    return ran;
}

// The caller must hold m_mutex.
bool RunLoop::hasDueWorkLocked(double now) const {
    return !m_tasks.empty() ||
           (!m_timers.empty() && m_timers.begin()->first.due <= now + kDueTolerance);
}

void RunLoop::notifyBeforeWaiting() {
    // Works on a snapshot of shared pointers, so an observer may add or remove observers, itself
    // included, while they are called.
    std::vector<std::shared_ptr<Task>> observers;
    observers.reserve(m_observers.size());
    for (const auto& [id, observer] : m_observers) {
        observers.push_back(observer);
    }
    for (const auto& observer : observers) {
        detail::runLogged("a run loop observer", *observer);
    }
}

std::size_t RunLoop::runUntilIdle() {
    TSN_ASSERT_MAIN_THREAD();
    std::size_t ran = 0;
    for (;;) {
        std::size_t pass = 0;
        while ((pass = runPass()) > 0) {
            ran += pass;
        }
        // Observers may post work, so the queue is checked again under the lock before returning.
        notifyBeforeWaiting();
        const double now = Clock::currentTime();
        std::lock_guard lock(m_mutex);
        if (!hasDueWorkLocked(now)) {
            return ran;
        }
    }
}

void RunLoop::waitForWork(std::optional<double> deadline) {
    const std::shared_ptr<Clock> clock = Clock::current();
    // A manual clock does not move with real time, so with one the wait has no timeout and ends
    // only on a wake, such as a clock change.
    const bool manual = dynamic_cast<const ManualClock*>(clock.get()) != nullptr;
    std::unique_lock lock(m_mutex);
    const double now = clock->now();
    if (m_stopRequested || hasDueWorkLocked(now)) {
        return;
    }
    if (!m_timers.empty()) {
        // The deadline becomes the earlier of the caller's deadline and the first timer's due
        // time.
        deadline =
            std::min(deadline.value_or(m_timers.begin()->first.due), m_timers.begin()->first.due);
    }
    const std::uint64_t seen = m_wakeCount;
    const auto woken = [this, seen] { return m_wakeCount != seen; };
    if (manual || !deadline) {
        m_wake.wait(lock, woken);
    } else {
        // A past deadline gives 0 and the wait is capped at an hour; callers loop anyway. Example:
        // a deadline 2.5 s ahead waits at most 2.5 s.
        const double wait = std::clamp(*deadline - now, 0.0, 3600.0);
        m_wake.wait_for(lock, std::chrono::duration<double>(wait), woken);
    }
}

void RunLoop::run() {
    TSN_ASSERT_MAIN_THREAD();
    for (;;) {
        runUntilIdle();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopRequested) {
                // Reset so that run can be called again. A stop requested before run makes that
                // run return after its first drain.
                m_stopRequested = false;
                return;
            }
        }
        waitForWork(std::nullopt);
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        ++m_wakeCount;
    }
    m_wake.notify_all();
    callWakeUpHandler();
}

void RunLoop::runFor(double seconds) {
    TSN_ASSERT_MAIN_THREAD();
    seconds = std::max(seconds, 0.0);
    const std::shared_ptr<Clock> clock = Clock::current();
    const double end = clock->now() + seconds;
    // Steps simulated time instead of sleeping. Example: with end 10 and a timer due at 3, the
    // clock is set to 3, the timer runs, and then the clock goes to 10.
    if (auto* manual = dynamic_cast<ManualClock*>(clock.get())) {
        auto& delayed = detail::DelayedJobs::shared();
        for (;;) {
            runUntilIdle();
            delayed.submitDue();
            std::optional<double> next = nextDueTime();
            if (const auto worker = delayed.nextDueTime()) {
                next = std::min(next.value_or(*worker), *worker);
            }
            if (!next || *next > end + kDueTolerance) {
                break;
            }
            // Never moves the clock backwards.
            if (std::min(*next, end) > manual->now()) {
                manual->set(std::min(*next, end));
            }
        }
        if (end > manual->now()) {
            manual->set(end);
        }
        // Runs work that became due at exactly end.
        delayed.submitDue();
        runUntilIdle();
        return;
    }
    for (;;) {
        runUntilIdle();
        if (clock->now() >= end) {
            return;
        }
        waitForWork(end);
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    TSN_ASSERT_MAIN_THREAD();
    // The timeout is in real steady time, independent of Clock, so a manual clock that never moves
    // cannot make this hang.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(realTimeoutSeconds));
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        std::unique_lock lock(m_mutex);
        if (hasDueWorkLocked(Clock::currentTime())) {
            continue;
        }
        const std::uint64_t seen = m_wakeCount;
        // On timeout with no wake, a last drain runs before done() gives the answer.
        if (!m_wake.wait_until(lock, deadline, [this, seen] { return m_wakeCount != seen; })) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

void RunLoop::discardPendingWork() {
    std::deque<Task> tasks;
    std::map<TimerKey, Task> timers;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        m_timerDue.clear();
    }
    // Destroyed here, outside the lock: captured objects may post or cancel in destructors.
}

RunLoop::ObserverId RunLoop::addBeforeWaitingObserver(Task observer) {
    TSN_ASSERT_MAIN_THREAD();
    const ObserverId id = m_nextObserverId++;
    // Held by shared pointer so notifyBeforeWaiting's snapshot keeps it alive.
    m_observers.emplace(id, std::make_shared<Task>(std::move(observer)));
    return id;
}

void RunLoop::removeBeforeWaitingObserver(ObserverId id) {
    TSN_ASSERT_MAIN_THREAD();
    // Observers are used only on the main thread, so no lock guards m_observers.
    m_observers.erase(id);
}

std::optional<double> RunLoop::nextDueTime() const {
    std::lock_guard lock(m_mutex);
    if (m_timers.empty()) {
        return std::nullopt;
    }
    return m_timers.begin()->first.due;
}

std::size_t RunLoop::pendingTaskCount() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

} // namespace base
