#include "platform/base/ThreadPool.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>

namespace base::detail {

namespace {

thread_local bool t_isPoolWorker = false;

void nameThread(const std::string& name) {
    // Linux limits thread names to 15 characters.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

bool entryLater(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

} // namespace

void runLogged(const char* where, const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& error) {
        Log::error("dispatch", std::string("task on ") + where + " threw: " + error.what());
    } catch (...) {
        Log::error("dispatch", std::string("task on ") + where + " threw an unknown exception");
    }
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool* pool =
        new ThreadPool(std::max<std::size_t>(2, std::thread::hardware_concurrency()));
    return *pool;
}

ThreadPool::ThreadPool(std::size_t workers) {
    m_threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        m_threads.emplace_back([this, i] { workerLoop(i); });
    }
}

bool ThreadPool::isWorkerThread() {
    return t_isPoolWorker;
}

void ThreadPool::submit(PoolLane lane, Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_lanes[static_cast<std::size_t>(lane)].push_back(std::move(job));
    }
    m_wake.notify_one();
}

void ThreadPool::workerLoop(std::size_t index) {
    t_isPoolWorker = true;
    nameThread("tsn.pool." + std::to_string(index));
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return std::any_of(m_lanes.begin(), m_lanes.end(),
                                   [](const auto& lane) { return !lane.empty(); });
            });
            for (auto& lane : m_lanes) {
                if (!lane.empty()) {
                    job = std::move(lane.front());
                    lane.pop_front();
                    break;
                }
            }
        }
        runLogged("the thread pool", job);
    }
}

DelayedJobs& DelayedJobs::shared() {
    static DelayedJobs* instance = new DelayedJobs();
    return *instance;
}

DelayedJobs::DelayedJobs() {
    Clock::addChangeListener([this] {
        {
            std::lock_guard lock(m_mutex);
            ++m_wakeCount;
        }
        m_wake.notify_all();
    });
    m_thread = std::thread([this] { loop(); });
}

void DelayedJobs::schedule(double dueTime, std::function<void()> submit) {
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(Entry{dueTime, m_nextSequence++, std::move(submit)});
        std::push_heap(m_entries.begin(), m_entries.end(),
                       [](const Entry& a, const Entry& b) { return entryLater(a, b); });
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

std::vector<std::function<void()>> DelayedJobs::takeDueLocked(double now) {
    std::vector<std::function<void()>> due;
    const auto later = [](const Entry& a, const Entry& b) { return entryLater(a, b); };
    while (!m_entries.empty() && m_entries.front().due <= now + RunLoop::kDueTolerance) {
        std::pop_heap(m_entries.begin(), m_entries.end(), later);
        due.push_back(std::move(m_entries.back().submit));
        m_entries.pop_back();
    }
    return due;
}

void DelayedJobs::submitDue() {
    const double now = Clock::currentTime();
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(m_mutex);
        due = takeDueLocked(now);
    }
    for (auto& submit : due) {
        runLogged("the delayed-task scheduler", submit);
    }
}

std::optional<double> DelayedJobs::nextDueTime() {
    std::lock_guard lock(m_mutex);
    if (m_entries.empty()) {
        return std::nullopt;
    }
    return m_entries.front().due;
}

void DelayedJobs::loop() {
    nameThread("tsn.delayed");
    std::unique_lock lock(m_mutex);
    for (;;) {
        const std::shared_ptr<Clock> clock = Clock::current();
        const double now = clock->now();
        std::vector<std::function<void()>> due = takeDueLocked(now);
        if (!due.empty()) {
            lock.unlock();
            for (auto& submit : due) {
                runLogged("the delayed-task scheduler", submit);
            }
            lock.lock();
            continue;
        }
        const std::uint64_t seen = m_wakeCount;
        const auto woken = [this, seen] { return m_wakeCount != seen; };
        if (m_entries.empty() || dynamic_cast<const ManualClock*>(clock.get()) != nullptr) {
            // A manual clock only moves by a step, which wakes us through the change listener.
            m_wake.wait(lock, woken);
        } else {
            const double wait = std::min(m_entries.front().due - now, 3600.0);
            m_wake.wait_for(lock, std::chrono::duration<double>(wait), woken);
        }
    }
}

} // namespace base::detail
