#include "platform/kit/htmlhost/HtmlLauncherClient.h"

#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/kit/htmlhost/HtmlSpawn.h"
#include "platform/kit/htmlwire/HtmlLimits.h"
#include "platform/kit/htmlwire/HtmlHelperEnvironment.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kit {

namespace {

namespace wire = htmlwire;
using HtmlLauncherClock = std::chrono::steady_clock;
constexpr std::string_view kHtmlLauncherLog = "HtmlView";
constexpr int kHtmlLauncherFd = 3;
constexpr int kHtmlPageSocketBufferBytes = 2 * 1024 * 1024;
/// What the launcher sends between two looks, at most: a stream of them is a launcher gone
/// wrong, not a reason to read forever.
constexpr int kHtmlLauncherReportsPerLook = 256;
/// The helpers the application keeps a record of, at most (a handful serve pages at a time),
/// and the notes it keeps for a launcher whose socket is full (one so far behind is stuck,
/// and is ended with its helpers).
constexpr std::size_t kHtmlLauncherMaxHelpers = 256;
constexpr std::size_t kHtmlLauncherMaxNotes = 256;
/// How often the thread reads the launcher's processor clock while it waits on it.
constexpr auto kHtmlLauncherLook = std::chrono::milliseconds(100);

std::string htmlLauncherProgram(const HtmlHelperSettings& settings) {
    if (!settings.program.empty()) {
        return settings.program;
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("tessivane-html")
                 : (executable.parent_path() / "tessivane-html").string();
}

HtmlLauncherClock::duration htmlLauncherFirstPause(const HtmlHelperSettings& settings) {
    return settings.restartPauseMilliseconds > 0
               ? std::chrono::milliseconds(settings.restartPauseMilliseconds)
               : HtmlLauncherClock::duration(kHtmlLauncherFirstPause);
}

/// The pause after the launcher that ended `endsInRow` before it was started.
HtmlLauncherClock::duration htmlLauncherPause(const HtmlHelperSettings& settings, int endsInRow) {
    const auto first = htmlLauncherFirstPause(settings);
    return std::min(first * (1 << std::min(endsInRow, 16)), first * kHtmlLauncherLongestPauseTimes);
}

std::uint32_t htmlLauncherMilliseconds(int milliseconds) {
    return static_cast<std::uint32_t>(std::max(0, milliseconds));
}

/// Ends and reaps the launcher (this process's child, not reaped before: its pid is its own);
/// waitpid's status. One that ended by itself keeps the status it ended with.
int htmlLauncherKillAndReap(int pid) {
    int status = 0;
    if (pid <= 0) {
        return status;
    }
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

HtmlLauncherClient& HtmlLauncherClient::shared() {
    // Never destroyed: its thread waits on it for the life of the process.
    static HtmlLauncherClient& client = *new HtmlLauncherClient();
    return client;
}

void HtmlLauncherClient::setSettings(HtmlHelperSettings settings) {
    std::lock_guard lock(m_mutex);
    // Another launcher program: the running one is ended (by the thread, which owns its socket),
    // and the new one is started at once, whatever the old one's ends made the pause.
    const bool anotherProgram = htmlLauncherProgram(settings) != m_launcherProgram;
    m_restartLauncher = m_launcherPid > 0 && anotherProgram;
    if (anotherProgram) {
        m_endsInRow = 0;
        m_startNotBefore = {};
    }
    m_settings = std::move(settings);
    ++m_version;
    // The helper asked for ahead has the old limits (the one under way is dropped when it comes).
    dropSpareLocked();
    m_error.clear();
    m_errorVersion = 0;
    wakeLocked();
}

HtmlHelperSettings HtmlLauncherClient::settings() {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void HtmlLauncherClient::prepare() {
    std::vector<std::string> environment;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    std::lock_guard lock(m_mutex);
    m_environment = std::move(environment);
    startThreadLocked();
    if (m_errorVersion == m_version) {
        return;
    }
    m_wanted = true;
    wakeLocked();
}

void HtmlLauncherClient::startNext() {
    std::lock_guard lock(m_mutex);
    startThreadLocked();
    if (m_errorVersion == m_version) {
        return;
    }
    // One that died waiting is replaced.
    if (m_spare.pid > 0) {
        if (const auto found = m_helpers.find(m_spare.id);
            found == m_helpers.end() || !found->second.ended) {
            return;
        }
        dropSpareLocked();
    }
    m_wanted = true;
    wakeLocked();
}

std::optional<HtmlStartedHelper> HtmlLauncherClient::take(std::string& error) {
    std::unique_lock lock(m_mutex);
    startThreadLocked();
    // Launchers that end while this load waits: it waits through their pauses, up to a point.
    const std::uint64_t endsBefore = m_launcherEnds;
    ++m_waiting;
    std::optional<HtmlStartedHelper> taken;
    for (;;) {
        if (m_spare.pid > 0) {
            taken = std::exchange(m_spare, {});
            m_lastTaken = taken->pid;
            // The launcher serves: the next one that ends is started again after the first pause.
            m_endsInRow = 0;
            break;
        }
        if (m_errorVersion == m_version) {
            error = m_error;
            // The next load tries again.
            m_errorVersion = 0;
            break;
        }
        if (const std::uint64_t ended = m_launcherEnds - endsBefore;
            ended >= kHtmlLauncherEndsPerLoad) {
            error = "the page helper launcher keeps ending (" + std::to_string(ended) +
                    " times while the page waited)";
            break;
        }
        // Several loads may wait: each wants one. The thread is woken only when it did not know:
        // it wakes every load as it looks, so waking it on every look of a load would keep both
        // spinning, and take the processor from the launcher being waited for.
        if (!m_wanted) {
            m_wanted = true;
            wakeLocked();
        }
        m_changed.wait(lock);
    }
    --m_waiting;
    // The next one is asked for once this one has shown its first screen (startNext): its
    // start would take the processor from this one's build meanwhile. Other loads waiting still
    // want theirs (they are not woken to say so again).
    m_wanted = m_waiting > 0;
    if (m_wanted) {
        wakeLocked();
    }
    return taken;
}

void HtmlLauncherClient::kill(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_helpers.find(id); found != m_helpers.end() && !found->second.ended) {
        noteLocked(wire::encodeEndHelper(id));
    }
}

void HtmlLauncherClient::forget(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_helpers.find(id);
    if (found == m_helpers.end()) {
        return;
    }
    if (found->second.ended) {
        m_helpers.erase(found);
        return;
    }
    noteLocked(wire::encodeEndHelper(id));
    found->second.wanted = false;
}

void HtmlLauncherClient::grantBuild(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    grantLocked(id, m_settings.buildMilliseconds > 0
                        ? static_cast<double>(m_settings.buildMilliseconds) / 1000
                        : kHtmlBuildSeconds);
}

void HtmlLauncherClient::grantTiles(std::uint64_t id, std::size_t tiles) {
    std::lock_guard lock(m_mutex);
    const double tile = m_settings.tileMilliseconds > 0
                            ? static_cast<double>(m_settings.tileMilliseconds) / 1000
                            : kHtmlTileSeconds;
    grantLocked(id, htmlBlockSeconds(tiles, tile));
}

void HtmlLauncherClient::answered(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_helpers.find(id); found != m_helpers.end() && !found->second.ended) {
        noteLocked(wire::encodeHelperAnswered(id));
    }
}

void HtmlLauncherClient::grantLocked(std::uint64_t id, double seconds) {
    const auto found = m_helpers.find(id);
    if (found == m_helpers.end() || found->second.ended) {
        return;
    }
    noteLocked(wire::encode(
        wire::HelperGrant{id, static_cast<std::uint32_t>(std::clamp(seconds * 1e6, 0.0, 4e9))}));
}

void HtmlLauncherClient::noteLocked(base::Bytes note) {
    if (m_launcherPid <= 0 || m_control < 0) {
        // Its helpers are gone with it.
        return;
    }
    // Written here, before the caller sends the helper its request: the launcher has the grant
    // first. Another thread's send on the socket meanwhile is a record of its own. A full
    // socket is not waited for (a deadline of now): the thread sends the note in turn.
    const wire::Wait now{HtmlLauncherClock::now(), {}, {}};
    if (m_notes.empty() &&
        wire::sendLauncherMessage(m_control, note, -1, now) == wire::IOStatus::Ok) {
        return;
    }
    if (m_notes.size() < kHtmlLauncherMaxNotes) {
        m_notes.push_back(std::move(note));
        wakeLocked();
    }
}

std::optional<HtmlHelperEnd> HtmlLauncherClient::waitForEnd(std::uint64_t id, double seconds) {
    std::unique_lock lock(m_mutex);
    const auto ended = [this, id] {
        const auto found = m_helpers.find(id);
        return found == m_helpers.end() || found->second.ended;
    };
    m_changed.wait_for(lock, std::chrono::duration<double>(seconds), ended);
    const auto found = m_helpers.find(id);
    if (found == m_helpers.end() || !found->second.ended) {
        return std::nullopt;
    }
    const HtmlHelperEnd end = found->second.end;
    m_helpers.erase(found);
    return end;
}

HtmlHelperProcesses HtmlLauncherClient::processes() {
    std::lock_guard lock(m_mutex);
    HtmlHelperProcesses processes;
    processes.launcher = m_launcherPid;
    processes.spare = m_spare.pid;
    if (m_spare.pid > 0) {
        // Its Ready is read when it is taken: here it is only seen waiting.
        pollfd waiting{m_spare.fd, POLLIN, 0};
        processes.spareReady = poll(&waiting, 1, 0) > 0;
    }
    processes.lastTaken = m_lastTaken;
    for (const auto& [id, helper] : m_helpers) {
        if (!helper.ended) {
            processes.helpers.push_back(helper.pid);
        }
    }
    return processes;
}

void HtmlLauncherClient::startThreadLocked() {
    if (m_started) {
        return;
    }
    m_started = true;
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
    }
    std::thread([this] { run(); }).detach();
}

void HtmlLauncherClient::wakeLocked() {
    m_changed.notify_all();
    if (m_wake[1] >= 0) {
        const char byte = 0;
        // Full: a wake-up is pending already.
        [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    }
}

void HtmlLauncherClient::dropSpareLocked() {
    if (m_spare.pid <= 0) {
        return;
    }
    close(m_spare.fd);
    const std::uint64_t id = std::exchange(m_spare, {}).id;
    if (const auto found = m_helpers.find(id); found != m_helpers.end()) {
        if (found->second.ended) {
            m_helpers.erase(found);
        } else {
            noteLocked(wire::encodeEndHelper(id));
            found->second.wanted = false;
        }
    }
}

void HtmlLauncherClient::setErrorLocked(const std::string& error) {
    // Said by the load it refuses: the one waiting, or else the next.
    m_error = error;
    m_errorVersion = m_version;
}

void HtmlLauncherClient::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_restartLauncher) {
            m_restartLauncher = false;
            endLauncher(lock, LauncherEnd::Asked, {});
        }
        if (m_launcherPid <= 0 && m_wanted && m_errorVersion != m_version &&
            HtmlLauncherClock::now() >= m_startNotBefore) {
            startLauncher(lock);
        }
        if (m_launcherReady && !m_notes.empty()) {
            sendNotes(lock);
        }
        if (m_launcherReady && m_wanted && !m_pending && m_spare.pid <= 0) {
            askForHelper(lock);
        }
        int timeout = -1;
        if (const auto next = nextLookLocked()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *next - HtmlLauncherClock::now());
            timeout = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
        }
        pollfd polled[2] = {{m_wake[0], POLLIN, 0}, {m_control, POLLIN, 0}};
        const nfds_t count = m_control >= 0 ? 2 : 1;
        const std::vector<std::string> toLog = std::exchange(m_toLog, {});
        // What changed since it last waited is told before it waits again: a load waiting is
        // woken by nothing else.
        m_changed.notify_all();
        lock.unlock();
        for (const auto& line : toLog) {
            base::Log::warning(kHtmlLauncherLog, line);
        }
        const int ready = poll(polled, count, timeout);
        if (ready < 0 && errno != EINTR) {
            // Nothing to wait on; look again shortly rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        lock.lock();
        if ((polled[0].revents & POLLIN) != 0) {
            char bytes[64];
            while (read(m_wake[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (m_control >= 0 && polled[1].revents != 0) {
            std::string error;
            const bool wasReady = m_launcherReady;
            switch (readReportsLocked(error)) {
            case Reading::Fine:
                break;
            case Reading::Malformed:
                endLauncher(lock, LauncherEnd::Unasked, error);
                break;
            case Reading::Closed: {
                // Ended by itself, or killed: a new one is started when a helper is next wanted.
                // One that exited before it was ready cannot serve: it would exit again.
                const int status = endLauncher(lock, LauncherEnd::Unasked, {});
                if (!wasReady && WIFEXITED(status) && m_errorVersion != m_version) {
                    setErrorLocked("the page helper launcher ended before it was ready (exit "
                                   "status " +
                                   std::to_string(WEXITSTATUS(status)) + ")");
                    m_wanted = false;
                }
                break;
            }
            }
        }
        if (waitingOnLauncherLocked() && m_launcherWatch.stalled()) {
            // Once it keeps ending, the line that says so stands for the rest.
            if (m_endsInRow < kHtmlLauncherEndsToLog) {
                m_toLog.push_back("the page helper launcher took " + m_launcherWatch.stallText() +
                                  " while " +
                                  (m_launcherReady ? "it was asked for a helper" : "it started") +
                                  "; it is ended and another started");
            }
            endLauncher(lock, LauncherEnd::Unasked, {});
        }
    }
}

bool HtmlLauncherClient::waitingOnLauncherLocked() const {
    return m_launcherPid > 0 && (!m_launcherReady || m_pending || !m_notes.empty());
}

std::optional<HtmlLauncherClock::time_point> HtmlLauncherClient::nextLookLocked() const {
    if (waitingOnLauncherLocked()) {
        return HtmlLauncherClock::now() + kHtmlLauncherLook;
    }
    if (m_launcherPid <= 0 && m_wanted && m_errorVersion != m_version) {
        return m_startNotBefore;
    }
    return std::nullopt;
}

void HtmlLauncherClient::setSpawnedHookForTests(
    std::function<void(const std::string& program, int pid)> hook) {
    std::lock_guard lock(m_mutex);
    m_spawnedHookForTests = std::move(hook);
}

void HtmlLauncherClient::startLauncher(std::unique_lock<std::mutex>& lock) {
    const std::string program = htmlLauncherProgram(m_settings);
    const double stallSeconds = m_settings.stall();
    const std::uint64_t version = m_version;
    // What confines helpers is logged once a run, by the first launcher's first helper.
    const bool logConfinement = !std::exchange(m_confinementLogged, true);
    std::vector<std::string> environment = htmlHelperEnvironment(m_environment);
    const auto spawnedHook = m_spawnedHookForTests;
    lock.unlock();
    std::string error;
    int sockets[2] = {-1, -1};
    pid_t pid = -1;
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        error = std::string("no socket for the page helper launcher: ") + std::strerror(errno);
    } else {
        std::vector<std::string> arguments = {program, "--launcher", "--fd",
                                              std::to_string(kHtmlLauncherFd)};
        if (logConfinement) {
            arguments.emplace_back("--log-confinement");
        }
        const HtmlSpawnDescriptor descriptors[] = {{0, -1, "/dev/null", O_RDONLY},
                                                   {kHtmlLauncherFd, sockets[1]}};
        std::vector<char*> envp = base::cStringArray(environment);
        const int failed = spawnHtmlProgram(arguments, envp.data(), descriptors, pid);
        close(sockets[1]);
        if (failed != 0) {
            close(sockets[0]);
            sockets[0] = -1;
            error = "the page helper " + program + " cannot be started: " + std::strerror(failed);
        } else {
            fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
        }
    }
    if (pid > 0 && spawnedHook) {
        spawnedHook(program, pid);
    }
    lock.lock();
    if (pid <= 0) {
        if (version == m_version) {
            setErrorLocked(error);
            m_wanted = false;
        }
        return;
    }
    m_launcherPid = pid;
    m_control = sockets[0];
    m_launcherReady = false;
    m_launcherProgram = program;
    // It is waited for while it makes progress, however long a busy machine makes its start.
    m_launcherWatch = HtmlProgressWatch(pid, stallSeconds);
    // Settings naming another program came while it started (setSettings saw no launcher to
    // end): this one, of the old program, is ended in turn and the new one started.
    if (htmlLauncherProgram(m_settings) != program) {
        m_restartLauncher = true;
        wakeLocked();
    }
}

int HtmlLauncherClient::endLauncher(std::unique_lock<std::mutex>& lock, LauncherEnd how,
                                    const std::string& error) {
    const int control = std::exchange(m_control, -1);
    const int pid = std::exchange(m_launcherPid, -1);
    m_launcherReady = false;
    m_notes.clear();
    if (m_pending) {
        close(m_pending->fd);
        m_pending.reset();
    }
    // Its helpers died with it.
    if (m_spare.pid > 0) {
        close(m_spare.fd);
        m_helpers.erase(std::exchange(m_spare, {}).id);
    }
    for (auto helper = m_helpers.begin(); helper != m_helpers.end();) {
        if (!helper->second.wanted) {
            helper = m_helpers.erase(helper);
            continue;
        }
        if (!helper->second.ended) {
            helper->second.ended = true;
            helper->second.end = {};
        }
        ++helper;
    }
    if (!error.empty()) {
        setErrorLocked(error);
        m_wanted = false;
    }
    if (how != LauncherEnd::Asked) {
        ++m_launcherEnds;
        m_startNotBefore = HtmlLauncherClock::now() + htmlLauncherPause(m_settings, m_endsInRow);
        if (++m_endsInRow == kHtmlLauncherEndsToLog) {
            const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(
                htmlLauncherFirstPause(m_settings) * kHtmlLauncherLongestPauseTimes);
            m_toLog.push_back("the page helper launcher keeps ending (" +
                              std::to_string(m_endsInRow) +
                              " times in a row); it is started again after a pause, up to " +
                              std::to_string(longest.count()) + " ms");
        }
    }
    // Its own child: ended and reaped here, without the lock (killing one that ended by itself
    // is harmless, it is not reaped yet). Nobody else signals its helpers: all are ended above.
    lock.unlock();
    if (control >= 0) {
        close(control);
    }
    const int status = htmlLauncherKillAndReap(pid);
    lock.lock();
    return status;
}

void HtmlLauncherClient::sendNotes(std::unique_lock<std::mutex>& lock) {
    // Only this thread touches the launcher's socket's life: it stays open while the lock is let
    // go, and the notes queued meanwhile wait for their turn behind these.
    const int control = m_control;
    const base::Bytes note = m_notes.front();
    // Waited on from now (it may have had nothing to do, and taken no processor time, before).
    m_launcherWatch.resume();
    lock.unlock();
    wire::Wait wait;
    wait.stalled = [this] { return m_launcherWatch.stalled(); };
    const auto status = wire::sendLauncherMessage(control, note, -1, wait);
    lock.lock();
    if (status == wire::IOStatus::Ok) {
        if (!m_notes.empty()) {
            m_notes.erase(m_notes.begin());
        }
        // The rest the next time round, the socket's turn shared with what else is to be done.
        wakeLocked();
        return;
    }
    if (status == wire::IOStatus::TimedOut) {
        m_toLog.emplace_back("the page helper launcher took " + m_launcherWatch.stallText() +
                             " while it was told about a helper; it is ended and another started");
    }
    endLauncher(lock, LauncherEnd::Unasked, {});
}

void HtmlLauncherClient::askForHelper(std::unique_lock<std::mutex>& lock) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        setErrorLocked(std::string("no socket for the page helper: ") + std::strerror(errno));
        m_wanted = false;
        return;
    }
    // Room for a few tiles in flight, so that a block of them streams without waiting on each
    // other's turns (the kernel caps it at its own maximum).
    for (const int end : sockets) {
        const int bytes = kHtmlPageSocketBufferBytes;
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    wire::StartHelperRequest request;
    request.request = m_nextRequest++;
    request.memoryMegabytes = htmlLauncherMilliseconds(m_settings.memoryMegabytes);
    request.buildMilliseconds = htmlLauncherMilliseconds(m_settings.buildMilliseconds);
    request.tileMilliseconds = htmlLauncherMilliseconds(m_settings.tileMilliseconds);
    request.startMilliseconds = htmlLauncherMilliseconds(m_settings.startMilliseconds);
    request.idleMilliseconds = htmlLauncherMilliseconds(m_settings.idleMilliseconds);
    request.pageProgram = m_settings.pageProgram;
    const std::uint64_t version = m_version;
    // Only this thread touches the launcher's socket's life: it stays open while the lock is let
    // go. The launcher is waited on from now until it answers.
    const int control = m_control;
    m_launcherWatch.resume();
    lock.unlock();
    wire::Wait wait;
    wait.stalled = [this] { return m_launcherWatch.stalled(); };
    const auto status = wire::sendLauncherMessage(control, wire::encode(request), sockets[1], wait);
    close(sockets[1]);
    if (status == wire::IOStatus::Ok) {
        fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
    } else {
        close(sockets[0]);
    }
    lock.lock();
    if (status == wire::IOStatus::TimedOut) {
        m_toLog.emplace_back("the page helper launcher took " + m_launcherWatch.stallText() +
                             " while it was asked for a helper; it is ended and another started");
    }
    if (status != wire::IOStatus::Ok) {
        // The launcher is gone, or stuck: its socket would say how when next read.
        endLauncher(lock, LauncherEnd::Unasked, {});
        return;
    }
    m_pending = Pending{request.request, sockets[0], version};
}

HtmlLauncherClient::Reading HtmlLauncherClient::readReportsLocked(std::string& error) {
    for (int i = 0; i < kHtmlLauncherReportsPerLook; ++i) {
        base::Bytes message;
        const auto status = wire::receiveLauncherMessage(m_control, message);
        if (status == wire::IOStatus::TimedOut) {
            return Reading::Fine;
        }
        if (status == wire::IOStatus::Closed) {
            return Reading::Closed;
        }
        const auto report =
            status == wire::IOStatus::Ok ? wire::decodeLauncherReport(message) : std::nullopt;
        bool taken = false;
        if (report) {
            switch (report->kind) {
            case wire::LauncherKind::LauncherReady:
                taken = takeReadyLocked(*report);
                break;
            case wire::LauncherKind::HelperStarted:
            case wire::LauncherKind::HelperNotStarted:
                taken = takeStartedLocked(*report);
                break;
            case wire::LauncherKind::HelperEnded:
                taken = takeEndedLocked(*report);
                break;
            default:
                break;
            }
        }
        if (!taken) {
            error = "the page helper launcher sent a malformed message";
            return Reading::Malformed;
        }
    }
    return Reading::Fine;
}

bool HtmlLauncherClient::takeReadyLocked(const wire::LauncherReport& report) {
    if (m_launcherReady || report.version != wire::kLauncherVersion) {
        return false;
    }
    m_launcherReady = true;
    return true;
}

bool HtmlLauncherClient::takeStartedLocked(const wire::LauncherReport& report) {
    if (!m_launcherReady || !m_pending || m_pending->request != report.request) {
        return false;
    }
    const Pending pending = *std::exchange(m_pending, std::nullopt);
    if (report.kind == wire::LauncherKind::HelperNotStarted) {
        close(pending.fd);
        if (pending.version == m_version) {
            setErrorLocked(std::string("the page helper launcher could not start a helper: ") +
                           std::strerror(report.error));
            m_wanted = false;
        }
        return true;
    }
    // Records are the requests': a pid another helper had (one the launcher reaped) may be
    // this one's. The launcher's own is a launcher gone wrong.
    if (report.pid == m_launcherPid || m_helpers.size() >= kHtmlLauncherMaxHelpers) {
        close(pending.fd);
        return false;
    }
    m_helpers[report.request] = Helper{report.pid, false, true, {}};
    if (pending.version != m_version) {
        // Asked for with settings since changed.
        close(pending.fd);
        noteLocked(wire::encodeEndHelper(report.request));
        m_helpers[report.request].wanted = false;
        return true;
    }
    m_spare = {report.request, report.pid, pending.fd};
    m_wanted = false;
    return true;
}

bool HtmlLauncherClient::takeEndedLocked(const wire::LauncherReport& report) {
    const auto found = m_helpers.find(report.request);
    if (!m_launcherReady || found == m_helpers.end() || found->second.ended) {
        return false;
    }
    if (!found->second.wanted) {
        m_helpers.erase(found);
        return true;
    }
    found->second.ended = true;
    found->second.end.how = report.how == wire::HelperEndKind::Signalled
                                ? HtmlHelperEnd::How::Signalled
                                : HtmlHelperEnd::How::Exited;
    found->second.end.value = report.value;
    return true;
}

} // namespace kit
