#include "platform/kit/htmlhost/HtmlLauncherClient.h"

#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
/// The helpers the application keeps a record of, at most (a handful serve pages at a time).
constexpr std::size_t kHtmlLauncherMaxHelpers = 256;
/// The pause before a launcher is started again after one ended, doubled with each that ends
/// before a helper is handed to a load, up to the longest: a launcher that keeps ending would
/// otherwise be started hundreds of times a second.
constexpr auto kHtmlLauncherFirstPause = std::chrono::milliseconds(100);
constexpr auto kHtmlLauncherLongestPause = std::chrono::milliseconds(3'200);
/// Launchers that ended in a row before the log says so.
constexpr int kHtmlLauncherEndsToLog = 3;

std::string htmlLauncherProgram(const HtmlHelperSettings& settings) {
    if (!settings.program.empty()) {
        return settings.program;
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("tessivane-html")
                 : (executable.parent_path() / "tessivane-html").string();
}

/// How long the launcher may take to start and warm before it is given up.
double htmlLauncherStartSeconds(const HtmlHelperSettings& settings) {
    return std::max(settings.deadlineSeconds, kHtmlHelperDeadlineSeconds);
}

/// How long the launcher may take to answer a request, from when it is sent: a fork takes
/// milliseconds, and the rest of the view's deadline is left for another launcher to start
/// and answer.
double htmlLauncherAnswerSeconds(const HtmlHelperSettings& settings) {
    return (settings.deadlineSeconds > 0 ? settings.deadlineSeconds : kHtmlHelperDeadlineSeconds) /
           4;
}

HtmlLauncherClock::time_point htmlLauncherAfter(double seconds) {
    return HtmlLauncherClock::now() + std::chrono::duration_cast<HtmlLauncherClock::duration>(
                                          std::chrono::duration<double>(seconds));
}

void htmlLauncherKillAndReap(int pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
        m_keepsEndingLogged = false;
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
        if (const auto found = m_helpers.find(m_spare.pid);
            found == m_helpers.end() || !found->second.ended) {
            return;
        }
        dropSpareLocked();
    }
    m_wanted = true;
    wakeLocked();
}

std::optional<HtmlStartedHelper> HtmlLauncherClient::take(std::string& error,
                                                          double deadlineSeconds) {
    std::unique_lock lock(m_mutex);
    startThreadLocked();
    const auto deadline = htmlLauncherAfter(deadlineSeconds);
    ++m_waiting;
    std::optional<HtmlStartedHelper> taken;
    for (;;) {
        if (m_spare.pid > 0) {
            taken = std::exchange(m_spare, {});
            m_lastTaken = taken->pid;
            // The launcher serves: the next one that ends is started again after the first pause.
            m_endsInRow = 0;
            m_keepsEndingLogged = false;
            break;
        }
        if (m_errorVersion == m_version) {
            error = m_error;
            // The next load tries again.
            m_errorVersion = 0;
            break;
        }
        // Several loads may wait: each wants one. The thread is woken only when it did not know:
        // it wakes every load as it looks, so waking it on every look of a load would keep both
        // spinning, and take the processor from the launcher being waited for.
        if (!m_wanted) {
            m_wanted = true;
            wakeLocked();
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_spare.pid <= 0 &&
            m_errorVersion != m_version) {
            error = "no page helper was started in time";
            break;
        }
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

void HtmlLauncherClient::kill(int pid) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_helpers.find(pid); found != m_helpers.end() && !found->second.ended) {
        ::kill(pid, SIGKILL);
    }
}

void HtmlLauncherClient::grantBuild(int pid) {
    std::lock_guard lock(m_mutex);
    grantLocked(pid, m_settings.buildMilliseconds > 0
                         ? static_cast<double>(m_settings.buildMilliseconds) / 1000
                         : kHtmlBuildSeconds);
}

void HtmlLauncherClient::grantTiles(int pid, std::size_t tiles) {
    std::lock_guard lock(m_mutex);
    const double tile = m_settings.tileMilliseconds > 0
                            ? static_cast<double>(m_settings.tileMilliseconds) / 1000
                            : kHtmlTileSeconds;
    grantLocked(pid, tile * static_cast<double>(tiles));
}

void HtmlLauncherClient::grantLocked(int pid, double seconds) {
    const auto found = m_helpers.find(pid);
    if (found == m_helpers.end() || found->second.ended || m_launcherPid <= 0 ||
        m_grants.size() >= kHtmlLauncherMaxHelpers) {
        return;
    }
    m_grants.emplace_back(pid, static_cast<std::uint32_t>(std::clamp(seconds * 1e6, 0.0, 4e9)));
    wakeLocked();
}

void HtmlLauncherClient::forget(int pid) {
    std::lock_guard lock(m_mutex);
    const auto found = m_helpers.find(pid);
    if (found == m_helpers.end()) {
        return;
    }
    if (found->second.ended) {
        m_helpers.erase(found);
        return;
    }
    ::kill(pid, SIGKILL);
    found->second.wanted = false;
}

std::optional<HtmlHelperEnd> HtmlLauncherClient::waitForEnd(int pid, double seconds) {
    std::unique_lock lock(m_mutex);
    const auto ended = [this, pid] {
        const auto found = m_helpers.find(pid);
        return found == m_helpers.end() || found->second.ended;
    };
    m_changed.wait_for(lock, std::chrono::duration<double>(seconds), ended);
    const auto found = m_helpers.find(pid);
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
    for (const auto& [pid, helper] : m_helpers) {
        if (!helper.ended) {
            processes.helpers.push_back(pid);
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
    const int pid = std::exchange(m_spare, {}).pid;
    if (const auto found = m_helpers.find(pid); found != m_helpers.end()) {
        if (found->second.ended) {
            m_helpers.erase(found);
        } else {
            ::kill(pid, SIGKILL);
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
        // A grant first: the request it is for is on its way to the helper.
        if (m_launcherReady && !m_grants.empty()) {
            sendGrants(lock);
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
            if (!readReportsLocked(error)) {
                endLauncher(lock, LauncherEnd::Unasked, error);
            }
        }
        const auto now = HtmlLauncherClock::now();
        if (m_launcherPid > 0 && !m_launcherReady && now >= m_launcherDeadline) {
            endLauncher(lock, LauncherEnd::Unasked,
                        "the page helper launcher did not start in time");
        }
        if (m_launcherPid > 0 && m_pending && now >= m_pending->deadline) {
            m_toLog.emplace_back("the page helper launcher did not answer in time; it is ended "
                                 "and another started");
            endLauncher(lock, LauncherEnd::Unasked, {});
        }
    }
}

std::optional<HtmlLauncherClock::time_point> HtmlLauncherClient::nextLookLocked() const {
    std::optional<HtmlLauncherClock::time_point> next;
    const auto atLatest = [&next](HtmlLauncherClock::time_point when) {
        next = next ? std::min(*next, when) : when;
    };
    if (m_launcherPid > 0 && !m_launcherReady) {
        atLatest(m_launcherDeadline);
    }
    if (m_launcherPid > 0 && m_pending) {
        atLatest(m_pending->deadline);
    }
    if (m_launcherPid <= 0 && m_wanted && m_errorVersion != m_version) {
        atLatest(m_startNotBefore);
    }
    return next;
}

void HtmlLauncherClient::setSpawnedHookForTests(
    std::function<void(const std::string& program)> hook) {
    std::lock_guard lock(m_mutex);
    m_spawnedHookForTests = std::move(hook);
}

void HtmlLauncherClient::startLauncher(std::unique_lock<std::mutex>& lock) {
    const std::string program = htmlLauncherProgram(m_settings);
    const double startSeconds = htmlLauncherStartSeconds(m_settings);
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
        int child = sockets[1];
        if (child == kHtmlLauncherFd) {
            // dup2 onto itself would keep close-on-exec.
            child = fcntl(sockets[1], F_DUPFD_CLOEXEC, kHtmlLauncherFd + 1);
            close(sockets[1]);
        }
        std::vector<std::string> arguments = {program, "--launcher", "--fd",
                                              std::to_string(kHtmlLauncherFd)};
        if (logConfinement) {
            arguments.emplace_back("--log-confinement");
        }
        std::vector<char*> argv = base::cStringArray(arguments);
        std::vector<char*> envp = base::cStringArray(environment);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, child, kHtmlLauncherFd);
        const int failed =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(child);
        if (failed != 0) {
            close(sockets[0]);
            sockets[0] = -1;
            pid = -1;
            error = "the page helper " + program + " cannot be started: " + std::strerror(failed);
        } else {
            fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
        }
    }
    if (pid > 0 && spawnedHook) {
        spawnedHook(program);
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
    m_launcherDeadline = htmlLauncherAfter(startSeconds);
    // Settings naming another program came while it started (setSettings saw no launcher to
    // end): this one, of the old program, is ended in turn and the new one started.
    if (htmlLauncherProgram(m_settings) != program) {
        m_restartLauncher = true;
        wakeLocked();
    }
}

void HtmlLauncherClient::endLauncher(std::unique_lock<std::mutex>& lock, LauncherEnd how,
                                     const std::string& error) {
    const int control = std::exchange(m_control, -1);
    const int pid = std::exchange(m_launcherPid, -1);
    m_launcherReady = false;
    m_grants.clear();
    if (m_pending) {
        close(m_pending->fd);
        m_pending.reset();
    }
    // Its helpers died with it.
    if (m_spare.pid > 0) {
        close(m_spare.fd);
        m_helpers.erase(std::exchange(m_spare, {}).pid);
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
        const auto pause = std::min<HtmlLauncherClock::duration>(
            kHtmlLauncherFirstPause * (1 << std::min(m_endsInRow, 8)), kHtmlLauncherLongestPause);
        m_startNotBefore = HtmlLauncherClock::now() + pause;
        if (++m_endsInRow >= kHtmlLauncherEndsToLog && !m_keepsEndingLogged) {
            m_keepsEndingLogged = true;
            m_toLog.push_back("the page helper launcher keeps ending (" +
                              std::to_string(m_endsInRow) +
                              " times in a row); it is started again after a pause, up to " +
                              std::to_string(kHtmlLauncherLongestPause.count()) + " ms");
        }
    }
    // Its own child: ended and reaped here, without the lock (killing one that ended by itself
    // is harmless, it is not reaped yet). Nobody else signals its helpers: all are ended above.
    lock.unlock();
    if (control >= 0) {
        close(control);
    }
    htmlLauncherKillAndReap(pid);
    lock.lock();
}

void HtmlLauncherClient::sendGrants(std::unique_lock<std::mutex>& lock) {
    const auto grants = std::exchange(m_grants, {});
    const auto deadline = htmlLauncherAfter(htmlLauncherAnswerSeconds(m_settings));
    // Only this thread touches the launcher's socket: it stays open while the lock is let go.
    const int control = m_control;
    lock.unlock();
    wire::Wait wait;
    wait.deadline = deadline;
    auto status = wire::IOStatus::Ok;
    for (const auto& [pid, microseconds] : grants) {
        const auto message = wire::encode(wire::HelperGrant{pid, microseconds});
        status = wire::sendLauncherMessage(control, message, -1, wait);
        if (status != wire::IOStatus::Ok) {
            break;
        }
    }
    lock.lock();
    if (status == wire::IOStatus::TimedOut) {
        m_toLog.emplace_back("the page helper launcher took no grant in time; it is ended and "
                             "another started");
    }
    if (status != wire::IOStatus::Ok) {
        endLauncher(lock, LauncherEnd::Unasked, {});
    }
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
    request.memoryMegabytes = static_cast<std::uint32_t>(std::max(0, m_settings.memoryMegabytes));
    request.buildMilliseconds =
        static_cast<std::uint32_t>(std::max(0, m_settings.buildMilliseconds));
    request.tileMilliseconds = static_cast<std::uint32_t>(std::max(0, m_settings.tileMilliseconds));
    request.pageProgram = m_settings.pageProgram;
    const std::uint64_t version = m_version;
    // One deadline for the request, sent and answered.
    const auto deadline = htmlLauncherAfter(htmlLauncherAnswerSeconds(m_settings));
    // Only this thread touches the launcher's socket: it stays open while the lock is let go.
    const int control = m_control;
    lock.unlock();
    wire::Wait wait;
    wait.deadline = deadline;
    const auto status = wire::sendLauncherMessage(control, wire::encode(request), sockets[1], wait);
    close(sockets[1]);
    if (status == wire::IOStatus::Ok) {
        fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
    } else {
        close(sockets[0]);
    }
    lock.lock();
    if (status == wire::IOStatus::TimedOut) {
        m_toLog.emplace_back("the page helper launcher took no request in time; it is ended and "
                             "another started");
        endLauncher(lock, LauncherEnd::Unasked, {});
        return;
    }
    if (status != wire::IOStatus::Ok) {
        // The launcher is gone: its socket says how when it is next read, unless it is ended here.
        endLauncher(lock, LauncherEnd::Unasked, {});
        return;
    }
    m_pending = Pending{request.request, sockets[0], version, deadline};
}

bool HtmlLauncherClient::readReportsLocked(std::string& error) {
    const std::string malformed = "the page helper launcher sent a malformed message";
    for (int i = 0; i < kHtmlLauncherReportsPerLook; ++i) {
        base::Bytes message;
        const auto status = wire::receiveLauncherMessage(m_control, message);
        if (status == wire::IOStatus::TimedOut) {
            return true;
        }
        if (status == wire::IOStatus::Closed) {
            // Ended by itself: a new one is started when a helper is next wanted, unless it
            // never got ready (then it would end again).
            if (!m_launcherReady) {
                error = "the page helper launcher ended before it was ready";
            }
            return false;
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
            error = malformed;
            return false;
        }
    }
    return true;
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
    if (m_helpers.contains(report.pid) || report.pid == m_launcherPid ||
        m_helpers.size() >= kHtmlLauncherMaxHelpers) {
        close(pending.fd);
        return false;
    }
    m_helpers[report.pid] = Helper{};
    if (pending.version != m_version) {
        // Asked for with settings since changed.
        close(pending.fd);
        ::kill(report.pid, SIGKILL);
        m_helpers[report.pid].wanted = false;
        return true;
    }
    m_spare = {report.pid, pending.fd};
    m_wanted = false;
    return true;
}

bool HtmlLauncherClient::takeEndedLocked(const wire::LauncherReport& report) {
    const auto found = m_helpers.find(report.pid);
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
