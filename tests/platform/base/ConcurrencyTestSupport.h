#pragma once

// Helpers for the concurrency tests: waiting on other threads without sleeping, with a generous
// real-time limit so that a broken build fails instead of hanging.

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace testsupport {

inline constexpr std::chrono::seconds kThreadTimeout{30};

/// True if the future became ready within the safety limit.
template <class T> bool ready(std::future<T>& future) {
    return future.wait_for(kThreadTimeout) == std::future_status::ready;
}

/// A one-shot event that any number of threads can wait for.
class Gate {
public:
    // Notifies under the lock so that a waiter that returns and destroys the gate never races
    // with the notification.
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// False if the gate was not opened within the safety limit.
    bool wait() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kThreadTimeout, [this] { return m_open; });
    }
    bool isOpen() {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

/// Counts arrivals; waiters block until the count reaches a target.
class Counter {
public:
    void arrive() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(int target) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kThreadTimeout, [&] { return m_count >= target; });
    }
    int count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

/// A manual clock for the case and a main run loop without leftovers before and after it.
class MainLoopTest : public ::testing::Test {
protected:
    MainLoopTest() { loop.discardPendingWork(); }
    ~MainLoopTest() override { loop.discardPendingWork(); }

    double elapsed() const { return time.now() - m_start; }

    base::ManualClockScope time;
    base::RunLoop& loop = base::RunLoop::main();

private:
    double m_start = time.now();
};

} // namespace testsupport
