#pragma once

// The start of one page helper, the same whether the launcher forked it or it was started by
// itself (tessivane-html --fd N): it takes its process limits (HtmlHelperLimits.h), warms its
// fonts, text system and heap, takes its memory and processor limits, is confined
// (HtmlHelperSandbox.h) and serves its page (HtmlPageServer.h). A helper that cannot be confined
// does not serve: it says why on its socket and ends with kExitNotConfined.

#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/html/process/HtmlPageServer.h"
#include "platform/kit/html/sandbox/HtmlHelperSandbox.h"

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kit {

struct HtmlHelperStart {
    /// Its socket.
    int fd = -1;
    /// What getppid() said as the process began (see startHtmlHelperProcess).
    pid_t parent = 0;
    std::size_t memoryBytes = kHtmlMemoryBudgetBytes;
    double buildSeconds = kHtmlBuildSeconds;
    double tileSeconds = kHtmlTileSeconds;
    /// Says what confines it on its socket, before its Ready.
    bool logConfinement = false;
    /// Started by exec: it enters its namespaces itself, and warms all it needs. Forked by the
    /// launcher: it is in them already, and makes its own what the launcher warmed.
    bool started = false;
};

/// Readies one helper to serve, in the order a page's helper takes each step: its process
/// limits, its namespaces (started by exec), its warm-up, its memory and processor limits, its
/// warmed heap, its confinement. False when it must not serve, with `failure` saying why (empty:
/// its parent ended before death with it was set).
bool readyHtmlHelper(const HtmlHelperStart& start, HtmlConfinement& confinement,
                     std::string& failure);
/// Runs one helper (readyHtmlHelper, then it serves its page); never returns.
[[noreturn]] void runHtmlHelper(const HtmlHelperStart& start, HtmlConfinement& confinement);

} // namespace kit
