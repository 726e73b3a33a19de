#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace base {

/// A dedicated long-lived thread running posted tasks one at a time in FIFO order (a network
/// thread, a decoder thread). Exceptions escaping a task are logged. Thread-safe.
class WorkerThread {
public:
    explicit WorkerThread(std::string name);
    /// Stops and joins (see `stop`).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    /// Starts the thread; does nothing if it already runs or has been stopped.
    void start();

    /// Queues a task. Returns false (and drops the task) once `stop` has been called. Tasks
    /// posted before `start` run once it starts.
    bool post(std::function<void()> task);

    /// Refuses new tasks, lets the thread run the tasks already posted, and joins it. From a
    /// task of this thread it only asks the thread to end after the current task (a thread cannot
    /// join itself); the destructor then detaches it.
    void stop();

    bool isRunning() const;

    /// True on this worker's thread.
    bool isCurrent() const;

    const std::string& name() const { return m_name; }

private:
    struct State;
    std::string m_name;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace base
