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
#include <string>
#include <string_view>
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
    /// thread; ignored after stop(). Returns how many of them were not watched before.
    std::size_t watch(const std::vector<std::filesystem::path>& folders);
    /// Also watches the folder holding `path` for an entry of that name appearing or going, so
    /// that a folder deleted and made again is noticed (other entries there are ignored). An
    /// empty path stops it. Any thread; ignored after stop().
    void watchEntry(const std::filesystem::path& path);
    /// Ends the thread and waits for it, then lets go of the watches. Idempotent. Not from the
    /// callback.
    void stop();
    /// Tells of no change from now on and asks the thread to end, without waiting for it (a
    /// callback already under way finishes). stop() or the destructor still wait. Any thread.
    void requestStop();

    bool isRunning() const;
    std::vector<std::filesystem::path> watchedFolders() const;

private:
    void run();
    /// Reads the pending events; true when one of them matters.
    bool drainEvents();
    /// Whether an event of watch `wd` for the entry `name` matters. Under m_mutex.
    bool mattersLocked(int wd, std::string_view name) const;
    /// Forgets every watch of descriptor `wd`, whose folder was deleted or moved away (the
    /// kernel keeps a moved folder's watch: it is removed). False when none was known. Under
    /// m_mutex.
    bool forgetLocked(int wd, bool moved);
    /// Removes a watch descriptor unless another watch still uses it. Under m_mutex.
    void releaseLocked(int wd, const std::filesystem::path& path);

    Callback m_onChange;
    mutable std::mutex m_mutex;
    int m_inotifyFd = -1;
    int m_stopFd = -1;
    bool m_stopped = false;
    std::map<std::filesystem::path, int> m_watches;
    /// The folder holding the watched entry, its descriptor (-1: none) and the entry's name.
    std::filesystem::path m_entryFolder;
    int m_entryWatch = -1;
    std::string m_entryName;
    /// The watched entry's folder (the library) lost its watch and has not been watched since.
    bool m_libraryGone = false;
    std::thread m_thread;
};

} // namespace sys
