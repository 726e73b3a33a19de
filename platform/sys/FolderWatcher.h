#pragma once

// Tells when the entries of a few folders change, through inotify, on a thread of its own.
// Bursts are coalesced: the callback runs once the folders have been quiet for a moment (and at
// the latest a second after the first event of a burst). Changes to hidden entries (names
// starting with '.', such as temporary files being written) are ignored.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sys {

class FolderWatcher {
public:
    using Callback = std::function<void()>;

    static constexpr std::chrono::milliseconds kQuietPeriod{100};
    static constexpr std::chrono::milliseconds kLongestDelay{1000};

    /// `onChange` runs on the watcher's thread; it must not call stop() or destroy the watcher.
    explicit FolderWatcher(Callback onChange);
    /// Stops and joins the thread.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    /// Starts the thread. False (logged) when inotify is not available; the watcher then stays
    /// idle.
    bool start();
    /// Watches exactly these folders from now on (folders already watched stay watched). Any
    /// thread; ignored after stop().
    void watch(const std::vector<std::filesystem::path>& folders);
    /// Ends the thread. Idempotent. Not from the callback.
    void stop();

    bool isRunning() const;
    std::vector<std::filesystem::path> watchedFolders() const;

private:
    void run();
    /// Reads the pending events; true when one of them matters.
    bool drainEvents();

    Callback m_onChange;
    mutable std::mutex m_mutex;
    int m_inotifyFd = -1;
    int m_stopFd = -1;
    bool m_stopped = false;
    std::map<std::filesystem::path, int> m_watches;
    std::thread m_thread;
};

} // namespace sys
