// tessivane-html: the page helper of HtmlView. It builds one document at a time, paints its
// tiles and reports its link table over the socket the view gives it, within the limits of
// HtmlHelperLimits.h and confined as HtmlHelperSandbox.h says: once its fonts and libraries are
// set up and before it reads its first request, it keeps no descriptor but its socket, holds
// no capability, reads only the font folders (Landlock), and its seccomp filter lets it open
// no socket or connection, write, create or remove no file, start no program or process and
// signal or trace no other process. Every resource of a document comes from the view. A helper
// whose limits or filter cannot be applied serves nothing: it says why on its socket, before any
// Ready (its standard error is /dev/null by then), and ends with
// kExitNotConfined. The application starts it once as the launcher
// (HtmlHelperLauncher.h), which forks a helper for each page and confines each before it reads
// the page; a helper started by itself (the tests, a fuzzer) confines itself the same way.
//
//   tessivane-html --launcher --fd N [--log-confinement]
//                                the launcher, speaking to the application on N
//   tessivane-html --fd N [--memory-mb M] [--build-ms B] [--tile-ms T] [--log-confinement]
//                                one helper, serving one page on N
//   tessivane-html --version      prints its name and version
//   tessivane-html --self-test [--deadline-ms D]
//                                forks a helper as the launcher forks one, readies it as a page's
//                                is (warmed, then confined), and checks what it got: from inside
//                                (it builds and paints a page of a script its warm-up never drew,
//                                from a font read through its root; its threads stop at their
//                                cap; its own /proc and host name; sysinfo and what Landlock does
//                                not cover refused; nothing of the machine's tree in sight) and
//                                from outside (its namespaces, seccomp, no new privileges, no
//                                capability, its user and thread limit). Prints each check and
//                                "ok"; fails where one failed, where a layer the system allows
//                                was not applied, or where the helper does not answer within D
//                                (2 kHtmlStartSeconds by default: it is ended then)
//
// --log-confinement: says what confines it on its socket, before its Ready, for the view to log
// (the launcher: its first helper does).

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/html/process/HtmlHelperLauncher.h"
#include "platform/kit/html/process/HtmlHelperProcess.h"
#include "platform/kit/html/process/HtmlProcStatus.h"
#include "platform/kit/htmlwire/HtmlSanitizer.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Line.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef TSN_HTML_ASAN
// The helper ends with _exit (what it allocated goes with the process), and freed memory held
// back to find use after free counts against its budget: a small quarantine.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:quarantine_size_mb=32";
}
#endif

namespace {

long htmlHelperNumber(const char* text, long fallback) {
    if (text == nullptr) {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? value : fallback;
}

/// The wall time --self-test gives its helper to be readied, checked and ended: twice the
/// processor time the launcher lets a starting helper take (the machine may be busy).
constexpr double kHtmlSelfTestSeconds = 2 * kit::kHtmlStartSeconds;

/// What the self-test knows of the system before it forks its helper, which the helper's
/// checks read (a copy of it).
struct HtmlSelfTestSystem {
    /// An unconfined child may enter every namespace a helper takes.
    bool namespaces = false;
    int landlockAbi = 0;
    bool machineRoot = false;
    std::string hostName;
    /// A file of the machine's a helper must not see (this program).
    std::string machineFile;
    /// A folder fontconfig reads (found in the helper's root).
    std::string fontFolder;
};

/// One line of the self-test's report: "check NAME ok|failed DETAIL".
std::string htmlSelfTestCheck(const char* name, bool ok, const std::string& detail) {
    return std::string("check ") + name + (ok ? " ok " : " failed ") + detail + "\n";
}

/// In the confined helper: draws Japanese (Han and kana: no script the warm-up draws, so no
/// face it opened) in a page, and says whether every glyph came from a font, and which.
std::string htmlSelfTestFonts() {
    constexpr const char* kHan = "\u6f22\u5b57\u306e\u6587";
    kit::HtmlPageContainer document;
    kit::HtmlPageContainer::Request request;
    request.html = std::string("<p style=\"font-size:20px\">") + kHan + "</p>";
    request.documentURL = "about:blank";
    request.width = 200;
    request.viewportHeight = 60;
    if (document.build(std::move(request), nullptr) != kit::HtmlLoadResult::Loaded) {
        return htmlSelfTestCheck("fonts", false, "the page was not built");
    }
    gfx::BitmapContext context(200, 60);
    document.draw(context.canvas(), gfx::Rect(0, 0, 200, 60));
    const typeset::Line line{typeset::AttributedString(kHan)};
    std::string faces;
    bool found = line.glyphCount() > 0;
    for (const typeset::GlyphRun& run : line.runs()) {
        for (const typeset::GlyphInfo& glyph : run.glyphs()) {
            found = found && glyph.glyph != 0;
        }
        if (const std::string& file = run.font().face()->file();
            faces.find(file) == std::string::npos) {
            faces += (faces.empty() ? "" : ", ") + file;
        }
    }
    return htmlSelfTestCheck("fonts", found,
                             found ? "Han drawn from " + faces
                                   : "Han drawn as missing glyphs (from " + faces + ")");
}

/// In the confined helper: starts threads that wait until all are started, up to more than
/// its cap; says how many started and why the next did not.
std::string htmlSelfTestThreads(const HtmlSelfTestSystem& system) {
    std::atomic<bool> release{false};
    std::vector<pthread_t> threads;
    int error = 0;
    while (error == 0 && threads.size() < 2 * kit::kHtmlHelperTasks) {
        pthread_t thread{};
        error = pthread_create(
            &thread, nullptr,
            [](void* flag) -> void* {
                static_cast<std::atomic<bool>*>(flag)->wait(false);
                return nullptr;
            },
            &release);
        if (error == 0) {
            threads.push_back(thread);
        }
    }
    release = true;
    release.notify_all();
    for (const pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    const std::string started = std::to_string(threads.size()) + " threads started";
    if (error == 0) {
        // Where the system allows no user namespace, its address space alone bounds them.
        return htmlSelfTestCheck("threads", !system.namespaces, started + ", not held");
    }
    return htmlSelfTestCheck("threads", error == EAGAIN && threads.size() < kit::kHtmlHelperTasks,
                             started + ", then " + strerrorname_np(error));
}

/// In the confined helper, once confined: what it sees and may do. Its report's lines.
std::string htmlSelfTestInside(const HtmlSelfTestSystem& system) {
    std::string report = htmlSelfTestFonts() + htmlSelfTestThreads(system);
    char self[32] = {};
    const bool ownProc = readlink("/proc/self", self, sizeof self - 1) > 0 &&
                         std::to_string(getpid()) == self && getpid() == 1;
    report += htmlSelfTestCheck("proc", ownProc || !system.namespaces,
                                ownProc ? "its own (it is process 1 there)" : "not its own");
    utsname names{};
    uname(&names);
    report +=
        htmlSelfTestCheck("host-name", system.hostName != names.nodename || !system.namespaces,
                          std::string("\"") + names.nodename + "\"");
    struct sysinfo machine {};
    const bool refused = sysinfo(&machine) != 0;
    report += htmlSelfTestCheck("sysinfo", refused, refused ? strerrorname_np(errno) : "answered");
    struct statvfs mounted {};
    const bool readOnly =
        statvfs(system.fontFolder.c_str(), &mounted) == 0 && (mounted.f_flag & ST_RDONLY) != 0;
    report += htmlSelfTestCheck("font-folders", readOnly || !system.namespaces,
                                system.fontFolder + (readOnly ? " read-only" : " writable"));
    struct stat info {};
    const bool seen = stat(system.machineFile.c_str(), &info) == 0;
    // Through ".." from a folder of its root: where the machine's tree were still stacked under
    // it, that would lead there.
    std::string above = system.fontFolder;
    for (std::size_t slash = 0; (slash = system.fontFolder.find('/', slash)) != std::string::npos;
         ++slash) {
        above += "/..";
    }
    above += system.machineFile;
    const bool seenAbove = stat(above.c_str(), &info) == 0;
    report += htmlSelfTestCheck("machine-files", (!seen && !seenAbove) || !system.namespaces,
                                seen || seenAbove ? "in sight: " + above : "out of sight");
    if (system.landlockAbi > 0) {
        // Its root is under no rule: a folder it may not list.
        const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        report +=
            htmlSelfTestCheck("landlock", root < 0 && errno == EACCES,
                              root < 0 ? std::string("listing / refused: ") + strerrorname_np(errno)
                                       : "listing / allowed");
    }
    return report;
}

/// In the self-test's helper: readied as a page's helper is, its checks said on `fd`; it ends
/// once the self-test has looked at it from outside and closed its end.
[[noreturn]] void htmlSelfTestHelper(int fd, const HtmlSelfTestSystem& system,
                                     kit::HtmlConfinement& confinement) {
    const auto say = [fd](const std::string& text) {
        [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    };
    kit::HtmlHelperStart start;
    start.fd = fd;
    start.parent = getppid();
    std::string failure;
    if (!kit::readyHtmlHelper(start, confinement, failure)) {
        say("failed: " + (failure.empty() ? std::string("its parent ended") : failure) + "\n");
        _exit(1);
    }
    say("confinement: " + confinement.describe() + "\n");
#ifdef TSN_HTML_TEST_HOOKS
    while (kit::htmlHelperFaulted("hang")) {
        // Tests: a helper that never answers.
        timespec pause{1, 0};
        nanosleep(&pause, nullptr);
    }
#endif
    say(htmlSelfTestInside(system) + "checked\n");
    for (char byte = 0;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            _exit(0);
        }
    }
}

/// From outside, while the helper waits: its namespaces, filter, privileges and limits as the
/// kernel shows them. The report's lines.
std::string htmlSelfTestOutside(pid_t pid, const HtmlSelfTestSystem& system) {
    const std::string process = std::to_string(pid);
    std::string report;
    std::string own;
    bool separate = true;
    for (const char* kind : {"user", "net", "uts", "pid", "mnt"}) {
        char mine[64] = {};
        char its[64] = {};
        const std::string path = "/ns/" + std::string(kind);
        const bool read =
            readlink(("/proc/self" + path).c_str(), mine, sizeof mine - 1) > 0 &&
            readlink(("/proc/" + process + path).c_str(), its, sizeof its - 1) > 0;
        if (read && std::string_view(mine) != its) {
            own += (own.empty() ? "" : "+") + std::string(kind);
        } else {
            separate = false;
        }
    }
    report += htmlSelfTestCheck("namespaces", separate || !system.namespaces,
                                own.empty() ? "none of its own" : own + " of its own");
    const std::string seccomp = kit::htmlProcStatusField(process, "Seccomp");
    const std::string noNewPrivileges = kit::htmlProcStatusField(process, "NoNewPrivs");
    report += htmlSelfTestCheck("seccomp", seccomp == "2" && noNewPrivileges == "1",
                                "mode " + seccomp + ", no new privileges " + noNewPrivileges);
    std::string capabilities;
    bool none = true;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb", "CapBnd"}) {
        const std::string value = kit::htmlProcStatusField(process, set);
        capabilities += (capabilities.empty() ? "" : ", ") + std::string(set) + " " + value;
        none = none && (value == "0000000000000000" || std::string_view(set) == "CapBnd");
    }
    report += htmlSelfTestCheck("capabilities", none, capabilities);
    // Real, effective, saved and file system user as the machine sees them.
    std::string users = kit::htmlProcStatusField(process, "Uid");
    std::replace(users.begin(), users.end(), '\t', ' ');
    std::istringstream ids(users);
    bool unprivileged = true;
    int fields = 0;
    for (long id = 0; ids >> id; ++fields) {
        unprivileged = unprivileged && id != 0;
    }
    unprivileged = unprivileged && fields == 4;
    report += htmlSelfTestCheck("user", unprivileged || !system.machineRoot || !system.namespaces,
                                "uid " + users);
    return report;
}

/// Reads what the helper says on `fd` until it has said "checked" or ended; false when
/// `deadline` came first.
bool htmlSelfTestRead(int fd, std::chrono::steady_clock::time_point deadline, std::string& text) {
    while (text.find("checked\n") == std::string::npos) {
        const auto ready = kit::htmlwire::waitForDescriptor(fd, POLLIN, {deadline, {}, {}});
        if (ready == kit::htmlwire::IOStatus::TimedOut) {
            return false;
        }
        char buffer[512];
        const ssize_t n = ready == kit::htmlwire::IOStatus::Ok ? read(fd, buffer, sizeof buffer) : -1;
        if (n == 0 || (n < 0 && (ready != kit::htmlwire::IOStatus::Ok || errno != EINTR))) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    return true;
}

/// Waits for `pid` to end until `deadline`, then ends it; whether it ended by itself.
bool htmlSelfTestReap(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            return ended == pid;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // As PID 1 of its namespace it ignores every other signal.
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

/// --self-test: a helper forked as the launcher forks one (after the launcher's warm-up),
/// readied as a page's helper is, checked from inside and outside within `seconds`. The
/// process's exit status.
int htmlHelperSelfTest(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    kit::warmHtmlPageServer();
    kit::prepareHtmlHelperConfinement();
    HtmlSelfTestSystem system;
    system.namespaces = kit::htmlHelperNamespacesAvailable();
    system.landlockAbi = kit::htmlHelperLandlockAbi();
    system.machineRoot = getuid() == 0;
    utsname names{};
    uname(&names);
    system.hostName = names.nodename;
    if (char* program = realpath("/proc/self/exe", nullptr)) {
        system.machineFile = program;
        std::free(program);
    }
    if (FcStrList* folders = FcConfigGetFontDirs(FcConfigGetCurrent())) {
        struct stat info {};
        for (const FcChar8* folder;
             system.fontFolder.empty() && (folder = FcStrListNext(folders)) != nullptr;) {
            if (stat(reinterpret_cast<const char*>(folder), &info) == 0) {
                system.fontFolder = reinterpret_cast<const char*>(folder);
            }
        }
        FcStrListDone(folders);
    }
    int report[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0) {
        std::perror("tessivane-html: socketpair");
        return 1;
    }
    kit::HtmlConfinement confinement;
    const pid_t child = kit::forkHtmlHelperChild(confinement);
    if (child < 0) {
        std::perror("tessivane-html: cannot start a helper");
        return 1;
    }
    if (child == 0) {
        close(report[0]);
        htmlSelfTestHelper(report[1], system, confinement);
    }
    close(report[1]);
    std::string text;
    const bool answered = htmlSelfTestRead(report[0], deadline, text);
    const bool checked = answered && text.find("checked\n") != std::string::npos;
    if (checked) {
        text.erase(text.find("checked\n"));
        text += htmlSelfTestOutside(child, system);
    }
    // Its end of the conversation: the helper ends.
    close(report[0]);
    int status = 0;
    const bool ended = htmlSelfTestReap(child, deadline, status);
    std::fputs(text.c_str(), stdout);
    if (!answered || !ended) {
        std::printf("the helper did not answer within %.1f s: ended\n", seconds);
        return 1;
    }
    if (!checked || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("the helper ended with status %d before it was checked\n", status);
        return 1;
    }
    if (text.find(" failed ") != std::string::npos) {
        std::printf("a check failed\n");
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: whether the process that started it is still there is told by
    // this against what it says once death with it is set.
    const pid_t parent = getppid();
    int fd = -1;
    kit::HtmlHelperStart start;
    start.started = true;
    start.parent = parent;
    bool selfTest = false;
    double selfTestSeconds = kHtmlSelfTestSeconds;
    bool launcher = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--version") {
            std::printf("tessivane-html %s\n", TSN_VERSION);
            return 0;
        }
        if (arg == "--self-test") {
            selfTest = true;
        } else if (arg == "--launcher") {
            launcher = true;
        } else if (arg == "--log-confinement") {
            start.logConfinement = true;
        } else if (arg == "--fd") {
            fd = static_cast<int>(htmlHelperNumber(value, -1));
            ++i;
        } else if (arg == "--memory-mb") {
            start.memoryBytes = static_cast<std::size_t>(htmlHelperNumber(value, 0)) << 20;
            if (start.memoryBytes == 0) {
                start.memoryBytes = kit::kHtmlMemoryBudgetBytes;
            }
            ++i;
        } else if (arg == "--build-ms") {
            if (const long ms = htmlHelperNumber(value, 0); ms > 0) {
                start.buildSeconds = static_cast<double>(ms) / 1000;
            }
            ++i;
        } else if (arg == "--deadline-ms") {
            if (const long ms = htmlHelperNumber(value, 0); ms > 0) {
                selfTestSeconds = static_cast<double>(ms) / 1000;
            }
            ++i;
        } else if (arg == "--tile-ms") {
            if (const long ms = htmlHelperNumber(value, 0); ms > 0) {
                start.tileSeconds = static_cast<double>(ms) / 1000;
            }
            ++i;
        } else {
            std::fprintf(stderr, "tessivane-html: unknown argument %s\n", argv[i]);
            return 64;
        }
    }
#ifdef TSN_HTML_TEST_HOOKS
    // Tests and benchmarks: a step made to fail, or code run inside the helper (the launcher's
    // helpers inherit it).
    if (const char* fault = std::getenv(kit::kHtmlFaultVariable)) {
        kit::setHtmlHelperFault(fault);
    }
#endif
    if (selfTest) {
        // Ended as a helper ends: what the fonts and the text system set up goes with the
        // process (a leak check at exit took fontconfig's caches for leaks and aborted it).
        const int status = htmlHelperSelfTest(selfTestSeconds);
        std::fflush(stdout);
        _exit(status);
    }
    if (fd < 0) {
        std::fprintf(stderr, "usage: tessivane-html [--launcher] --fd N [--memory-mb M] "
                             "[--build-ms B] [--tile-ms T] [--log-confinement] | --version | "
                             "--self-test [--deadline-ms D]\n");
        return 64;
    }
    if (launcher) {
        const int status = kit::serveHtmlHelperLauncher(fd, start.logConfinement);
        std::fflush(stdout);
        _exit(status);
    }
    start.fd = fd;
    kit::HtmlConfinement confinement;
    kit::runHtmlHelper(start, confinement);
}
