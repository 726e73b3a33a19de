/*
 * Watches a set of folders, plus the parent folder of one entry (the photo library), with inotify
 * on a thread of its own, and calls the callback once changes settle. The thread polls an eventfd
 * that signals stop, and the inotify descriptor. Events are drained and filtered: in the parent
 * folder only events for the entry's name count, and names starting with '.' never do. A pending
 * change fires after a quiet period or kLongestDelay after its first event. m_mutex guards the
 * watch table, the entry fields and the stop flag. watch() and watchEntry() do nothing before
 * start() or after stop().
 */
#include "platform/sys/FolderWatcher.h"

#include "platform/base/Log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

namespace sys {

namespace {

constexpr std::string_view kFolderWatcherLog = "photos.watch";

// Creations, deletions, moves in and out, finished writes and attribute changes inside a folder,
// and deletion or moving of the folder itself. IN_ONLYDIR makes a watch on a non-folder fail.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;

} // namespace

FolderWatcher::FolderWatcher(Callback onChange) : m_onChange(std::move(onChange)) {}

FolderWatcher::~FolderWatcher() {
    // stop() joins the thread before any descriptor is closed, so the thread never reads a closed
    // one.
    stop();
    std::lock_guard lock(m_mutex);
    if (m_inotifyFd >= 0) {
        ::close(m_inotifyFd);
    }
    if (m_stopFd >= 0) {
        ::close(m_stopFd);
    }
}

bool FolderWatcher::start() {
    std::lock_guard lock(m_mutex);
    // After a stop the watcher never starts again. A second start() reports whether the thread
    // exists.
    if (m_stopped || m_thread.joinable()) {
        return m_thread.joinable();
    }
    // Non-blocking, so drainEvents reads until the queue is empty instead of blocking.
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0) {
        base::Log::warning(kFolderWatcherLog, std::string("inotify is not available (") +
                                                  std::strerror(errno) +
                                                  "); photo library changes are not noticed");
        return false;
    }
    // Writing to this eventfd wakes poll() in run() when a stop is requested.
    m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_stopFd < 0) {
        base::Log::warning(kFolderWatcherLog,
                           std::string("cannot make an event descriptor: ") + std::strerror(errno));
        ::close(m_inotifyFd);
        m_inotifyFd = -1;
        return false;
    }
    // The thread starts only once both descriptors exist.
    m_thread = std::thread([this] { run(); });
    return true;
}

bool FolderWatcher::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_stopped;
}

void FolderWatcher::releaseLocked(int wd, const std::filesystem::path& path) {
    // The same folder may be watched under another name, or as the entry's folder: keep
    // descriptors in use.
    bool shared = m_entryWatch == wd && m_entryFolder != path;
    for (const auto& [other, otherWd] : m_watches) {
        shared = shared || (other != path && otherWd == wd);
    }
    if (!shared) {
        ::inotify_rm_watch(m_inotifyFd, wd); // fails harmlessly when gone
    }
}

std::size_t FolderWatcher::watch(const std::vector<std::filesystem::path>& folders) {
    std::lock_guard lock(m_mutex);
    // Returns 0 before start(), after stop() or when inotify failed.
    if (m_stopped || m_inotifyFd < 0) {
        return 0;
    }
    std::size_t added = 0;
    // Duplicates collapse; paths are compared as written, not resolved.
    const std::set<std::filesystem::path> wanted(folders.begin(), folders.end());
    // Watches no longer wanted go first, so a shared descriptor is released only when no remaining
    // path uses it.
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (wanted.count(it->first) == 0) {
            const auto [path, wd] = *it;
            it = m_watches.erase(it);
            releaseLocked(wd, path);
        } else {
            ++it;
        }
    }
    for (const auto& folder : wanted) {
        if (m_watches.count(folder) != 0) {
            continue;
        }
        // Returns the number of new watches; folders already watched and failed ones do not count.
        const int wd = ::inotify_add_watch(m_inotifyFd, folder.c_str(), kWatchMask);
        if (wd < 0) {
            base::Log::warning(kFolderWatcherLog,
                               "cannot watch " + folder.string() + ": " + std::strerror(errno));
            continue;
        }
        m_watches.emplace(folder, wd);
        ++added;
        // The library path is the entry's parent joined with its name; seeing it watched again
        // clears the gone state.
        if (m_libraryGone && !m_entryName.empty() && folder == m_entryFolder / m_entryName) {
            m_libraryGone = false;
            base::Log::info(kFolderWatcherLog,
                            "the photo library folder " + folder.string() + " is watched again");
        }
    }
    return added;
}

void FolderWatcher::watchEntry(const std::filesystem::path& path) {
    std::lock_guard lock(m_mutex);
    if (m_stopped || m_inotifyFd < 0) {
        return;
    }
    const std::filesystem::path folder = path.parent_path();
    const std::string name = path.filename().string();
    // Same parent folder: only the name changes and the existing watch is kept.
    if (m_entryWatch >= 0 && folder == m_entryFolder) {
        m_entryName = name;
        return;
    }
    if (m_entryWatch >= 0) {
        const int old = std::exchange(m_entryWatch, -1);
        releaseLocked(old, std::exchange(m_entryFolder, {}));
    }
    m_entryName.clear();
    // A path without a parent or a name leaves no entry watched.
    if (folder.empty() || name.empty()) {
        return;
    }
    // The parent is watched because the library itself may be missing; mattersLocked filters the
    // parent's events by name.
    const int wd = ::inotify_add_watch(m_inotifyFd, folder.c_str(), kWatchMask);
    if (wd < 0) {
        // Without the parent the library cannot come back either; its own watch still works.
        base::Log::info(kFolderWatcherLog,
                        "cannot watch " + folder.string() + ": " + std::strerror(errno));
        return;
    }
    m_entryFolder = folder;
    m_entryWatch = wd;
    m_entryName = name;
}

bool FolderWatcher::forgetLocked(int wd, bool moved) {
    // An empty path when no entry is set, so no watched folder matches it.
    const std::filesystem::path library =
        m_entryName.empty() ? std::filesystem::path() : m_entryFolder / m_entryName;
    bool known = false;
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (it->second != wd) {
            ++it;
            continue;
        }
        known = true;
        // The library's loss is logged once, until watch() sees it again.
        if (!library.empty() && it->first == library && !m_libraryGone) {
            m_libraryGone = true;
            base::Log::info(kFolderWatcherLog, "the photo library folder " + library.string() +
                                                   (moved ? " was moved away" : " went away") +
                                                   "; it is watched again once it is back");
        }
        it = m_watches.erase(it);
    }
    if (wd == m_entryWatch) {
        known = true;
        m_entryWatch = -1; // watchEntry() adds it again once the folder is there
    }
    if (moved && known) {
        // A moved folder keeps its watch wherever it went: nothing there is ours any more.
        ::inotify_rm_watch(m_inotifyFd, wd);
    }
    // True when the descriptor was one of ours, which makes the event relevant.
    return known;
}

bool FolderWatcher::mattersLocked(int wd, std::string_view name) const {
    // Any event on a watched folder counts.
    for (const auto& [path, folderWd] : m_watches) {
        if (folderWd == wd) {
            return true;
        }
    }
    // In the entry's parent folder only events naming the entry count.
    return wd == m_entryWatch && name == m_entryName;
}

std::vector<std::filesystem::path> FolderWatcher::watchedFolders() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::filesystem::path> folders;
    for (const auto& [path, wd] : m_watches) {
        folders.push_back(path);
    }
    return folders;
}

void FolderWatcher::requestStop() {
    // Idempotent; it only sets the flag and wakes the thread, without joining it.
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    if (m_stopFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    }
}

void FolderWatcher::stop() {
    requestStop();
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        // The thread is moved out under the lock and joined without it, because the thread takes
        // m_mutex while it works.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        thread.join();
    }
    // Closing the inotify descriptor retires its watches, which waits for the kernel: done here,
    // where the caller chose to wait, not wherever the last owner lets go.
    std::lock_guard lock(m_mutex);
    // The stop descriptor stays open until the destructor.
    if (!m_thread.joinable() && m_inotifyFd >= 0) {
        ::close(m_inotifyFd);
        m_inotifyFd = -1;
        m_watches.clear();
        m_entryWatch = -1;
    }
}

bool FolderWatcher::drainEvents() {
    // 16 KiB holds many events in each read.
    alignas(inotify_event) char buffer[16 * 1024];
    bool relevant = false;
    for (;;) {
        // Reads until the non-blocking descriptor is empty (-1 with EAGAIN) or returns 0.
        const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return relevant;
        }
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event{};
            // The fixed header is copied out; the name follows it, and len counts the name with
            // its padding.
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = event.len > 0 ? buffer + offset + sizeof(inotify_event) : "";
            // The next record starts right after this name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // The kernel dropped events, so a change is assumed.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                relevant = true; // lost events
                continue;
            }
            // The lock is taken for one event at a time and released before the next.
            std::lock_guard lock(m_mutex);
            // IN_IGNORED also follows our own inotify_rm_watch; by then that descriptor is no
            // longer in the table, so it does not count as a change.
            if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                // A watched folder went away. Its watch is forgotten, so that a folder made
                // again under that name gets a watch of its own at the next walk, which this
                // event brings about.
                relevant = forgetLocked(event.wd, (event.mask & IN_MOVE_SELF) != 0) || relevant;
                continue;
            }
            if (!mattersLocked(event.wd, name)) {
                continue; // another entry of the library's parent folder
            }
            // Hidden and temporary names starting with '.' are ignored. An event on the folder
            // itself has an empty name and counts.
            if (name[0] != '.') {
                relevant = true;
            }
        }
    }
}

void FolderWatcher::run() {
    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point firstEvent;
    for (;;) {
        // With nothing pending poll waits with no timeout.
        int timeout = -1;
        if (pending) {
            // The wait is the quiet period, cut to the time left before kLongestDelay from the
            // first event and never below 0.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                firstEvent + kLongestDelay - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::min<std::int64_t>(kQuietPeriod.count(), left.count())));
        }
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_inotifyFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            base::Log::warning(kFolderWatcherLog,
                               std::string("waiting for folder changes failed: ") +
                                   std::strerror(errno));
            return;
        }
        // A stop is checked first, and a pending change is dropped.
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        // Only relevant events start a pending change; later ones neither restart it nor move
        // firstEvent.
        if ((fds[1].revents & POLLIN) != 0 && drainEvents() && !pending) {
            pending = true;
            firstEvent = Clock::now();
        }
        // A timeout with no event is a quiet period. Any event, even an irrelevant one, restarts
        // the wait.
        const bool quiet = ready == 0;
        // Under steady changes the callback still runs kLongestDelay after the first event.
        if (pending && (quiet || Clock::now() - firstEvent >= kLongestDelay)) {
            pending = false;
            {
                std::lock_guard lock(m_mutex);
                // Once a stop has been requested the callback is no longer called.
                if (m_stopped) {
                    return; // asked to stop: nothing more is told
                }
            }
            // The callback runs on this thread without m_mutex held.
            if (m_onChange) {
                m_onChange();
            }
        }
    }
}

} // namespace sys
