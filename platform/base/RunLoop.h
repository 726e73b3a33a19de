#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace base {

/// The main thread's event loop: runs tasks posted from any thread (`DispatchQueue::main()`),
/// fires timers and `after` tasks when the current `Clock` reaches their due time, and tells
/// before-waiting observers when it is about to go idle (where the toolkit commits layout and
/// drawing).
///
/// Posting and scheduling are thread-safe. Running (`run`, `runUntilIdle`, `runFor`,
/// `runUntil`) happens on the main thread only.
///
/// Tests drive it with a manual clock:
///
///     base::ManualClockScope time;
///     auto& loop = base::RunLoop::main();
///     loop.runFor(0.5);   // fires everything due in the next half second, in due order
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;
    using ObserverId = std::uint64_t;

    static RunLoop& main();

    /// A task counts as due when the clock is at most this far before its due time, so that
    /// stepping a manual clock by sums of decimal fractions hits the intended slots.
    static constexpr double kDueTolerance = 1e-9;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    /// Queues a task to run on the loop, after the tasks already queued. Any thread.
    void post(Task task);

    /// Runs `task` once the current clock reaches `dueTime` (seconds on `Clock::current()`).
    /// Tasks due at the same time run in the order they were scheduled. Any thread.
    TimerId schedule(double dueTime, Task task);

    /// Removes a scheduled task; false if it already ran or was cancelled. Any thread.
    bool cancel(TimerId id);

    /// Runs until `stop()`. A `stop()` issued before `run()` makes the next `run()` return after
    /// one pass.
    void run();

    /// Makes `run()` return after the current task. Any thread.
    void stop();

    /// Installs the function called after `post`, `schedule` or `stop` from a thread other than
    /// the main thread (outside the loop's lock), so that a main thread waiting somewhere else
    /// than in this loop (a window system's event wait) can be woken up. Work added on the main
    /// thread does not call it: the main thread is busy and sees that work before it waits.
    /// An empty function removes it. Any thread; when this returns, calls of the previous
    /// handler have finished and no new ones start, so it may capture objects that are
    /// destroyed right after it is replaced. The handler must be quick and must not post to,
    /// schedule on or replace the handler of this loop.
    void setWakeUpHandler(Task handler);

    /// Runs every queued task and every timer due on the current clock, including work those
    /// create that is due right away, then tells the before-waiting observers. Never blocks and
    /// never moves the clock. Returns the number of tasks and timers run. A task that posts
    /// itself again forever keeps this from returning.
    std::size_t runUntilIdle();

    /// Lets `seconds` of clock time pass on the loop.
    /// - With a `ManualClock` current: steps the clock to each due time of the main loop's
    ///   timers and of the worker queues' `after` tasks up to now + seconds, in order, running
    ///   the loop at each step, then sets the clock to now + seconds and runs the loop once more.
    ///   Nothing sleeps; the result is deterministic for main-thread work.
    /// - With a real clock: runs the loop, waiting for work, until that much time has passed.
    void runFor(double seconds);

    /// Runs the loop, waiting for posted tasks, until `done()` holds. `done()` is checked after
    /// each pass of the loop, so it must become true through work the loop runs (a result posted
    /// back with `DispatchQueue::main().async`), not through a change on another thread alone.
    /// Does not move a manual clock. Gives up after `realTimeoutSeconds` of real time and returns
    /// false; tests use it to wait for results that worker threads post back to the main queue.
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 30.0);

    /// Drops every queued task and scheduled timer without running them. Test fixtures call it
    /// so that one case's leftovers never reach the next.
    void discardPendingWork();

    /// Registers a function the loop calls each time it has run out of due work (after
    /// `runUntilIdle` and before `run` waits). Main thread only.
    ObserverId addBeforeWaitingObserver(Task observer);
    void removeBeforeWaitingObserver(ObserverId id);

    /// Earliest due time of the scheduled tasks, if any.
    std::optional<double> nextDueTime() const;

    /// Number of queued (not scheduled) tasks.
    std::size_t pendingTaskCount() const;

private:
    RunLoop();

    /// Runs one pass: the tasks queued at its start, then the timers due now. Returns the count.
    std::size_t runPass();
    bool hasDueWorkLocked(double now) const;
    void notifyBeforeWaiting();
    void wake();
    /// Calls the wake-up handler when on a thread other than the main thread.
    void callWakeUpHandler();
    /// Waits until woken or until `deadline` on the current clock (manual clocks wait for a wake).
    void waitForWork(std::optional<double> deadline);

    struct TimerKey {
        double due;
        TimerId id;
        bool operator<(const TimerKey& other) const {
            return due != other.due ? due < other.due : id < other.id;
        }
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_wakeCount = 0;
    bool m_stopRequested = false;
    std::deque<Task> m_tasks;
    std::map<TimerKey, Task> m_timers;
    std::unordered_map<TimerId, double> m_timerDue;
    TimerId m_nextTimerId = 1;

    std::map<ObserverId, std::shared_ptr<Task>> m_observers; // main thread only
    ObserverId m_nextObserverId = 1;

    /// Held shared while the wake-up handler runs, exclusively while it is replaced.
    std::shared_mutex m_wakeUpMutex;
    Task m_wakeUpHandler;
};

} // namespace base
