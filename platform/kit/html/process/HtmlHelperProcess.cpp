#include "platform/kit/html/process/HtmlHelperProcess.h"

#include "platform/base/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kit {

namespace {

/// Ends a helper that must not serve, with one line saying why, on its socket (its standard
/// error is /dev/null by then).
[[noreturn]] void htmlHelperRefuse(int fd, const std::string& failure) {
    sendHtmlHelperLine(fd, base::LogLevel::Error, "not serving: " + failure);
    _exit(kExitNotConfined);
}

} // namespace

bool readyHtmlHelper(const HtmlHelperStart& start, HtmlConfinement& confinement,
                     std::string& failure) {
    if (!startHtmlHelperProcess(start.fd, start.parent, failure)) {
        return false;
    }
    if (start.started) {
        // Before anything starts a thread (a new user namespace takes a single-threaded
        // process).
        enterHtmlHelperNamespaces(confinement);
    }
    // A forked helper: the pages a build writes (the heap's free blocks, the counts and caches
    // of the text system and the glyph masks) are shared with the launcher until written: a page
    // built first would copy them one fault at a time within its budget (twice the processor
    // time of a warmed helper's build, measured). Built and painted here, while it waits.
    warmHtmlPageServer(start.started ? HtmlServerWarmth::Launcher : HtmlServerWarmth::Helper);
    if (!limitHtmlHelperResources(start.memoryBytes, failure)) {
        return false;
    }
    prefaultHtmlHelperHeap(std::min(kHtmlPrefaultedHeapBytes, start.memoryBytes / 4));
#ifdef TSN_HTML_TEST_HOOKS
    if (htmlHelperFaulted("thread")) {
        // Runs while the helper is confined: the one-thread guard must refuse it.
        std::thread([] {
            for (;;) {
                sleep(1000);
            }
        }).detach();
    }
#endif
    const int keep[] = {start.fd};
    if (!confineHtmlHelper(keep, confinement)) {
        failure = confinement.failure;
        return false;
    }
    return true;
}

void runHtmlHelper(const HtmlHelperStart& start, HtmlConfinement& confinement) {
    const int fd = start.fd;
    std::string failure;
    if (!readyHtmlHelper(start, confinement, failure)) {
        if (failure.empty()) {
            // The view's side is gone already.
            _exit(0);
        }
        htmlHelperRefuse(fd, failure);
    }
    if (start.logConfinement) {
        sendHtmlHelperLine(fd, base::LogLevel::Info,
                           "page helpers run confined: " + confinement.describe());
    }
    const int status = serveHtmlPages({fd, start.buildSeconds, start.tileSeconds});
    // Nothing to tear down: the process's memory goes with it.
    std::fflush(stdout);
    _exit(status);
}

} // namespace kit
