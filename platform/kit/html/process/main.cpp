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
//   tessivane-html --self-test    forks a helper, confines it as a page's is, builds and paints
//                                a small page in it, says what confined it and "ok"; fails where
//                                a required layer could not be applied, or namespaces an
//                                unconfined child could enter were not
//
// --log-confinement: says what confines it on its socket, before its Ready, for the view to log
// (the launcher: its first helper does).

#include "platform/kit/html/process/HtmlHelperLauncher.h"
#include "platform/kit/html/process/HtmlHelperProcess.h"
#include "platform/kit/htmlwire/HtmlSanitizer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

/// --self-test: a helper forked as the launcher forks one, confined, building and painting a
/// small page confined. The process's exit status.
int htmlHelperSelfTest() {
    kit::warmHtmlPageServer();
    kit::prepareHtmlHelperConfinement();
    const bool namespacesAvailable = kit::htmlHelperNamespacesAvailable();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::perror("tessivane-html: pipe2");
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
        const auto say = [&report](const std::string& line) {
            [[maybe_unused]] const ssize_t written = write(report[1], line.data(), line.size());
        };
        std::string failure;
        if (!kit::startHtmlHelperProcess(report[1], 0, failure) ||
            !kit::limitHtmlHelperResources(kit::kHtmlMemoryBudgetBytes, failure)) {
            say("failed: " + failure + "\n");
            _exit(1);
        }
        const int keep[] = {report[1]};
        if (!kit::confineHtmlHelper(keep, confinement)) {
            say("failed: " + confinement.failure + "\n");
            _exit(1);
        }
        say("confinement: " + confinement.describe() + "\n");
        // What a helper does with a page, confined.
        kit::warmHtmlPageServer(kit::HtmlServerWarmth::Helper);
        say("built\n");
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::fputs(text.c_str(), stdout);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        text.find("\nbuilt\n") == std::string::npos) {
        std::printf("the confined helper ended with status %d\n", status);
        return 1;
    }
    if (namespacesAvailable && !(confinement.userNamespace && confinement.networkNamespace)) {
        std::printf("the helper has no namespaces of its own, where this system allows them\n");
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
        return htmlHelperSelfTest();
    }
    if (fd < 0) {
        std::fprintf(stderr, "usage: tessivane-html [--launcher] --fd N [--memory-mb M] "
                             "[--build-ms B] [--tile-ms T] [--log-confinement] | --version | "
                             "--self-test\n");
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
