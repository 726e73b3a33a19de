#pragma once

// The limits the page helper (tessivane-html) lives within, enforced by the kernel:
// - memory: RLIMIT_DATA and RLIMIT_AS at what the process holds once its libraries, the
//   sanitizer runtime and the fonts are set up, plus the budget (an absolute limit would not
//   mix with the sanitizers' shadow memory, terabytes reserved at start). Where a sanitizer
//   runs, its allocator reports a failed mapping as an error instead of failing one
//   allocation, so the helper also counts its live heap and ends itself at the budget, with
//   the kernel's limit (four budgets above the start) as the backstop. A failed allocation
//   ends the helper with kExitOutOfMemory, which the view shows as a page too large;
// - processor time: a fine budget per request (ITIMER_PROF, armed at the start of each build,
//   which covers the painting of its first screen, and of each block of tiles painted in one
//   pass, with htmlBlockSeconds of its tiles, disarmed at its end; htmlwire/HtmlLimits.h), and
//   a hard limit over the helper's life (RLIMIT_CPU, soft and hard). SIGPROF and SIGXCPU end the
//   helper with kExitOutOfTime through a handler (a helper that is PID 1 of its own namespace
//   ignores signals left to their default action). The fine budget is the helper's own and code
//   run inside it could disarm it: what holds then is outside its reach. Its seccomp filter
//   refuses setrlimit and prlimit64 with a new limit, so the lifetime limit stays; and a helper
//   forked by the launcher is watched by it (HtmlHelperLauncher.h) against the allowance only
//   the application moves: its start's before its first request, each request's budget granted
//   just before the request is sent, and no more than kHtmlIdleSeconds once it is answered;
//   past that it is ended. Nothing the helper says moves that;
// - threads: RLIMIT_NPROC at kHtmlHelperTasks where the helper has a user namespace of its own
//   (there the kernel counts the helper's own tasks; see HtmlHelperSandbox.h);
// - standard input, output and error: /dev/null (its log lines travel on its socket); in
//   sanitized builds standard error stays, for the sanitizers' reports;
// - RLIMIT_CORE and RLIMIT_FSIZE 0 (no core files, no file written), RLIMIT_NOFILE small, no
//   new privileges, death with the parent (PR_SET_PDEATHSIG), and no inherited descriptor but
//   the standard ones and its socket.
// Every limit is checked: a helper whose limits cannot be set does not serve. Hard limits are
// only ever lowered (one the helper inherits lower than its own stays).
//
// The rest of its confinement (seccomp, Landlock, capabilities, namespaces) is
// HtmlHelperSandbox.h's.
//
// Budgets are for release builds; sanitized and unoptimised builds run the same code several
// times slower and scale the processor budgets by kHtmlBudgetScale (set by the build).

#include "platform/kit/htmlwire/HtmlLimits.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kit {

using htmlwire::kExitNotConfined;
using htmlwire::kExitOutOfMemory;
using htmlwire::kExitOutOfTime;

/// Closes every descriptor of this process but 0, 1, 2 and `keepFds`; false when they cannot
/// be listed.
bool closeHtmlInheritedDescriptors(std::span<const int> keepFds);
/// Points standard input and output, and outside sanitized builds standard error, at
/// /dev/null; false when it cannot be opened.
bool quietHtmlStandardDescriptors();
/// Closes every descriptor but 0, 1, 2 and `keepFds` (those the parent's other threads opened
/// without close-on-exec, or a library's), points the standard ones at /dev/null
/// (quietHtmlStandardDescriptors), and sets RLIMIT_CORE and RLIMIT_FSIZE 0, a small
/// RLIMIT_NOFILE, death with the parent and no new privileges. False, with `failure` saying
/// why, when one of them could not be set.
bool setHtmlHelperProcessLimits(std::span<const int> keepFds, std::string& failure);
/// Sets what does not depend on the document: setHtmlHelperProcessLimits, and the limit
/// signals ending the process with kExitOutOfTime. `parent`: what getppid() said as the process
/// began (0 where its parent is outside its PID namespace: then nothing tells here whether the
/// parent is gone, and the helper ends when its socket closes). False when the helper must not
/// serve: `failure` says why, or is empty when the parent ended before death with it was set.
bool startHtmlHelperProcess(int keepFd, pid_t parent, std::string& failure);
/// Sets the memory limits at the present use plus `budgetBytes`, and the lifetime limit on
/// processor time (soft and hard). Call once the libraries and fonts are set up. False, with
/// `failure` saying why, when a limit could not be set.
bool limitHtmlHelperResources(std::size_t budgetBytes, std::string& failure);
/// Touches `bytes` of heap and keeps it: a helper is started ahead and waits, and the first
/// use of each fresh page of memory costs a fault (several microseconds each where the machine
/// is virtual), which would otherwise be paid during a build, in its budget. Call after
/// limitHtmlHelperResources (the pages count against the budget, and a document reuses them).
/// Sanitized builds have their own allocator and do nothing here.
void prefaultHtmlHelperHeap(std::size_t bytes);
/// Arms the per-request processor budget; `disarm` ends it. False when the kernel did not take
/// it: the request must not run.
bool armHtmlRequestBudget(double seconds);
bool disarmHtmlRequestBudget();

#ifdef TSN_HTML_TEST_HOOKS
/// Builds with tests or benchmarks: the helper's fault, from TSN_HTML_FAULT in its
/// environment, to show what holds when a step fails or code runs inside a helper:
/// "limits", "capabilities", "seccomp": that required step of confineHtmlHelper fails;
/// "thread": a second thread runs when it is confined; "escape-cpu": its first request, once
/// armed, disarms its timer, raises its processor limit to the hard one and spins 16 threads;
/// "escape-tiles": the same in its second request (a block of tiles after its build);
/// "escape-idle": as its first request ends, 15 threads start spinning, and it goes on serving
/// (it answers, then spins while it waits for the next request); "escape-claim": as its first
/// request ends, it spins as escape-cpu does while its main thread arms and disarms a request's
/// budget without end; "spend-budget": each request takes 80% of its budget (legitimately).
inline constexpr const char* kHtmlFaultVariable = "TSN_HTML_FAULT";
void setHtmlHelperFault(std::string_view fault);
bool htmlHelperFaulted(std::string_view fault);
#endif

} // namespace kit
