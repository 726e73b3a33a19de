// tessivane-html: the page helper of HtmlView. It builds one document at a time, paints its
// tiles and reports its link table over the socket the view gives it, within the limits of
// HtmlHelperLimits.h and confined as HtmlHelperSandbox.h says: once its fonts and libraries are
// set up and before it reads its first request, it keeps no descriptor but its socket, holds
// no capability, reads only the font folders (Landlock), and its seccomp filter lets it open
// no socket or connection, write, create or remove no file, start no program or process and
// signal or trace no other process. Every resource of a document comes from the view. A helper
// whose limits or filter cannot be applied serves nothing: it says why on its socket, before any
// Ready (its standard error may be a file it can no longer write), and ends with
// kExitNotConfined. The application starts it once as the launcher
// (HtmlHelperLauncher.h), which forks a helper for each page and confines each before it reads
// the page; a helper started by itself (the tests, a fuzzer) confines itself the same way.
//
//   tessivane-html --launcher --fd N [--log-confinement]
//                                the launcher, speaking to the application on N
//   tessivane-html --fd N [--memory-mb M] [--build-ms B] [--tile-ms T] [--log-confinement]
//                                one helper, serving one page on N
//   tessivane-html --version      prints its name and version
//   tessivane-html --self-test    builds and paints a small page, then says "ok"
//
// --log-confinement: says what confines it on its socket, before its Ready, for the view to log
// (the launcher: its first helper does).

#include "platform/base/Log.h"
#include "platform/kit/html/HtmlHelperLauncher.h"
#include "platform/kit/html/HtmlHelperLimits.h"
#include "platform/kit/html/HtmlHelperSandbox.h"
#include "platform/kit/html/HtmlPageServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The helper ends with _exit (what it allocated goes with the process), and freed memory held
// back to find use after free counts against its budget: a small quarantine.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:quarantine_size_mb=32";
}
#endif
#endif

namespace {

/// Ends a helper that must not serve, with one line saying why, on its socket (its standard
/// error may be a file it can no longer write).
[[noreturn]] void htmlHelperRefuse(int fd, const std::string& failure) {
    kit::sendHtmlHelperLine(fd, base::LogLevel::Error, "not serving: " + failure);
    _exit(kit::kExitNotConfined);
}

long htmlHelperNumber(const char* text, long fallback) {
    if (text == nullptr) {
        return fallback;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    int fd = -1;
    std::size_t memoryBytes = kit::kHtmlMemoryBudgetBytes;
    double buildSeconds = kit::kHtmlBuildSeconds;
    double tileSeconds = kit::kHtmlTileSeconds;
    bool selfTest = false;
    bool launcher = false;
    bool logConfinement = false;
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
            logConfinement = true;
        } else if (arg == "--fd") {
            fd = static_cast<int>(htmlHelperNumber(value, -1));
            ++i;
        } else if (arg == "--memory-mb") {
            memoryBytes = static_cast<std::size_t>(htmlHelperNumber(value, 0)) << 20;
            if (memoryBytes == 0) {
                memoryBytes = kit::kHtmlMemoryBudgetBytes;
            }
            ++i;
        } else if (arg == "--build-ms") {
            if (const long ms = htmlHelperNumber(value, 0); ms > 0) {
                buildSeconds = static_cast<double>(ms) / 1000;
            }
            ++i;
        } else if (arg == "--tile-ms") {
            if (const long ms = htmlHelperNumber(value, 0); ms > 0) {
                tileSeconds = static_cast<double>(ms) / 1000;
            }
            ++i;
        } else {
            std::fprintf(stderr, "tessivane-html: unknown argument %s\n", argv[i]);
            return 64;
        }
    }
    if (selfTest) {
        kit::warmHtmlPageServer();
        std::printf("ok\n");
        return 0;
    }
    if (fd < 0) {
        std::fprintf(stderr, "usage: tessivane-html [--launcher] --fd N [--memory-mb M] "
                             "[--build-ms B] [--tile-ms T] [--log-confinement] | --version | "
                             "--self-test\n");
        return 64;
    }
    if (launcher) {
        const int status = kit::serveHtmlHelperLauncher(fd, logConfinement);
        std::fflush(stdout);
        _exit(status);
    }
    std::string failure;
    if (!kit::startHtmlHelperProcess(fd, failure)) {
        if (failure.empty()) {
            // The view is gone already.
            _exit(0);
        }
        htmlHelperRefuse(fd, failure);
    }
    // Before anything starts a thread (a new user namespace takes a single-threaded process).
    kit::HtmlConfinement confinement;
    kit::enterHtmlHelperNamespaces(confinement);
    kit::warmHtmlPageServer();
    if (!kit::limitHtmlHelperMemory(memoryBytes, failure)) {
        htmlHelperRefuse(fd, failure);
    }
    kit::warmHtmlHelperHeap(std::min(kit::kHtmlWarmHeapBytes, memoryBytes / 4));
    const int keep[] = {fd};
    if (!kit::confineHtmlHelper(keep, confinement)) {
        htmlHelperRefuse(fd, confinement.failure);
    }
    if (logConfinement) {
        kit::sendHtmlHelperLine(fd, base::LogLevel::Info,
                                "page helpers run confined: " + confinement.describe());
    }
    const int status = kit::serveHtmlPages({fd, buildSeconds, tileSeconds});
    // Nothing to tear down: the process's memory goes with it.
    std::fflush(stdout);
    _exit(status);
}
