#pragma once

// The application's side of the page helper launcher (tessivane-html --launcher, see
// html/process/HtmlHelperLauncher.h and htmlwire/HtmlLauncherProtocol.h): it starts the launcher
// once, asks it for a helper per page (one asked for ahead, so that a load takes one that is
// there), tells it what each helper may take and when each request is answered, has it end a
// helper, and learns from it how each helper ended, as the application can wait only for its
// own children.
//
// The launcher is started from one thread of its own that lives as long as the process (it
// dies with the thread that started it), with an argument vector (posix_spawn, no shell), the
// minimal environment htmlHelperEnvironment makes of the one the main thread had when the
// last view was made, its socket as descriptor 3 and /dev/null as input; the first launcher of
// the run has its first helper say what confines it. That thread also reads everything the
// launcher sends, checks it (anything malformed ends the launcher), and ends and reaps the
// launcher; it never holds the lock while it waits (on the launcher's socket, a send, a reap),
// so that the main thread never waits for the launcher.
//
// Waits on the launcher follow its progress, not the clock: while it starts, while a helper
// asked of it is sent and answered, it is ended as stuck (SIGKILL) only once it has taken no
// processor time for the settings' stall (kHtmlStallSeconds: it is stopped, or hangs); however
// slowly a busy machine lets it run, it is waited for. A launcher that ends (stuck, killed,
// crashed) is started again when a helper is next wanted, after a pause that doubles with each
// launcher that ends before a helper is handed to a load (from 100 ms to 3.2 s; the third in a
// row is logged, once); another program is started at once. A load waits through the pauses and
// is served by the next launcher; it is refused (with one log line) only when the program cannot
// be started, exits before it is ready (it cannot serve), sends anything malformed, or when
// kHtmlLauncherEndsPerLoad launchers end in a row while it waits.
//
// A helper is named by the request that started it, never by its pid: the launcher reaps it as
// soon as it ends, and its pid may then be another process's. The application ends a helper by
// asking the launcher (EndHelper), which signals only a child it has not reaped. Grants, answers
// and ends are written to the launcher's socket by the caller at once (it never waits: the
// thread sends them when the socket is full), so that a request's grant is with the launcher
// before the request is with the helper.
//
// Thread-safe.

#include "platform/base/Bytes.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "platform/kit/htmlhost/HtmlProgressWatch.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kit {

namespace htmlwire {
struct LauncherReport;
} // namespace htmlwire

/// A helper the launcher started: the request that started it (how it is named), its pid (what
/// it was while the launcher had it: a reading only, never a signal) and the application's end
/// of its socket (non-blocking).
struct HtmlStartedHelper {
    std::uint64_t id = 0;
    int pid = -1;
    int fd = -1;
};

/// How a helper ended, as the launcher reported it.
struct HtmlHelperEnd {
    enum class How {
        Exited,
        Signalled,
        /// The launcher ended first (its helpers die with it): nobody knows how.
        WithLauncher,
    };
    How how = How::WithLauncher;
    /// The exit code, or the signal's number.
    int value = 0;
};

class HtmlLauncherClient {
public:
    static HtmlLauncherClient& shared();

    void setSettings(HtmlHelperSettings settings);
    HtmlHelperSettings settings();
    /// Takes the environment the launcher starts with (main thread: see prepareHtmlHelper) and
    /// asks for a helper ahead if there is none.
    void prepare();
    /// The helper asked for ahead (asked for now when there is none, the launcher started when
    /// it is not); an error text when none could be had (see the header).
    std::optional<HtmlStartedHelper> take(std::string& error);
    /// Asks for the next helper ahead unless there is one.
    void startNext();
    /// Has the launcher end the helper `id` unless it was reported ended; its end is still
    /// waited for.
    void kill(std::uint64_t id);
    /// Has the launcher end the helper `id` unless it was reported ended; nobody waits for its
    /// end.
    void forget(std::uint64_t id);
    /// Tells the launcher that the helper `id` is about to be sent a build with its first
    /// screen, or a block of `tiles` tiles, so that it lets the helper take that request's
    /// processor budget (the settings' figures); without it the launcher ends a helper that
    /// takes more than it waits may take. Never waits.
    void grantBuild(std::uint64_t id);
    void grantTiles(std::uint64_t id, std::size_t tiles);
    /// Tells the launcher that the request of the helper `id` is answered whole: from now it
    /// may take no more than a helper that waits. Never waits.
    void answered(std::uint64_t id);
    /// How `id` ended, once the launcher says so (the record is then gone); nothing when it
    /// did not say within `seconds`.
    std::optional<HtmlHelperEnd> waitForEnd(std::uint64_t id, double seconds);
    HtmlHelperProcesses processes();
    /// Tests: called on the client's thread with each launcher's program and pid right after it
    /// is spawned, the lock released (settings it sets come while that launcher starts).
    /// Empty: none.
    void setSpawnedHookForTests(std::function<void(const std::string& program, int pid)> hook);

private:
    struct Helper {
        int pid = -1;
        bool ended = false;
        /// Whether anyone will ask how it ended.
        bool wanted = true;
        HtmlHelperEnd end;
    };
    struct Pending {
        std::uint64_t request = 0;
        /// The application's end of the helper's socket.
        int fd = -1;
        std::uint64_t version = 0;
    };
    enum class LauncherEnd {
        /// Asked for (another program): the next one starts at once.
        Asked,
        /// By itself, or it was ended for what it did or did not do: the next one is paced.
        Unasked,
    };
    /// What reading the launcher's socket found.
    enum class Reading { Fine, Closed, Malformed };

    HtmlLauncherClient() = default;
    void startThreadLocked();
    void wakeLocked();
    void run();
    /// Whether the thread waits on the launcher now (it starts, a request is under way, notes
    /// wait to be sent): it then looks at its progress.
    bool waitingOnLauncherLocked() const;
    /// When the thread must look again without being woken (nothing: only when woken).
    std::optional<std::chrono::steady_clock::time_point> nextLookLocked() const;
    /// Starts the launcher (the lock is released meanwhile).
    void startLauncher(std::unique_lock<std::mutex>& lock);
    /// Ends the launcher (the lock is released while it is ended and reaped): its helpers are
    /// gone with it. `error` (may be empty) refuses the load waiting, or else the next. How it
    /// ended (waitpid's status).
    int endLauncher(std::unique_lock<std::mutex>& lock, LauncherEnd how, const std::string& error);
    /// Asks the launcher for a helper (the lock is released while the request is sent).
    void askForHelper(std::unique_lock<std::mutex>& lock);
    /// Sends `note` (a grant, an answer, an end) now if the socket takes it, else has the thread
    /// send it after those queued.
    void noteLocked(base::Bytes note);
    void grantLocked(std::uint64_t id, double seconds);
    /// Sends the notes queued (the lock is released while they are sent).
    void sendNotes(std::unique_lock<std::mutex>& lock);
    /// Reads what the launcher sent; `error` says what was malformed.
    Reading readReportsLocked(std::string& error);
    bool takeReadyLocked(const htmlwire::LauncherReport& report);
    bool takeStartedLocked(const htmlwire::LauncherReport& report);
    bool takeEndedLocked(const htmlwire::LauncherReport& report);
    void dropSpareLocked();
    void setErrorLocked(const std::string& error);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    HtmlHelperSettings m_settings;
    std::uint64_t m_version = 1;
    /// What the launcher starts with: the environment when the last view was made.
    std::vector<std::string> m_environment;
    bool m_started = false;
    int m_wake[2] = {-1, -1};

    int m_launcherPid = -1;
    /// The launcher's socket: opened and closed by the thread (closed unlocked once it is -1
    /// here), written under the lock by those with a note to send.
    int m_control = -1;
    bool m_launcherReady = false;
    /// Whether the launcher is making progress while the thread waits on it (the thread's
    /// only).
    HtmlProgressWatch m_launcherWatch;
    std::string m_launcherProgram;
    bool m_restartLauncher = false;
    bool m_confinementLogged = false;
    /// Launchers that ended (unasked) since a helper was last handed to a load, and in all.
    int m_endsInRow = 0;
    std::uint64_t m_launcherEnds = 0;
    /// The next launcher is not started before this.
    std::chrono::steady_clock::time_point m_startNotBefore;
    /// What the thread logs once it has let go of the lock.
    std::vector<std::string> m_toLog;

    std::uint64_t m_nextRequest = 1;
    std::optional<Pending> m_pending;
    HtmlStartedHelper m_spare;
    int m_lastTaken = -1;
    /// Grants, answers and ends the launcher's socket did not take at once, in order.
    std::vector<base::Bytes> m_notes;
    /// Helpers started and not yet asked about, by the request that started them.
    std::map<std::uint64_t, Helper> m_helpers;
    bool m_wanted = false;
    /// Loads waiting in take().
    int m_waiting = 0;
    std::string m_error;
    /// The settings version the error belongs to (0: none).
    std::uint64_t m_errorVersion = 0;
    std::function<void(const std::string& program, int pid)> m_spawnedHookForTests;
};

} // namespace kit
