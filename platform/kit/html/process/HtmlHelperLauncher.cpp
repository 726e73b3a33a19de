#include "platform/kit/html/process/HtmlHelperLauncher.h"

#include "platform/base/Log.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/kit/html/process/HtmlHelperProcess.h"
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"
#include "platform/kit/htmlwire/HtmlProcessClock.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kit {

namespace {

namespace wire = htmlwire;

#ifdef TSN_HTML_PAGE_PROGRAMS
/// The descriptor a page program (a test's stand-in for the helper) finds its socket on.
constexpr int kHtmlLauncherPageProgramFd = 3;
#endif

/// A time a StartHelper request gives in milliseconds, in seconds; zero: `fallback`.
double htmlLauncherSeconds(std::uint32_t milliseconds, double fallback) {
    return milliseconds > 0 ? static_cast<double>(milliseconds) / 1000 : fallback;
}

/// Written to by the SIGCHLD handler, read by the loop: a helper ended.
int gHtmlLauncherWake[2] = {-1, -1};

void htmlLauncherChildEnded(int) {
    const int saved = errno;
    const char byte = 0;
    // Full: a wake-up is pending already.
    [[maybe_unused]] const ssize_t written = write(gHtmlLauncherWake[1], &byte, 1);
    errno = saved;
}

/// A helper the launcher started, and the processor time the application let it take.
struct HtmlLauncherHelper {
    /// The application's request that started it: how the application names it.
    std::uint64_t request = 0;
    pid_t pid = -1;
    /// Watched (a program playing the helper in tests is not).
    bool watched = false;
    /// The processor time its clock may reach: its start's, then for each grant what it had
    /// taken (or what it was let take, when less) plus `idle`, plus kHtmlWatchRequestFactor
    /// times the grant; once its request is answered, what it had taken plus `idle` at most.
    double allowance = kHtmlStartSeconds;
    /// What it may take while nothing is asked of it.
    double idle = kHtmlIdleSeconds;
    /// Read every kHtmlWatchBusyTickMs until then (a request may run), every
    /// kHtmlWatchIdleTickMs after.
    std::chrono::steady_clock::time_point busyUntil{};
    /// Ended by the watch: reported as out of time.
    bool outOfTime = false;
};

/// Reads each helper's processor clock against its allowance and ends one past it. Only the
/// application's grants raise an allowance: nothing the helper does or says can. True when one
/// may run a request.
bool htmlLauncherWatch(std::vector<HtmlLauncherHelper>& helpers) {
    const auto wallNow = std::chrono::steady_clock::now();
    bool anyBusy = false;
    for (HtmlLauncherHelper& helper : helpers) {
        if (!helper.watched || helper.outOfTime) {
            continue;
        }
        const double now = htmlProcessorSeconds(helper.pid);
        if (now < 0) {
            continue;
        }
        if (now > helper.allowance) {
            kill(helper.pid, SIGKILL);
            helper.outOfTime = true;
            continue;
        }
        anyBusy = anyBusy || wallNow < helper.busyUntil;
    }
    return anyBusy;
}

/// The helper the application names `request` (it started it; not yet reaped).
HtmlLauncherHelper* htmlLauncherFind(std::vector<HtmlLauncherHelper>& helpers,
                                     std::uint64_t request) {
    const auto found = std::find_if(helpers.begin(), helpers.end(), [request](const auto& each) {
        return each.request == request;
    });
    return found == helpers.end() ? nullptr : &*found;
}

/// Moves a helper's allowance for the request the application is about to send it, with
/// `seconds` of budget (none: its request was answered): what it saved of earlier grants (or of
/// its start) is kept only up to its idle allowance, so a request costs at most
/// kHtmlWatchRequestFactor times its budget plus that, and a helper whose request is answered
/// may take no more than that.
void htmlLauncherAllow(HtmlLauncherHelper& helper, double seconds) {
    if (!helper.watched || helper.outOfTime) {
        return;
    }
    const double now = htmlProcessorSeconds(helper.pid);
    if (now < 0) {
        return;
    }
    helper.allowance = std::min(helper.allowance, now + helper.idle) +
                       kHtmlWatchRequestFactor * seconds;
    // Wall time a request may run for: its budget, on a machine busy several times over.
    helper.busyUntil = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds > 0 ? 4 * seconds + 1 : 0));
}

/// The forked helper: gives up what is the launcher's, and runs as a helper on `pageFd`.
/// Never returns.
[[noreturn]] void htmlLauncherRunHelper(int controlFd, int pageFd,
                                        const wire::StartHelperRequest& request,
                                        HtmlConfinement& confinement, bool logConfinement,
                                        pid_t parent) {
    signal(SIGCHLD, SIG_DFL);
    close(controlFd);
    close(gHtmlLauncherWake[0]);
    close(gHtmlLauncherWake[1]);
#ifdef TSN_HTML_PAGE_PROGRAMS
    if (!request.pageProgram.empty()) {
        // Tests: a program plays the helper (a script that sends what a helper must not), on the
        // descriptor and with the arguments a helper program takes.
        if (pageFd != kHtmlLauncherPageProgramFd) {
            dup2(pageFd, kHtmlLauncherPageProgramFd);
        } else {
            fcntl(pageFd, F_SETFD, 0);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string fd = std::to_string(kHtmlLauncherPageProgramFd);
        execl(request.pageProgram.c_str(), request.pageProgram.c_str(), "--fd", fd.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
#endif
    HtmlHelperStart start;
    start.fd = pageFd;
    start.parent = parent;
    start.memoryBytes = request.memoryMegabytes > 0 ? std::size_t{request.memoryMegabytes} << 20
                                                    : kHtmlMemoryBudgetBytes;
    start.buildSeconds = htmlLauncherSeconds(request.buildMilliseconds, kHtmlBuildSeconds);
    start.tileSeconds = htmlLauncherSeconds(request.tileMilliseconds, kHtmlTileSeconds);
    start.logConfinement = logConfinement;
    runHtmlHelper(start, confinement);
}

/// Reaps every helper that ended and reports it; false when the application is gone.
bool htmlLauncherReap(int fd, std::vector<HtmlLauncherHelper>& helpers) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return true;
        }
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            continue;
        }
        const auto helper = std::find_if(helpers.begin(), helpers.end(),
                                         [pid](const auto& each) { return each.pid == pid; });
        if (helper == helpers.end()) {
            continue;
        }
        if (helper->outOfTime && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            // As its own timer would have ended it.
            status = W_EXITCODE(kExitOutOfTime, 0);
        }
        const std::uint64_t request = helper->request;
        helpers.erase(helper);
        if (wire::sendLauncherMessage(fd, wire::encodeHelperEnded(request, status)) !=
            wire::IOStatus::Ok) {
            return false;
        }
    }
}

/// Sets up what every helper shares and says it is ready; false when the application is gone
/// or the launcher cannot serve (`status`: its exit status then).
bool htmlLauncherPrepare(int fd, int& status) {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    status = 0;
    if (getppid() != parent) {
        // The application ended before death with it was set.
        return false;
    }
    // The application's other threads may have opened descriptors without close-on-exec while
    // it started the launcher; its standard output and error are not for the helpers forked
    // from here (each quiets its own as well).
    const int keep[] = {fd};
    closeHtmlInheritedDescriptors(keep);
    quietHtmlStandardDescriptors();
    // A write to a closed socket is an error to handle, not a signal.
    signal(SIGPIPE, SIG_IGN);
    if (pipe2(gHtmlLauncherWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        status = 2;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = htmlLauncherChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    // Everything a helper shares with the others, set up once.
    warmHtmlPageServer();
    // What every helper's confinement asks of the system, asked once.
    prepareHtmlHelperConfinement();
    // What its warm-up freed is not kept for the helpers: each would copy it a page at a time
    // (the first screen's block, from pages of its own, costs a few faults where its copy
    // would cost thousands), and the launcher would hold it meanwhile.
    gfx::PixelBuffer::releaseKeptPages();
    malloc_trim(0);
    return wire::sendLauncherMessage(fd, wire::encodeLauncherReady()) == wire::IOStatus::Ok;
}

/// Forks the helper `request` asks for, serving on `pageFd` (closed here), and answers the
/// application; false when the application is gone.
bool htmlLauncherStart(int fd, int pageFd, const wire::StartHelperRequest& request,
                       bool& logConfinement, std::vector<HtmlLauncherHelper>& helpers) {
    HtmlConfinement confinement;
    pid_t pid = -1;
    int error = EPERM;
    if (request.pageProgram.empty()) {
        pid = forkHtmlHelperChild(confinement);
        error = errno;
    } else {
#ifdef TSN_HTML_PAGE_PROGRAMS
        // A program playing the helper (tests) is a plain child: the signals it sends itself
        // end it as a real helper's faults end that one (as PID 1 of a namespace of its own it
        // would ignore them).
        pid = fork();
        error = errno;
#endif
        // Outside test builds a start request that names a program is refused: the launcher
        // runs no program but itself.
    }
    if (pid == 0) {
        htmlLauncherRunHelper(fd, pageFd, request, confinement, logConfinement, getppid());
    }
    if (pid > 0) {
        HtmlLauncherHelper helper;
        helper.request = request.request;
        helper.pid = pid;
        helper.watched = request.pageProgram.empty();
        helper.idle = htmlLauncherSeconds(request.idleMilliseconds, kHtmlIdleSeconds);
        // What it took before it was forked (the launcher's own) is not its start's.
        helper.allowance = std::max(0.0, htmlProcessorSeconds(pid)) +
                           htmlLauncherSeconds(request.startMilliseconds, kHtmlStartSeconds);
        helpers.push_back(helper);
    }
    logConfinement = false;
    close(pageFd);
    const auto answer = pid > 0 ? wire::encodeHelperStarted(request.request, pid)
                                : wire::encodeHelperNotStarted(request.request, error);
    return wire::sendLauncherMessage(fd, answer) == wire::IOStatus::Ok;
}

/// Takes what the application says of a helper it started: a grant, its answer, its end (a
/// helper no longer there, reaped or never started, is left alone: its request number is never
/// another's).
void htmlLauncherTakeNote(const wire::LauncherRequest& note,
                          std::vector<HtmlLauncherHelper>& helpers) {
    HtmlLauncherHelper* helper = htmlLauncherFind(helpers, note.helper);
    if (helper == nullptr) {
        return;
    }
    switch (note.kind) {
    case wire::LauncherKind::GrantHelper:
        htmlLauncherAllow(*helper, static_cast<double>(note.microseconds) / 1e6);
        break;
    case wire::LauncherKind::HelperAnswered:
        htmlLauncherAllow(*helper, 0);
        break;
    case wire::LauncherKind::EndHelper:
        // Not reaped yet (it is in the list): its pid is still its own.
        kill(helper->pid, SIGKILL);
        break;
    default:
        break;
    }
}

} // namespace

int serveHtmlHelperLauncher(int fd, bool logConfinement) {
    if (int status = 0; !htmlLauncherPrepare(fd, status)) {
        return status;
    }
    std::vector<HtmlLauncherHelper> helpers;
    bool anyBusy = false;
    for (;;) {
        pollfd polled[2] = {{fd, POLLIN, 0}, {gHtmlLauncherWake[0], POLLIN, 0}};
        const int tick =
            helpers.empty() ? -1 : (anyBusy ? kHtmlWatchBusyTickMs : kHtmlWatchIdleTickMs);
        if (poll(polled, 2, tick) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 2;
        }
        if ((polled[1].revents & POLLIN) != 0) {
            char bytes[64];
            while (read(gHtmlLauncherWake[0], bytes, sizeof bytes) > 0) {
            }
        }
        base::Bytes message;
        int pageFd = -1;
        auto status = wire::IOStatus::TimedOut;
        if (polled[0].revents != 0) {
            status = wire::receiveLauncherMessage(fd, message, &pageFd);
        }
        if (status == wire::IOStatus::Closed) {
            return 0;
        }
        const auto request =
            status == wire::IOStatus::Ok ? wire::decodeLauncherRequest(message) : std::nullopt;
        const bool start = request && request->kind == wire::LauncherKind::StartHelper;
        if (status != wire::IOStatus::TimedOut && (!request || start != (pageFd >= 0))) {
            // The application never sends this: something is wrong with it.
            if (pageFd >= 0) {
                close(pageFd);
            }
            return 2;
        }
        // A grant or an answer is taken before the clocks are read: the request it is for may
        // have begun, or ended.
        if (request && !start) {
            htmlLauncherTakeNote(*request, helpers);
        }
        anyBusy = htmlLauncherWatch(helpers);
        if (!htmlLauncherReap(fd, helpers)) {
            return 0;
        }
        if (start && !htmlLauncherStart(fd, pageFd, request->start, logConfinement, helpers)) {
            return 0;
        }
    }
}

} // namespace kit
