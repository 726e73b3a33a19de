#pragma once

// The application's side of the page helper launcher (tessivane-html --launcher, see
// html/process/HtmlHelperLauncher.h and htmlwire/HtmlLauncherProtocol.h): it starts the launcher
// once, asks it for a helper per page (one asked for ahead, so that a load takes one that is
// there), and learns from it how each helper ended, as the application can wait only for its own
// children.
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
// Every wait on the launcher has a deadline: its Ready (htmlLauncherStartSeconds), and each
// helper asked for, sent and answered (a quarter of the view's deadline for one request). A
// launcher that misses its Ready refuses the load that waited for it (with one log line), as one
// that ended before it was ready, could not be started or sent anything malformed does; the
// next load tries again. One that misses an answer is stuck: it is ended (SIGKILL) and another
// started, and the load waiting is served by that one (within the rest of its deadline). A launcher
// that ends is started again when a helper is next wanted, after a pause that doubles with each
// launcher that ends before a helper is handed to a load (from 100 ms to 3.2 s; the third in a
// row is logged, once); another program is started at once.
//
// A helper is ended by its pid (SIGKILL; the application's user owns it), only while the
// launcher has not reported it ended: the launcher reaps it as soon as it ends, so a pid
// reported ended may already name another process.
//
// Thread-safe.

#include "platform/kit/htmlhost/HtmlPageClient.h"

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

/// A helper the launcher started: its pid and the application's end of its socket
/// (non-blocking).
struct HtmlStartedHelper {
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
    /// it is not); an error text when none could be had within `deadlineSeconds`.
    std::optional<HtmlStartedHelper> take(std::string& error, double deadlineSeconds);
    /// Asks for the next helper ahead unless there is one.
    void startNext();
    /// Ends the helper `pid` unless it was reported ended; its end is still waited for.
    void kill(int pid);
    /// Ends the helper `pid` unless it was reported ended; nobody waits for its end.
    void forget(int pid);
    /// Tells the launcher that the helper `pid` is about to be sent a build with its first
    /// screen, or a block of `tiles` tiles, so that it lets the helper take that request's
    /// processor budget (the settings' figures); without it the launcher ends a helper that
    /// takes more than it waits may take. Never waits: the client thread sends it, ahead of
    /// anything else it has to send.
    void grantBuild(int pid);
    void grantTiles(int pid, std::size_t tiles);
    /// How `pid` ended, once the launcher says so (the record is then gone); nothing when it
    /// did not say within `seconds`.
    std::optional<HtmlHelperEnd> waitForEnd(int pid, double seconds);
    HtmlHelperProcesses processes();
    /// Tests: called on the client's thread with each launcher's program right after it is
    /// spawned, the lock released (settings it sets come while that launcher starts). Empty:
    /// none.
    void setSpawnedHookForTests(std::function<void(const std::string& program)> hook);

private:
    struct Helper {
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
        /// When the launcher must have answered.
        std::chrono::steady_clock::time_point deadline;
    };
    enum class LauncherEnd {
        /// Asked for (another program): the next one starts at once.
        Asked,
        /// By itself, or it was ended for what it did or did not do: the next one is paced.
        Unasked,
    };

    HtmlLauncherClient() = default;
    void startThreadLocked();
    void wakeLocked();
    void run();
    /// When the thread must look again without being woken (nothing: only when woken).
    std::optional<std::chrono::steady_clock::time_point> nextLookLocked() const;
    /// Starts the launcher (the lock is released meanwhile).
    void startLauncher(std::unique_lock<std::mutex>& lock);
    /// Ends the launcher (the lock is released while it is ended and reaped): its helpers are
    /// gone with it. `error` (may be empty) refuses the load waiting, or else the next.
    void endLauncher(std::unique_lock<std::mutex>& lock, LauncherEnd how, const std::string& error);
    /// Asks the launcher for a helper (the lock is released while the request is sent).
    void askForHelper(std::unique_lock<std::mutex>& lock);
    void grantLocked(int pid, double seconds);
    /// Sends the grants queued (the lock is released while they are sent).
    void sendGrants(std::unique_lock<std::mutex>& lock);
    /// Reads what the launcher sent; false when it is to be ended (`error` says why).
    bool readReportsLocked(std::string& error);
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
    /// Touched by the thread only, unlocked while it waits.
    int m_control = -1;
    bool m_launcherReady = false;
    std::chrono::steady_clock::time_point m_launcherDeadline;
    std::string m_launcherProgram;
    bool m_restartLauncher = false;
    bool m_confinementLogged = false;
    /// Launchers that ended (unasked) since a helper was last handed to a load.
    int m_endsInRow = 0;
    bool m_keepsEndingLogged = false;
    /// The next launcher is not started before this.
    std::chrono::steady_clock::time_point m_startNotBefore;
    /// What the thread logs once it has let go of the lock.
    std::vector<std::string> m_toLog;

    std::uint64_t m_nextRequest = 1;
    std::optional<Pending> m_pending;
    HtmlStartedHelper m_spare;
    int m_lastTaken = -1;
    /// Grants to send: pid and microseconds.
    std::vector<std::pair<int, std::uint32_t>> m_grants;
    /// Helpers started and not yet asked about, by pid.
    std::map<int, Helper> m_helpers;
    bool m_wanted = false;
    /// Loads waiting in take().
    int m_waiting = 0;
    std::string m_error;
    /// The settings version the error belongs to (0: none).
    std::uint64_t m_errorVersion = 0;
    std::function<void(const std::string& program)> m_spawnedHookForTests;
};

} // namespace kit
