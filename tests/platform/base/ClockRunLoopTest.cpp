/*
 * Tests the time and event machinery: ManualClock, the main-thread check, RunLoop with main and
 * worker DispatchQueues, and Timer. MainLoopTest supplies the loop, time and elapsed() members
 * these cases use. Time moves only when a case advances it or the loop steps it in runFor, so
 * every due time below is exact. Main-queue work runs only while a case pumps the loop, through
 * runUntilIdle, runFor, runUntil or run. Worker-queue timers still run off the loop, once the
 * clock reaches them.
 */
#include "ConcurrencyTestSupport.h"

#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/base/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testsupport::MainLoopTest;

TEST(ManualClock, MovesOnlyForwardAndOnlyWhenTold) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    // A negative advance and a backwards set are both ignored, and each logs one line: 5 goes to
    // 5.25, then 7, then stays 7, with two lines logged.
    base::ManualClock clock(5.0);
    EXPECT_EQ(clock.now(), 5.0);
    clock.advance(0.25);
    EXPECT_EQ(clock.now(), 5.25);
    clock.set(7.0);
    EXPECT_EQ(clock.now(), 7.0);
    clock.advance(-1.0);
    clock.set(6.0);
    EXPECT_EQ(clock.now(), 7.0);
    EXPECT_EQ(lines.size(), 2U);
}

TEST(ManualClock, ScopeInstallsItAsTheCurrentClockAndRestoresThePreviousOne) {
    // The default current clock is not a ManualClock, so after the scopes end the check proves the
    // original clock was restored.
    const std::shared_ptr<base::Clock> before = base::Clock::current();
    EXPECT_EQ(dynamic_cast<base::ManualClock*>(before.get()), nullptr);
    {
        base::ManualClockScope time(50.0);
        EXPECT_EQ(base::Clock::current().get(), &time.clock());
        time.advance(1.5);
        EXPECT_EQ(base::Clock::currentTime(), 51.5);
        {
            // Nested scopes stack: the inner clock replaces the outer one, and on leaving, the
            // outer clock's 51.5 comes back rather than the default.
            base::ManualClockScope inner(10.0);
            EXPECT_EQ(base::Clock::currentTime(), 10.0);
        }
        EXPECT_EQ(base::Clock::currentTime(), 51.5);
    }
    EXPECT_EQ(base::Clock::current(), before);
}

TEST(MainThread, IsTheInitialThreadAndTheAssertionFiresOnlyElsewhere) {
    int violations = 0;
    const auto previous =
        base::setMainThreadViolationHandler([&](const char*, int, const char*) { ++violations; });
    EXPECT_TRUE(base::isMainThread());
    TSN_ASSERT_MAIN_THREAD();
    bool onWorker = true;
    std::thread worker([&] {
        onWorker = base::isMainThread();
        TSN_ASSERT_MAIN_THREAD();
    });
    worker.join();
    base::setMainThreadViolationHandler(previous);
    EXPECT_FALSE(onWorker);
#ifdef NDEBUG
    EXPECT_EQ(violations, 0);
#else
    EXPECT_EQ(violations, 1);
#endif
}

using RunLoopTest = MainLoopTest;

TEST_F(RunLoopTest, RunsPostedTasksInOrderIncludingThosePostedMeanwhileWithoutMovingTheClock) {
    std::vector<int> order;
    auto main = base::DispatchQueue::main();
    // Task 3 is posted while task 1 runs, so it queues behind task 2. runUntilIdle keeps draining
    // until the queue is empty and returns the 3 tasks it ran.
    main.async([&] {
        order.push_back(1);
        main.async([&] { order.push_back(3); });
    });
    main.async([&] { order.push_back(2); });
    EXPECT_EQ(order, std::vector<int>{});
    EXPECT_EQ(loop.runUntilIdle(), 3U);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(RunLoopTest, AnExceptionEscapingATaskIsLoggedAndTheLoopGoesOn) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    bool ranAfter = false;
    // The thrown message reaches the log exactly once, and the next task still runs in the same
    // pass.
    base::DispatchQueue::main().async([] { throw std::runtime_error("broken task"); });
    base::DispatchQueue::main().async([&] { ranAfter = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(ranAfter);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("broken task"), std::string::npos);
}

// after(delay) fires once the clock has reached the delay, not a step earlier.
TEST_F(RunLoopTest, AfterFiresOnTheStepThatReachesItsDueTime) {
    struct Case {
        double delay;
        std::vector<double> steps;
        std::size_t firstStepThatFires;
    };
    // With 0.1 steps the total reaches 0.3 only on step 2, since 0.1+0.1+0.1 is not below 0.3.
    // Zero and negative delays are due at once. For 2.0 the totals are 1.0, 1.5 and 2.25, so step
    // 2 fires.
    const Case cases[] = {
        {0.3, {0.1, 0.1, 0.1}, 2}, {0.3, {0.299999, 0.000001}, 1}, {0.0, {0.0}, 0},
        {-1.0, {0.0}, 0},          {2.0, {1.0, 0.5, 0.75}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay));
        bool fired = false;
        base::DispatchQueue::main().after(c.delay, [&] { fired = true; });
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            time.advance(c.steps[step]);
            loop.runUntilIdle();
            EXPECT_EQ(fired, step >= c.firstStepThatFires) << "after step " << step;
        }
        // Drops anything left so the next case starts with an empty loop.
        loop.discardPendingWork();
    }
}

TEST_F(RunLoopTest, RunForStepsTheClockThroughEachDueTimeInOrderAndEndsAtTheEnd) {
    std::vector<std::pair<std::string, double>> fired;
    auto main = base::DispatchQueue::main();
    const auto record = [&](std::string name) { fired.emplace_back(std::move(name), elapsed()); };
    main.after(0.3, [&] { record("c"); });
    main.after(0.1, [&] {
        record("a");
        main.async([&] { record("posted by a"); });
        main.after(0.05, [&] { record("scheduled by a"); });
    });
    main.after(0.2, [&] { record("b"); });
    main.after(0.2, [&] { record("b2"); });
    main.after(0.6, [&] { record("too late"); });

    // runFor stops the clock at each due time in order rather than jumping to the end, so every
    // callback sees elapsed() equal to its own due time. Work from "a" runs at once, or at
    // 0.1+0.05, before "b". Equal due times keep their scheduling order. The 0.6 timer lies past
    // the 0.5 window and never fires.
    loop.runFor(0.5);

    const std::vector<std::pair<std::string, double>> expected{
        {"a", 0.1}, {"posted by a", 0.1}, {"scheduled by a", 0.15},
        {"b", 0.2}, {"b2", 0.2},          {"c", 0.3}};
    ASSERT_EQ(fired.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first);
        EXPECT_NEAR(fired[i].second, expected[i].second, 1e-9) << fired[i].first;
    }
    EXPECT_NEAR(elapsed(), 0.5, 1e-12);
}

TEST_F(RunLoopTest, RunForAlsoStopsAtTheDueTimesOfWorkerQueueTasks) {
    std::vector<double> idleTimes;
    // The observer runs each time the loop goes idle, recording where runFor paused. The worker
    // queue's 0.2 due time must be among those pauses, and the last pause must be at the window's
    // end.
    const auto observer = loop.addBeforeWaitingObserver([&] { idleTimes.push_back(elapsed()); });
    std::promise<void> ran;
    base::DispatchQueue::makeSerial("test.after").after(0.2, [&] { ran.set_value(); });
    auto future = ran.get_future();

    loop.runFor(0.5);
    loop.removeBeforeWaitingObserver(observer);

    ASSERT_TRUE(testsupport::ready(future));
    bool stoppedAtWorkerDue = false;
    for (double t : idleTimes) {
        stoppedAtWorkerDue = stoppedAtWorkerDue || std::abs(t - 0.2) < 1e-9;
    }
    EXPECT_TRUE(stoppedAtWorkerDue);
    EXPECT_NEAR(idleTimes.back(), 0.5, 1e-12);
}

TEST_F(RunLoopTest, WorkerQueueAfterIsNotQueuedBeforeItsDueTime) {
    auto queue = base::DispatchQueue::makeSerial("test.after.early");
    std::promise<void> ran;
    auto future = ran.get_future();
    // At 0.19 the worker timer must not be queued yet. The marker, posted afterwards to the same
    // serial queue, finishing first shows that nothing had been queued before it. Stepping to 0.2
    // releases the task.
    queue.after(0.2, [&] { ran.set_value(); });
    time.advance(0.19);
    // Anything the scheduler had queued by now runs before this marker.
    std::promise<void> marker;
    queue.async([&] { marker.set_value(); });
    auto markerDone = marker.get_future();
    ASSERT_TRUE(testsupport::ready(markerDone));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    time.advance(0.01);
    EXPECT_TRUE(testsupport::ready(future));
}

TEST_F(RunLoopTest, RunReturnsAfterStopAndWakesWhenAnotherThreadStepsTheClock) {
    bool stopped = false;
    base::DispatchQueue::main().after(1.0, [&] {
        stopped = true;
        loop.stop();
    });
    // Another thread advances the clock while run() waits. The loop must wake, fire the one-second
    // timer, which calls stop, and return.
    std::thread stepper([&] { time.advance(1.0); });
    loop.run();
    stepper.join();
    EXPECT_TRUE(stopped);
}

TEST_F(RunLoopTest, RunUntilWaitsForResultsPostedBackByWorkers) {
    int result = 0;
    // The worker posts its result back to main, and runUntil pumps the loop until the predicate
    // holds, returning true.
    base::DispatchQueue::global().async([&] {
        int computed = 6 * 7;
        base::DispatchQueue::main().async([&result, computed] { result = computed; });
    });
    EXPECT_TRUE(loop.runUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
}

TEST_F(RunLoopTest, BeforeWaitingObserversRunWhenTheLoopGoesIdle) {
    std::vector<std::string> events;
    const auto id = loop.addBeforeWaitingObserver([&] { events.push_back("idle"); });
    base::DispatchQueue::main().async([&] { events.push_back("task"); });
    loop.runUntilIdle();
    // Once the observer is removed, the second idle pass records nothing.
    loop.removeBeforeWaitingObserver(id);
    loop.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"task", "idle"}));
}

TEST_F(RunLoopTest, DiscardPendingWorkDropsTasksAndTimers) {
    bool ran = false;
    base::DispatchQueue::main().async([&] { ran = true; });
    base::DispatchQueue::main().after(0.1, [&] { ran = true; });
    loop.discardPendingWork();
    // Neither the dropped task nor the dropped timer runs even after a full second, and no due
    // time is left.
    loop.runFor(1.0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.pendingTaskCount(), 0U);
    EXPECT_FALSE(loop.nextDueTime().has_value());
}

/// Clears the wake-up handler when a case ends, passed or not.
class WakeUpHandlerTest : public MainLoopTest {
protected:
    // Handlers capture test locals by reference, so clearing in the destructor keeps any later
    // wake-up from calling into a finished case.
    ~WakeUpHandlerTest() override { loop.setWakeUpHandler({}); }
};

TEST_F(WakeUpHandlerTest, IsCalledForWorkAddedOnOtherThreadsOnly) {
    std::atomic<int> calls{0};
    loop.setWakeUpHandler([&] { ++calls; });
    loop.post([] {});
    loop.schedule(time.now() + 1, [] {});
    EXPECT_EQ(calls, 0); // the main thread sees its own work before it waits

    // From another thread, post, schedule and stop each call the handler, making three calls. The
    // pending stop makes run() return after a single pass.
    std::thread worker([&] {
        loop.post([] {});
        loop.schedule(time.now() + 1, [] {});
        loop.stop();
    });
    worker.join();
    EXPECT_EQ(calls, 3);
    loop.run(); // takes the stop: returns after one pass

    loop.setWakeUpHandler({});
    std::thread after([&] { loop.post([] {}); });
    after.join();
    EXPECT_EQ(calls, 3);
}

TEST_F(WakeUpHandlerTest, ReplacingItWhileOtherThreadsPostIsSafe) {
    // Each handler reads state that is freed right after it is replaced: a call still running
    // or starting after setWakeUpHandler returned would be a use after free (AddressSanitizer).
    constexpr int kPosters = 4;
    constexpr int kPostsEach = 300;
    std::atomic<bool> go{false};
    std::atomic<long> calls{0}; // written through the freed state, so that it is really read
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
        posters.emplace_back([&] {
            // Posters spin until go, so posting overlaps with the handler swaps.
            while (!go) {
                std::this_thread::yield();
            }
            for (int n = 0; n < kPostsEach; ++n) {
                loop.post([] {});
            }
        });
    }
    go = true;
    for (int round = 0; round < 200; ++round) {
        auto state = std::make_unique<int>(round);
        int* seen = state.get();
        loop.setWakeUpHandler([&calls, seen] { calls += *seen >= 0 ? 1 : 0; });
        std::this_thread::yield();
        loop.setWakeUpHandler(round % 2 == 0 ? base::RunLoop::Task() : base::RunLoop::Task([] {}));
        state.reset();
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // The loop is never run in this case, so all 4 × 300 posted tasks are still pending.
    EXPECT_EQ(loop.pendingTaskCount(), static_cast<std::size_t>(kPosters * kPostsEach));
}

using TimerTest = MainLoopTest;

TEST_F(TimerTest, OneShotFiresOnceAtItsFireDateAndThenIsInvalid) {
    int fired = 0;
    auto timer =
        base::Timer::scheduled(0.5, base::TimerRepeat::Once, [&](base::Timer&) { ++fired; });
    // The one-shot timer is due at exactly 0.5: 0.4999 falls short, and the extra 0.0001 reaches
    // it. After firing it is invalid and never fires again.
    EXPECT_NEAR(timer->fireDate() - time.now(), 0.5, 1e-12);
    loop.runFor(0.4999);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer->isValid());
    loop.runFor(0.0001);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    loop.runFor(5.0);
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, RepeatingFiresAtEverySlotWhenTheLoopStepsThroughTime) {
    std::vector<double> firedAt;
    auto timer = base::Timer::scheduled(0.1, base::TimerRepeat::Repeating,
                                        [&](base::Timer&) { firedAt.push_back(elapsed()); });
    // Slots at 0.1 to 0.5 fall in the 0.55 window, giving five firings. A further 9.95 ends at
    // 10.5, adding slots 0.6 to 10.5, 100 more.
    loop.runFor(0.55);
    ASSERT_EQ(firedAt.size(), 5U);
    for (std::size_t i = 0; i < firedAt.size(); ++i) {
        EXPECT_NEAR(firedAt[i], 0.1 * static_cast<double>(i + 1), 1e-9);
    }
    // 100 more slots: rounding must not make one slip past the end of the window.
    loop.runFor(9.95);
    EXPECT_EQ(firedAt.size(), 105U);
    // The loop keeps valid timers alive, so a repeating timer is invalidated to release it.
    timer->invalidate();
}

TEST_F(TimerTest, RepeatingTimerThatFellBehindFiresOnceAndKeepsItsRhythm) {
    int fired = 0;
    auto timer =
        base::Timer::scheduled(0.1, base::TimerRepeat::Repeating, [&](base::Timer&) { ++fired; });
    const double start = time.now();
    // Slots 0.1, 0.2 and 0.3 are all missed, so the timer fires once. Its next date stays on the
    // original grid at 0.4, not 0.35+0.1, so 0.39 does not fire and 0.40 does.
    time.advance(0.35); // three slots missed at once
    loop.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_NEAR(timer->fireDate() - start, 0.4, 1e-9);
    time.advance(0.04);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 1);
    time.advance(0.01);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 2);
    timer->invalidate();
}

TEST_F(TimerTest, InvalidateStopsItBeforeTheFirstFiringAndFromItsOwnCallback) {
    int never = 0;
    auto cancelled =
        base::Timer::scheduled(0.1, base::TimerRepeat::Repeating, [&](base::Timer&) { ++never; });
    cancelled->invalidate();
    cancelled->invalidate(); // harmless twice

    int fired = 0;
    // The returned pointer is discarded, yet the timer fires, because the loop holds it.
    // Invalidating itself on the third firing, at 0.3, leaves no due time.
    base::Timer::scheduled(0.1, base::TimerRepeat::Repeating, [&](base::Timer& self) {
        if (++fired == 3) {
            self.invalidate();
        }
    });
    loop.runFor(1.0);
    EXPECT_EQ(never, 0);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(loop.nextDueTime().has_value());
}

TEST_F(TimerTest, TheRunLoopKeepsAValidTimerAliveAndReleasesItWhenInvalidated) {
    int fired = 0;
    // Only a weak pointer is kept, so the run loop's own reference keeps the timer alive through
    // its firings at 0.1 and 0.2 until invalidate releases it.
    std::weak_ptr<base::Timer> weak =
        base::Timer::scheduled(0.1, base::TimerRepeat::Repeating, [&](base::Timer&) { ++fired; });
    loop.runFor(0.2);
    EXPECT_EQ(fired, 2);
    ASSERT_FALSE(weak.expired());
    weak.lock()->invalidate();
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerTest, FireNowAndMovedFireDate) {
    std::vector<double> firedAt;
    auto timer = base::Timer::scheduled(1.0, base::TimerRepeat::Once,
                                        [&](base::Timer&) { firedAt.push_back(elapsed()); });
    // Moving the fire date from 1.0 to 0.25 makes it fire at 0.25, within the 0.3 window.
    timer->setFireDate(time.now() + 0.25);
    loop.runFor(0.3);
    EXPECT_EQ(firedAt, std::vector<double>{0.25});

    auto manual = base::Timer::scheduled(1.0, base::TimerRepeat::Once,
                                         [&](base::Timer&) { firedAt.push_back(-1.0); });
    // fire() runs the callback at once and invalidates the one-shot, so it does not fire again at
    // its 1.0 date during the 2.0 run.
    manual->fire();
    EXPECT_FALSE(manual->isValid());
    loop.runFor(2.0);
    EXPECT_EQ(firedAt, (std::vector<double>{0.25, -1.0}));
}
