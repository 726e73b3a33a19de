#include "platform/base/ThreadPool.h"

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/ProcessEnd.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace base::detail {

namespace {

// A quarter of a millisecond: short beside a frame, long beside a switch of threads.
constexpr std::uint64_t kPoolShortSlice = 250'000;

thread_local bool t_isPoolWorker = false;
thread_local PoolLane t_poolLane = PoolLane::High;
// True while the calling thread runs a pool job or an own thread's job.
thread_local bool t_isRunningJob = false;

// The shared instances once made (they are never destroyed), for the end of the process.
std::atomic<ThreadPool*> g_threadPool{nullptr};
std::atomic<DelayedJobs*> g_delayedJobs{nullptr};

void nameThread(const std::string& name) {
    // Linux limits thread names to 15 characters.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

// The argument of the sched_setattr system call (its first, version-1 layout).
struct PoolSchedAttributes {
    std::uint32_t size = sizeof(PoolSchedAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0; // for the fair policies: the time slice asked for
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    std::uint32_t utilMin = 0;
    std::uint32_t utilMax = 0;
};

// Lowers the calling thread's scheduling priority. Linux applies nice values and policies per
// thread; a thread can always lower its own priority, never raise it again without privileges,
// which is why each set of workers keeps one niceness for its whole life.
void applyNiceness(PoolNiceness niceness) {
    if (niceness.niceIncrement <= 0 && !niceness.batch) {
        return;
    }
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) {
        Log::warning("dispatch", "a worker could not read its priority");
        return;
    }
    const int wanted = std::min(current + std::max(niceness.niceIncrement, 0), 19);
    PoolSchedAttributes attributes;
    attributes.policy = niceness.batch ? SCHED_BATCH : SCHED_OTHER;
    attributes.nice = wanted;
    attributes.runtime = niceness.sliceNanoseconds;
    if (::syscall(SYS_sched_setattr, 0, &attributes, 0U) == 0) {
        return;
    }
    // Kernels without sched_setattr: the policy and the nice value one by one.
    if (niceness.batch) {
        sched_param parameters{};
        if (::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters) != 0) {
            Log::warning("dispatch", "a worker could not take the batch scheduling policy");
        }
    }
    if (::setpriority(PRIO_PROCESS, thread, wanted) != 0) {
        Log::warning("dispatch", "a worker could not lower its priority");
    }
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

PoolNiceness nicenessFor(PoolLane lane) {
    switch (lane) {
    case PoolLane::High:
    case PoolLane::Default:
        return {};
    case PoolLane::Low:
        return {10, true, kPoolShortSlice};
    case PoolLane::Background:
        return {39, true, kPoolShortSlice}; // the lowest level there is
    }
    return {};
}

std::size_t usableProcessorCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool* pool = [] {
        auto* made = new ThreadPool(std::max<std::size_t>(2, usableProcessorCount()));
        g_threadPool.store(made, std::memory_order_release);
        // The last resort for programs that end without stopping background work themselves:
        // it runs before the statics made before the pool are destroyed.
        std::atexit([] { endBackgroundWork(); });
        return made;
    }();
    return *pool;
}

ThreadPool* ThreadPool::ifStarted() {
    return g_threadPool.load(std::memory_order_acquire);
}

bool ThreadPool::beginRunning() {
    std::lock_guard lock(m_runningMutex);
    if (m_stopping) {
        return false;
    }
    ++m_running;
    return true;
}

void ThreadPool::endRunning() {
    {
        std::lock_guard lock(m_runningMutex);
        --m_running;
    }
    m_runningChanged.notify_all();
}

bool ThreadPool::stopForExit(double limitSeconds) {
    std::unique_lock lock(m_runningMutex);
    m_stopping = true;
    // A job that ends the process does not wait for itself.
    const std::size_t calling = t_isRunningJob ? 1 : 0;
    return m_runningChanged.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                                     [this, calling] { return m_running <= calling; });
}

bool ThreadPool::isIdle(std::size_t callingJobs) {
    // A worker counts itself as running under its set's mutex before it takes a job off a lane,
    // so with every set held, a job is either on a lane or counted.
    std::scoped_lock sets(m_sets[0].mutex, m_sets[1].mutex, m_sets[2].mutex);
    for (auto& set : m_sets) {
        for (const auto& lane : set.lanes) {
            if (!lane.empty()) {
                return false;
            }
        }
    }
    std::lock_guard lock(m_runningMutex);
    return m_running <= callingJobs;
}

bool ThreadPool::waitUntilIdle(double limitSeconds) {
    const std::size_t calling = t_isRunningJob ? 1 : 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!isIdle(calling)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

ThreadPool::ThreadPool(std::size_t workersPerSet) : m_workersPerSet(workersPerSet) {}

bool ThreadPool::isWorkerThread() {
    return t_isPoolWorker;
}

PoolLane ThreadPool::currentLane() {
    return t_isPoolWorker ? t_poolLane : PoolLane::High;
}

ThreadPool::WorkerSet& ThreadPool::setFor(PoolLane lane) {
    switch (lane) {
    case PoolLane::High:
    case PoolLane::Default:
        return m_sets[0];
    case PoolLane::Low:
        return m_sets[1];
    case PoolLane::Background:
        return m_sets[2];
    }
    return m_sets[0];
}

void ThreadPool::submit(PoolLane lane, Job job) {
    WorkerSet& set = setFor(lane);
    Sleeper* woken = nullptr;
    {
        std::lock_guard lock(set.mutex);
        set.lanes[static_cast<std::size_t>(lane)].push_back(std::move(job));
        if (set.threads.empty()) {
            const auto setIndex = static_cast<std::size_t>(&set - m_sets.data());
            const char* prefix = setIndex == 0   ? "tsn.pool."
                                 : setIndex == 1 ? "tsn.low."
                                                 : "tsn.bg.";
            set.threads.reserve(m_workersPerSet);
            for (std::size_t i = 0; i < m_workersPerSet; ++i) {
                set.threads.emplace_back(
                    [this, &set, niceness = nicenessFor(lane), name = prefix + std::to_string(i)] {
                        workerLoop(set, niceness, name);
                    });
            }
        }
        // One sleeping worker for one job; a busy one takes the next job when it is done.
        if (!set.idle.empty()) {
            woken = set.idle.back();
            set.idle.pop_back();
        }
    }
    if (woken != nullptr) {
        woken->wake.release();
    }
}

ThreadPool::Job ThreadPool::takeJobLocked(WorkerSet& set) {
    for (std::size_t lane = 0; lane < std::size(set.lanes); ++lane) {
        if (!set.lanes[lane].empty()) {
            Job job = std::move(set.lanes[lane].front());
            set.lanes[lane].pop_front();
            t_poolLane = static_cast<PoolLane>(lane);
            return job;
        }
    }
    return {};
}

void ThreadPool::workerLoop(WorkerSet& set, PoolNiceness niceness, std::string name) {
    t_isPoolWorker = true;
    nameThread(name);
    applyNiceness(niceness);
    Sleeper sleeper;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(set.mutex);
            // Once the process ends, jobs stay queued: the statics they use are going away.
            if (beginRunning()) {
                job = takeJobLocked(set);
                if (!job) {
                    endRunning();
                }
            }
            if (!job) {
                // Woken by the submit that takes this worker off the list, never by another.
                set.idle.push_back(&sleeper);
            }
        }
        if (!job) {
            sleeper.wake.acquire();
            continue;
        }
        t_isRunningJob = true;
        runLogged("the thread pool", job);
        job = nullptr; // its captures go while the job still counts as running
        t_isRunningJob = false;
        endRunning();
    }
}

bool startOwnThread(const std::string& name, PoolLane lane, ThreadPool::Job job) {
    ThreadPool& pool = ThreadPool::shared();
    if (!pool.beginRunning()) {
        return true; // the process is ending: like a queued job, it never runs
    }
    try {
        std::thread([&pool, name, niceness = nicenessFor(lane), job = std::move(job)]() mutable {
            nameThread(name);
            applyNiceness(niceness);
            t_isRunningJob = true;
            runLogged(name.c_str(), job);
            job = nullptr;
            t_isRunningJob = false;
            pool.endRunning();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        pool.endRunning();
        return false;
    }
}

DelayedJobs& DelayedJobs::shared() {
    static DelayedJobs* instance = [] {
        auto* made = new DelayedJobs();
        g_delayedJobs.store(made, std::memory_order_release);
        return made;
    }();
    return *instance;
}

DelayedJobs* DelayedJobs::ifStarted() {
    return g_delayedJobs.load(std::memory_order_acquire);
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

void DelayedJobs::stopForExit() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        ++m_wakeCount;
    }
    m_wake.notify_all();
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
        if (m_stopped) {
            // The process is ending: the clock and the queues are not to be touched again.
            m_wake.wait(lock, [] { return false; });
        }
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
