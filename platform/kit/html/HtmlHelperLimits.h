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
//   pass, with the tile's budget for each of its tiles, disarmed at its end), RLIMIT_CPU as a
//   coarse backstop per request, and a hard limit over the helper's life. SIGPROF and SIGXCPU
//   end the helper with kExitOutOfTime through a handler (a helper that is PID 1 of its own
//   namespace ignores signals left to their default action);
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

#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <cstddef>
#include <span>
#include <string>

namespace kit {

inline constexpr double kHtmlBudgetScale = htmlwire::kBudgetScale;

/// Processor time one build and the painting of its first screen may take together: the
/// heaviest legitimate documents (every cap nearly reached: 4,000 elements, 16,000 words, a
/// 500 KB word) take 40-90 ms with their first screen on a quiet machine (measured, release
/// build, the helper's heap warmed). The budget is over five times that, so that a busy machine
/// (other processes taking caches and memory bandwidth, the helper's time running slower) still
/// shows every legitimate page; a hostile one is refused within about 0.55 s of wall time on a
/// quiet machine (the budget, the timer's tick, the helper's end seen by the view, the view
/// told of it), within the 1 s a refusal may take.
inline constexpr double kHtmlBuildSeconds = 0.5 * kHtmlBudgetScale;
/// Processor time one tile may take to paint (the help page takes a few milliseconds a tile,
/// the heaviest legitimate tiles a few dozen: the same headroom as the build's); a block
/// painted in one pass has this for each of its tiles, within the request's backstop. (A
/// build's first screen is painted within the build's budget.)
inline constexpr double kHtmlTileSeconds = 0.2 * kHtmlBudgetScale;
/// The coarse backstop of one request (RLIMIT_CPU, whole seconds: it ends a request between 2
/// and 3 s of processor time, past the build's budget and a block's budget of up to ten tiles,
/// and before the view's wall-clock deadline, kHtmlHelperDeadlineSeconds, 4 s), and of the
/// helper's whole life.
inline constexpr double kHtmlRequestBackstopSeconds = 2 * kHtmlBudgetScale;
inline constexpr double kHtmlLifetimeSeconds = 600 * kHtmlBudgetScale;
/// Memory one helper may take beyond what it holds when it starts serving.
inline constexpr std::size_t kHtmlMemoryBudgetBytes = std::size_t{512} << 20;
/// The heap a helper touches while it waits to be taken (see warmHtmlHelperHeap).
inline constexpr std::size_t kHtmlWarmHeapBytes = std::size_t{64} << 20;
using htmlwire::kExitNotConfined;
using htmlwire::kExitOutOfMemory;
using htmlwire::kExitOutOfTime;

/// Closes every descriptor but 0, 1, 2 and `keepFds` (those the parent's other threads opened
/// without close-on-exec, or a library's), and sets RLIMIT_CORE and RLIMIT_FSIZE 0, a small
/// RLIMIT_NOFILE, death with the parent and no new privileges. False, with `failure` saying
/// why, when one of them could not be set.
bool setHtmlHelperProcessLimits(std::span<const int> keepFds, std::string& failure);
/// Sets what does not depend on the document: setHtmlHelperProcessLimits, and the limit
/// signals ending the process with kExitOutOfTime. False when the helper must not serve:
/// `failure` says why, or is empty when the parent is gone already.
bool startHtmlHelperProcess(int keepFd, std::string& failure);
/// Sets the memory limits at the present use plus `budgetBytes`, and the lifetime limit on
/// processor time. Call once the libraries and fonts are set up. False, with `failure` saying
/// why, when a limit could not be set.
bool limitHtmlHelperMemory(std::size_t budgetBytes, std::string& failure);
/// Touches `bytes` of heap and keeps it: a helper is started ahead and waits, and the first
/// use of each fresh page of memory costs a fault (several microseconds each where the machine
/// is virtual), which would otherwise be paid during a build, in its budget. Call after
/// limitHtmlHelperMemory (the pages count against the budget, and a document reuses them).
/// Sanitized builds have their own allocator and do nothing here.
void warmHtmlHelperHeap(std::size_t bytes);
/// Arms the per-request processor budget (and the per-request backstop); `disarm` ends it.
/// False when the kernel did not take it: the request must not run.
bool armHtmlRequestBudget(double seconds);
bool disarmHtmlRequestBudget();

} // namespace kit
