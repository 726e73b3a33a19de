/*
 * Exercises the dispatch layer: serial and global DispatchQueue order and concurrency, the worker
 * sets for each priority with their nice values and scheduling policies, suspension counts, sync
 * calls and their deadlock refusals, logging of escaping exceptions, callOnce, WorkerThread
 * lifetime, and releasing shared structures off the main thread. Tasks report back through
 * promises and through the Counter and Gate helpers, and the test thread waits on them with
 * `ready` and `waitFor`. flushPool, poolThreads and allAsleep observe the pool from outside; the
 * last two read Linux's /proc task entries, so a worker's name and sleep count can be checked
 * directly.
 */
#include "ConcurrencyTestSupport.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/OwnThread.h"
#include "platform/base/ReleaseOffMainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/base/WorkerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using testsupport::Counter;
using testsupport::Gate;
using testsupport::MainLoopTest;
using testsupport::ready;

namespace {

// A barrier for the pool: returns once every worker has been seen idle at the same moment,
// so every job queued before (at default priority or above) has finished.
void flushPool() {
    // One marker job is queued per worker. Each marker blocks until release, so no worker can hold
    // two of them. With 4 workers, `started` reaches 4 only when every worker holds a marker at
    // the same moment.
    const int workers = static_cast<int>(base::DispatchQueue::workerCount());
    struct Markers {
        Counter started;
        Gate release;
    };
    // Marker jobs capture a share of this, so the counter and gate stay alive for markers still
    // returning from `release.wait()` after flushPool has returned.
    auto markers = std::make_shared<Markers>();
    for (int i = 0; i < workers; ++i) {
        base::DispatchQueue::global().async([markers] {
            markers->started.arrive();
            markers->release.wait();
        });
    }
    ASSERT_TRUE(markers->started.waitFor(workers));
    markers->release.open();
}

/// The threads of this process whose names start with `prefix`, by id: their state letter
/// (R running or runnable, S asleep...) and how often they went to sleep.
struct PoolThreadState {
    // Stays '?' when the stat line can't be parsed.
    char state = '?';
    long sleeps = 0;
};
// Keyed by the task directory's name, which is the thread id as text.
std::map<std::string, PoolThreadState> poolThreads(const std::string& prefix) {
    std::map<std::string, PoolThreadState> threads;
    std::error_code ignored;
    // The error_code overload does not throw. If the directory can't be read, the loop sees
    // nothing and an empty map comes back.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::string name;
        // comm holds the thread name and a newline, which getline drops. `rfind(prefix, 0)` is a
        // starts-with test.
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        PoolThreadState seen;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // stat starts `tid (name) state ...`. The last ')' is searched for so that a name
        // containing ')' cannot shift the field. The state letter sits two characters past it,
        // after the space.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) {
            seen.state = stat[close + 2];
        }
        std::ifstream status(task.path() / "status");
        // status is read token by token. The number after `voluntary_ctxt_switches:` counts the
        // times the thread gave up the CPU on its own, that is, went to sleep.
        for (std::string key; status >> key;) {
            if (key == "voluntary_ctxt_switches:") {
                status >> seen.sleeps;
            }
        }
        threads[task.path().filename().string()] = seen;
    }
    return threads;
}

/// Waits (the safety limit at most, never sleeping) until at least `count` (at least one) threads
/// named with `prefix` sleep and no other such thread runs; false when they never do. A worker
/// just made carries its name only once it runs: count them all.
bool allAsleep(const std::string& prefix, std::size_t count = 1) {
    const auto end = std::chrono::steady_clock::now() + testsupport::kThreadTimeout;
    while (std::chrono::steady_clock::now() < end) {
        const auto threads = poolThreads(prefix);
        // A count of zero is raised to one, so finding no threads is never taken as all asleep.
        // Every matching thread must show 'S' in the same snapshot.
        if (threads.size() >= std::max<std::size_t>(count, 1) && std::all_of(threads.begin(), threads.end(),
                                            [](const auto& t) { return t.second.state == 'S'; })) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST(ConcurrencyDispatch, SerialQueueRunsTasksOneAtATimeInFifoOrder) {
    auto queue = base::DispatchQueue::makeSerial("com.configurable.item.provider.processing.queue");
    EXPECT_TRUE(queue.isSerial());
    constexpr int kTasks = 400;
    std::vector<int> order; // touched only by the queue's tasks: no lock, on purpose
    std::atomic<int> inside{0};
    // `inside` counts tasks currently in the body. Seeing a nonzero value on entry means two tasks
    // overlapped.
    std::atomic<int> overlaps{0};
    std::promise<void> done;
    for (int i = 0; i < kTasks; ++i) {
        queue.async([&, i] {
            if (inside.fetch_add(1) != 0) {
                ++overlaps;
            }
            // The yield widens the window in which an overlapping task would be caught.
            std::this_thread::yield();
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    // This task is queued last, so on a FIFO serial queue it fires only after all 400 tasks ran.
    // Reading `order` below relies on that.
    queue.async([&] { done.set_value(); });
    auto future = done.get_future();
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(ConcurrencyDispatch, GlobalQueueRunsTasksConcurrently) {
    // With a single worker, each task would wait for a partner that can never start.
    ASSERT_GE(base::DispatchQueue::workerCount(), 2U);
    // Each task waits for the other to start: only possible if both run at once.
    Counter started;
    std::promise<bool> first;
    std::promise<bool> second;
    base::DispatchQueue::global().async([&] {
        started.arrive();
        // waitFor(2) gives false if the other task doesn't start in time, and the expectations
        // below turn that into a failure.
        first.set_value(started.waitFor(2));
    });
    base::DispatchQueue::global().async([&] {
        started.arrive();
        second.set_value(started.waitFor(2));
    });
    auto a = first.get_future();
    auto b = second.get_future();
    ASSERT_TRUE(ready(a));
    ASSERT_TRUE(ready(b));
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

TEST(ConcurrencyDispatch, AFreeWorkerTakesHigherPriorityWorkFirst) {
    // Low and Background work has workers of its own (see below); High and Default share theirs.
    const int workers = static_cast<int>(base::DispatchQueue::workerCount());
    // Occupy every worker, then free exactly one.
    Counter blocked;
    Counter unblocked;
    // The blocked workers wait on this semaphore, so the test can free them one at a time.
    std::counting_semaphore<> permits(0);
    for (int i = 0; i < workers; ++i) {
        base::DispatchQueue::global(base::QueuePriority::Default).async([&] {
            blocked.arrive();
            permits.acquire();
            unblocked.arrive();
        });
    }
    // Every worker is now busy, so the next two jobs queue instead of starting.
    ASSERT_TRUE(blocked.waitFor(workers));
    std::mutex mutex;
    std::vector<std::string> order;
    Counter finished;
    const auto record = [&](const char* name) {
        return [&, name] {
            {
                std::lock_guard lock(mutex);
                order.emplace_back(name);
            }
            finished.arrive();
        };
    };
    // Default is queued before High, so only priority can put "high" first.
    base::DispatchQueue::global(base::QueuePriority::Default).async(record("default"));
    base::DispatchQueue::global(base::QueuePriority::High).async(record("high"));
    // This frees exactly one worker. It ends its blocking job and then, alone, takes both queued
    // jobs, choosing the higher priority first.
    permits.release();
    ASSERT_TRUE(finished.waitFor(2));
    // Releases the remaining workers so none stays blocked after the test.
    permits.release(workers - 1);
    ASSERT_TRUE(unblocked.waitFor(workers));
    EXPECT_EQ(order, (std::vector<std::string>{"high", "default"}));
}

TEST(ConcurrencyDispatch, LowPriorityWorkRunsOnWorkersTheMainThreadOutranks) {
    // getpriority can legitimately return -1. errno is cleared first so an error can be told apart
    // from that value.
    errno = 0;
    // On Linux, nice is kept per thread, so passing the thread id reads the calling thread's own
    // value.
    const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    struct Seen {
        int nice = 0;
        int policy = 0;
    };
    // `run` starts a task somewhere and returns.
    const auto seenOn = [](const std::function<void(std::function<void()>)>& run) {
        // The task owns a share of the promise, and seenOn only waits on the future.
        auto promise = std::make_shared<std::promise<Seen>>();
        auto future = promise->get_future();
        run([promise] {
            Seen seen;
            seen.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            // sched_getscheduler(0) reports the policy of the calling thread.
            seen.policy = ::sched_getscheduler(0);
            promise->set_value(seen);
        });
        EXPECT_TRUE(ready(future));
        return future.get();
    };
    struct Case {
        base::QueuePriority priority;
        int nice;
        int policy;
    };
    // Low work runs ten steps nicer than the process, capped at 19, the highest nice. From 0 it
    // gets 10; from 15 it gets 19. Background is always 19.
    const int low = std::min(processNice + 10, 19);
    for (const Case& c : {Case{base::QueuePriority::High, processNice, SCHED_OTHER},
                          Case{base::QueuePriority::Default, processNice, SCHED_OTHER},
                          Case{base::QueuePriority::Low, low, SCHED_BATCH},
                          Case{base::QueuePriority::Background, 19, SCHED_BATCH}}) {
        SCOPED_TRACE(static_cast<int>(c.priority));
        // Both the global queue and a serial queue made with the same priority must land on
        // threads with that setting.
        for (const auto& queue :
             {base::DispatchQueue::global(c.priority),
              base::DispatchQueue::makeSerial("niceness", base::QueueStart::Active, c.priority)}) {
            const Seen seen = seenOn([queue](std::function<void()> task) { queue.async(task); });
            EXPECT_EQ(seen.nice, c.nice);
            EXPECT_EQ(seen.policy, c.policy);
        }
        // A thread started by runOnOwnThread with that priority must match as well.
        const Seen own = seenOn([&c](std::function<void()> task) {
            base::runOnOwnThread("test.niceness", c.priority, std::move(task));
        });
        EXPECT_EQ(own.nice, c.nice);
        EXPECT_EQ(own.policy, c.policy);
    }
    // The main thread keeps its place.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), processNice);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
}

TEST(ConcurrencyDispatch, LowPriorityWorkRunsWhileEveryDefaultWorkerIsBusy) {
    const int workers = static_cast<int>(base::DispatchQueue::workerCount());
    Counter blocked;
    Gate release;
    Counter unblocked;
    for (int i = 0; i < workers; ++i) {
        // High work fills every worker of the set that High and Default share.
        base::DispatchQueue::global(base::QueuePriority::High).async([&] {
            blocked.arrive();
            release.wait();
            unblocked.arrive();
        });
    }
    ASSERT_TRUE(blocked.waitFor(workers));
    std::promise<void> low;
    std::promise<void> background;
    base::DispatchQueue::global(base::QueuePriority::Low).async([&] { low.set_value(); });
    base::DispatchQueue::global(base::QueuePriority::Background).async([&] {
        background.set_value();
    });
    auto lowDone = low.get_future();
    auto backgroundDone = background.get_future();
    // Low and Background finish while those workers are held, so they can only have run on workers
    // of their own.
    EXPECT_TRUE(ready(lowDone));
    EXPECT_TRUE(ready(backgroundDone));
    release.open();
    ASSERT_TRUE(unblocked.waitFor(workers));
}

// A job queued while the workers sleep wakes one of them. Waking them all (one semaphore for
// the set) made every idle worker fight for each job the main thread queued, on the cores the
// main thread needs.
TEST(ConcurrencyDispatch, AJobWakesOneSleepingWorkerAndLeavesTheOthersAsleep) {
    const auto low = base::DispatchQueue::global(base::QueuePriority::Low);
    std::promise<void> started;
    low.async([&started] { started.set_value(); }); // starts the set's workers
    auto startedDone = started.get_future();
    ASSERT_TRUE(ready(startedDone));
    // Waits for the whole set to be parked before the baseline is taken.
    ASSERT_TRUE(allAsleep("tsn.low.", base::DispatchQueue::workerCount()));
    // The baseline is the voluntary switch count of each low worker, keyed by thread id.
    const auto before = poolThreads("tsn.low.");
    ASSERT_EQ(before.size(), base::DispatchQueue::workerCount());

    std::promise<void> ran;
    low.async([&ran] { ran.set_value(); });
    auto ranDone = ran.get_future();
    ASSERT_TRUE(ready(ranDone));
    // Waits until every worker is asleep again, so each count has settled.
    ASSERT_TRUE(allAsleep("tsn.low.", before.size()));
    int woken = 0;
    for (const auto& [id, after] : poolThreads("tsn.low.")) {
        // A worker that woke for the job slept again afterwards, raising its count. The others
        // keep their baseline. With 4 workers, exactly 1 of the 4 counts should differ.
        woken += after.sleeps != before.at(id).sleeps ? 1 : 0;
    }
    EXPECT_EQ(woken, 1);
}

TEST(ConcurrencyDispatch, SuspendedSerialQueueHoldsItsTasksUntilBalancedResume) {
    auto queue =
        base::DispatchQueue::makeSerial("test.starts.suspended", base::QueueStart::Suspended);
    // QueueStart::Suspended gives the queue a suspension count of one before any task is added.
    EXPECT_TRUE(queue.isSuspended());
    std::atomic<int> ran{0};
    std::vector<int> order;
    std::promise<void> done;
    for (int i = 0; i < 3; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            ++ran;
        });
    }
    queue.async([&] { done.set_value(); });
    queue.suspend(); // nested: needs two resumes
    // Gives the pool every chance to run the held tasks. A `ran` of zero then shows they are held,
    // not merely late.
    flushPool();
    EXPECT_EQ(ran.load(), 0);
    queue.resume();
    // One resume out of two leaves the queue suspended.
    EXPECT_TRUE(queue.isSuspended());
    flushPool();
    EXPECT_EQ(ran.load(), 0);
    queue.resume();
    EXPECT_FALSE(queue.isSuspended());
    auto future = done.get_future();
    ASSERT_TRUE(ready(future));
    // `order` is read without a lock. The done task runs after the three on the same serial queue,
    // and the future hands their writes over.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ConcurrencyDispatch, WaitingForIdleWorkersWaitsForQueuedRunningAndHandedOnWork) {
    // A running task, tasks queued behind it on a serial queue, and work one of them hands on to a
    // global queue of low priority: the wait ends only after the last of them.
    Gate release;
    std::atomic<bool> runningStarted{false};
    std::atomic<int> finished{0};
    auto serial = base::DispatchQueue::makeSerial("test.idle.serial");
    serial.async([&] {
        runningStarted = true;
        release.wait();
        ++finished;
    });
    serial.async([&] {
        base::DispatchQueue::global(base::QueuePriority::Low).async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
        ++finished;
    });
    // Spins until the first task runs, so the short wait below really overlaps running work.
    while (!runningStarted) {
        std::this_thread::yield();
    }
    // While the gate holds the first task, a wait limit of 0.05 runs out and the call reports
    // false.
    EXPECT_FALSE(base::DispatchQueue::waitForIdleWorkers(0.05)) << "a task is still running";
    release.open();
    // The wait must cover the second serial task and the Low task it handed on, which sleeps 20
    // ms. That is how `finished` reaches 3.
    ASSERT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    EXPECT_EQ(finished.load(), 3);
    // A suspended queue's tasks are no one's work until it resumes.
    auto held = base::DispatchQueue::makeSerial("test.idle.held", base::QueueStart::Suspended);
    held.async([] {});
    EXPECT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
    // Resumed so its empty task runs and the queue is not left suspended.
    held.resume();
}

TEST(ConcurrencyDispatch, UnbalancedResumeAndSuspendingSharedQueuesAreRefusedWithALogLine) {
    std::atomic<int> lines{0};
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view) { ++lines; });
    auto queue = base::DispatchQueue::makeSerial("test.unbalanced");
    // Three calls are refused, each with one log line: resuming a queue that was never suspended,
    // suspending the global queue, and suspending the main queue.
    queue.resume();
    base::DispatchQueue::global().suspend();
    EXPECT_FALSE(base::DispatchQueue::global().isSuspended());
    base::DispatchQueue::main().suspend();
    EXPECT_EQ(lines.load(), 3);
    std::promise<void> done;
    queue.async([&] { done.set_value(); });
    auto future = done.get_future();
    // The refused resume left the count balanced, so the queue still runs tasks.
    EXPECT_TRUE(ready(future));
}

using ConcurrencyDispatchMain = MainLoopTest;

TEST_F(ConcurrencyDispatchMain, SyncOntoMainFromAWorkerRunsOnTheMainThreadAndReturnsTheResult) {
    // Written by the worker, read on the main thread after `finished` arrived through the main
    // queue (which orders the accesses).
    bool workerOnMain = true;
    int value = 0;
    std::string error;
    bool finished = false;
    base::WorkerThread worker("test.sync");
    worker.start();
    worker.post([&] {
        // Blocks the worker until the main loop, driven by runUntil below, runs the lambda and
        // hands back 7 (the lambda gives -1 off the main thread).
        value = base::DispatchQueue::main().sync([] { return base::isMainThread() ? 7 : -1; });
        workerOnMain = base::isMainThread();
        try {
            // The exception thrown on the main thread is carried back and rethrown here in the
            // worker.
            base::DispatchQueue::main().sync([] { throw std::runtime_error("from main"); });
            error = "no exception";
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // `finished` is written on the main thread itself, so runUntil's check reads it without a
        // race.
        base::DispatchQueue::main().async([&] { finished = true; });
    });
    ASSERT_TRUE(loop.runUntil([&] { return finished; }));
    EXPECT_FALSE(workerOnMain);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(error, "from main");
}

TEST_F(ConcurrencyDispatchMain, SyncOntoMainFromMainRunsInlineAheadOfQueuedTasks) {
    std::vector<int> order;
    base::DispatchQueue::main().async([&] { order.push_back(2); });
    // Called from the main thread, the lambda runs at once, ahead of task 2 already queued. No
    // loop turn is needed to get the 5.
    const int value = base::DispatchQueue::main().sync([&] {
        order.push_back(1);
        return 5;
    });
    EXPECT_EQ(value, 5);
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ConcurrencyDispatch, SyncThatWouldDeadlockIsRefused) {
    auto serial = base::DispatchQueue::makeSerial("test.refused");
    // The main thread never waits for a worker queue.
    EXPECT_THROW(serial.sync([] {}), std::logic_error);
    EXPECT_THROW(base::DispatchQueue::global().sync([] {}), std::logic_error);
    // A serial queue cannot wait for itself.
    std::promise<bool> refused;
    serial.async([&] {
        try {
            // Inside its own task the serial queue would wait on itself forever, so sync throws
            // logic_error instead.
            serial.sync([] {});
            refused.set_value(false);
        } catch (const std::logic_error&) {
            refused.set_value(true);
        }
    });
    auto future = refused.get_future();
    ASSERT_TRUE(ready(future));
    EXPECT_TRUE(future.get());
}

TEST(ConcurrencyDispatch, SyncFromAWorkerWaitsForEarlierTasksOfTheQueue) {
    auto queue = base::DispatchQueue::makeSerial("test.sync.order");
    Gate release;
    std::vector<std::string> log; // written by queue tasks, read after sync returned
    // The earlier task is held by the gate, so the sync issued from the worker must wait behind
    // it.
    queue.async([&] {
        release.wait();
        log.emplace_back("earlier");
    });
    std::promise<std::vector<std::string>> seen;
    base::WorkerThread worker("test.sync.worker");
    worker.start();
    worker.post([&] {
        const bool onQueue = queue.sync([&] {
            log.emplace_back("sync");
            // isCurrent is true inside the sync block: the block counts as running on the queue.
            return queue.isCurrent();
        });
        log.emplace_back(onQueue ? "was current" : "was not current");
        seen.set_value(log);
    });
    // However the threads interleave around this call, the expected log needs "earlier" before
    // "sync", which only ordering on the queue provides.
    release.open();
    auto future = seen.get_future();
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), (std::vector<std::string>{"earlier", "sync", "was current"}));
}

TEST(ConcurrencyDispatch, ExceptionsEscapingTasksAreLoggedAndThePoolKeepsWorking) {
    std::mutex mutex;
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.emplace_back(message);
    });
    const int workers = static_cast<int>(base::DispatchQueue::workerCount());
    Counter thrown;
    // Twice as many jobs as workers, so some worker must survive a throw and take another job.
    for (int i = 0; i < workers * 2; ++i) {
        base::DispatchQueue::global().async([&] {
            thrown.arrive();
            throw std::runtime_error("task failure");
        });
    }
    auto serial = base::DispatchQueue::makeSerial("test.throwing");
    // A thrown int, not a std::exception, must also be caught and logged, and the serial queue
    // must go on to its next task.
    serial.async([] { throw 42; });
    std::promise<void> after;
    serial.async([&] { after.set_value(); });
    ASSERT_TRUE(thrown.waitFor(workers * 2));
    auto future = after.get_future();
    ASSERT_TRUE(ready(future));
    flushPool(); // every worker still takes work
    std::lock_guard lock(mutex);
    // One line per throwing task: two per worker plus the serial queue's one.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(workers * 2 + 1));
}

TEST(ConcurrencyDispatch, AnOwnThreadRunsItsTaskUnderItsNameAndLogsAnEscapingException) {
    std::mutex mutex;
    std::vector<std::string> lines;
    Counter logged;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        // Only lines naming the thread count, so logging from elsewhere can't change the tally.
        if (message.find("test.own") == std::string_view::npos) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            lines.emplace_back(message);
        }
        logged.arrive();
    });
    auto named = std::make_shared<std::promise<std::string>>();
    base::runOnOwnThread("test.own", base::QueuePriority::Default, [named] {
        // Linux thread names hold at most 15 characters plus the terminator, so 16 bytes suffice
        // for pthread_getname_np.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        named->set_value(name);
        // Thrown after the promise is set. The single log line must then carry the thread name
        // (the sink's filter) and this message.
        throw std::runtime_error("own failure");
    });
    auto future = named->get_future();
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), "test.own");
    ASSERT_TRUE(logged.waitFor(1));
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("own failure"), std::string::npos) << lines.front();
}

TEST(ConcurrencyDispatch, IsCurrentTellsWhichQueueRunsTheCallingThread) {
    auto a = base::DispatchQueue::makeSerial("test.current.a");
    auto b = base::DispatchQueue::makeSerial("test.current.b");
    // The test body runs on the main thread, which counts as the main queue.
    EXPECT_TRUE(base::DispatchQueue::main().isCurrent());
    EXPECT_FALSE(a.isCurrent());
    std::promise<std::vector<bool>> seen;
    a.async([&] {
        // Inside a task of `a`, only `a` is current: neither `b`, main, nor the global queue.
        seen.set_value({a.isCurrent(), b.isCurrent(), base::DispatchQueue::main().isCurrent(),
                        base::DispatchQueue::global().isCurrent()});
    });
    auto future = seen.get_future();
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), (std::vector<bool>{true, false, false, false}));
}

TEST(ConcurrencyDispatch, CallOnceRunsExactlyOnceUnderARaceAndRetriesAfterAnException) {
    base::OnceFlag flag;
    std::atomic<int> calls{0};
    int value = 0; // published by callOnce to every caller
    constexpr int kThreads = 8;
    // The latch holds all eight threads until the last arrives, so their callOnce calls collide.
    std::latch start(kThreads);
    std::vector<int> seen(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            base::callOnce(flag, [&] {
                ++calls;
                value = 99;
            });
            seen[static_cast<std::size_t>(i)] = value;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen, std::vector<int>(kThreads, 99));
    EXPECT_TRUE(flag.isDone());

    base::OnceFlag failing;
    // A throwing first call leaves the flag unset. The next call runs its callable, and the one
    // after it does not, so attempts ends at 1.
    EXPECT_THROW(base::callOnce(failing, [] { throw std::runtime_error("first try"); }),
                 std::runtime_error);
    EXPECT_FALSE(failing.isDone());
    int attempts = 0;
    base::callOnce(failing, [&] { ++attempts; });
    base::callOnce(failing, [&] { ++attempts; });
    EXPECT_EQ(attempts, 1);
}

TEST(ConcurrencyWorkerThread, RunsPostedTasksInOrderOnItsOwnThreadAndDrainsOnStop) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    base::WorkerThread worker("test.worker");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        // Posting before start returns true and keeps the task to run later.
        EXPECT_TRUE(worker.post([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        })); // before start: kept
    }
    EXPECT_FALSE(worker.isRunning());
    worker.start();
    EXPECT_TRUE(worker.isRunning());
    Gate release;
    // This gate holds the worker, so tasks 3 to 49 pile up and stop has to drain them.
    worker.post([&] { release.wait(); });
    for (int i = 3; i < 50; ++i) {
        worker.post([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    release.open();
    worker.stop(); // runs what is queued, then joins
    EXPECT_FALSE(worker.isRunning());
    // After stop, post returns false and logs the dropped task. That is the one line the sink
    // expects.
    EXPECT_FALSE(worker.post([] {}));
    EXPECT_EQ(lines.size(), 1U); // the dropped task is logged
    ASSERT_EQ(order.size(), 50U);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    // Every task ran on one thread, and that thread is not the test's.
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(ConcurrencyWorkerThread, KnowsItsOwnThreadAndSurvivesThrowingTasks) {
    std::atomic<int> lines{0};
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view) { ++lines; });
    base::WorkerThread worker("test.worker.current");
    worker.start();
    std::promise<std::pair<bool, bool>> seen;
    worker.post([] { throw std::runtime_error("worker task failure"); });
    // Queued after the throwing task, so its running shows the worker survived the throw.
    worker.post([&] { seen.set_value({worker.isCurrent(), base::isMainThread()}); });
    auto future = seen.get_future();
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), (std::pair<bool, bool>{true, false}));
    // From the test thread, the worker is not current.
    EXPECT_FALSE(worker.isCurrent());
    worker.stop();
    // The single line is the one logged for the throwing task.
    EXPECT_EQ(lines.load(), 1);
}

namespace {

/// Tells where it was destroyed.
struct DestroyedWhere {
    // Shared, so the test keeps the future side after the object is gone.
    std::shared_ptr<std::promise<std::pair<std::thread::id, bool>>> where;
    // Reports, as the destructor runs, the thread id and whether that thread is the main one.
    ~DestroyedWhere() { where->set_value({std::this_thread::get_id(), base::isMainThread()}); }
};

} // namespace

TEST(ConcurrencyDispatch, AStructureLetGoOnTheMainThreadIsDestroyedOnAWorkerElsewhereAtOnce) {
    // The last owner is the main thread: freed on a worker, never on the main thread.
    auto onMain = std::make_shared<std::promise<std::pair<std::thread::id, bool>>>();
    auto fromMain = onMain->get_future();
    auto shared = base::makeSharedReleasedOffMainThread<const DestroyedWhere>(onMain);
    ASSERT_TRUE(base::isMainThread());
    shared.reset();
    // Needs a wait, because destruction happens afterwards on another thread.
    ASSERT_TRUE(ready(fromMain));
    const auto [mainCaseThread, mainCaseOnMain] = fromMain.get();
    EXPECT_FALSE(mainCaseOnMain);
    EXPECT_NE(mainCaseThread, std::this_thread::get_id());

    // The last owner is a worker: freed right there, before its release returns.
    auto onWorker = std::make_shared<std::promise<std::pair<std::thread::id, bool>>>();
    auto fromWorker = onWorker->get_future();
    auto held = base::makeSharedReleasedOffMainThread<DestroyedWhere>(onWorker);
    std::promise<std::pair<std::thread::id, bool>> released;
    // The lambda takes the only owner by move, so the worker's reset is the last release.
    base::DispatchQueue::global().async([&released, &fromWorker, held = std::move(held)]() mutable {
        held.reset();
        // A zero wait checks that the destructor had already run when reset returned.
        const bool done = fromWorker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        released.set_value({std::this_thread::get_id(), done});
    });
    auto releasedFuture = released.get_future();
    ASSERT_TRUE(ready(releasedFuture));
    const auto [workerThread, destroyedBeforeReturn] = releasedFuture.get();
    EXPECT_TRUE(destroyedBeforeReturn);
    // The object was destroyed on the very worker that released it.
    EXPECT_EQ(fromWorker.get().first, workerThread);
}
