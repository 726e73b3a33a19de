/*
 * Runs posted tasks on one dedicated thread through a mutex-guarded queue and flags in a State
 * object. The thread's lambda holds its own shared reference to that State, so the State outlives
 * a detached WorkerThread. post appends a task under the lock and wakes the thread. The thread
 * pops one task at a time, runs it with the lock released, and exits once stopping is set and the
 * queue is empty.
 */
#include "platform/base/WorkerThread.h"

#include "platform/base/Log.h"
#include "platform/base/ThreadPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>

namespace base {

struct WorkerThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool started = false;
    bool stopping = false;
    // start sets this under the lock; isCurrent compares against it.
    std::thread::id threadId;
};

WorkerThread::WorkerThread(std::string name)
    : m_name(std::move(name)), m_state(std::make_shared<State>()) {}

WorkerThread::~WorkerThread() {
    stop();
    if (m_thread.joinable()) {
        m_thread.detach(); // destroyed from its own task: it ends by itself after that task
    }
}

void WorkerThread::start() {
    std::lock_guard lock(m_state->mutex);
    // A stopped worker never restarts, and a second start does nothing.
    if (m_state->started || m_state->stopping) {
        return;
    }
    m_state->started = true;
    // The lambda copies the shared state and the name instead of capturing this, so it never
    // touches the WorkerThread object.
    m_thread = std::thread([state = m_state, name = m_name] {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        const std::string where = "worker thread " + name;
        std::unique_lock queueLock(state->mutex);
        for (;;) {
            // The predicate absorbs spurious wakeups. After stop, the thread keeps draining the
            // tasks still queued.
            state->wake.wait(queueLock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) {
                return; // stopping and drained
            }
            std::function<void()> task = std::move(state->tasks.front());
            state->tasks.pop_front();
            // The lock is released while the task runs, so the task can itself post or stop
            // without deadlocking.
            queueLock.unlock();
            detail::runLogged(where.c_str(), task);
            // The task is destroyed before the lock is retaken, so the destructors of its captured
            // objects also run unlocked.
            task = nullptr;
            queueLock.lock();
        }
    });
    // start still holds the lock, and the new thread blocks on that lock before taking any task.
    // So threadId is set before any task can call isCurrent.
    m_state->threadId = m_thread.get_id();
}

bool WorkerThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopping) {
            Log::warning("thread", "task posted to stopped worker thread " + m_name + " dropped");
            return false;
        }
        m_state->tasks.push_back(std::move(task));
    }
    // Notifying after the lock is released spares the woken thread from blocking on it again.
    m_state->wake.notify_one();
    return true;
}

void WorkerThread::stop() {
    // Tasks of a never-started worker move here and are destroyed at function exit, after the lock
    // is released.
    std::deque<std::function<void()>> neverRun;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        if (!m_state->started) {
            neverRun.swap(m_state->tasks); // nobody will run them
        }
    }
    m_state->wake.notify_one();
    if (isCurrent()) {
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool WorkerThread::isRunning() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->started && !m_state->stopping;
}

bool WorkerThread::isCurrent() const {
    std::lock_guard lock(m_state->mutex);
    // The started check keeps a default threadId from matching before the thread exists.
    return m_state->started && m_state->threadId == std::this_thread::get_id();
}

} // namespace base
