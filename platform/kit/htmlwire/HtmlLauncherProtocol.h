#pragma once

// The conversation between the application and the page helper launcher (tessivane-html
// --launcher, see html/process/HtmlHelperLauncher.h), over a SOCK_SEQPACKET socketpair: every
// message is one record of at most kMaxLauncherMessageBytes, its kind (u8) first, then its fields
// as HtmlPageProtocol.h writes them (host order).
//
//   launcher -> application, once, when it has set up its fonts and warmed:
//     LauncherReady   { u32 version }
//   application -> launcher, with one descriptor (SCM_RIGHTS): the helper's end of a new
//   socketpair, on which the helper it starts serves one page (HtmlPageProtocol.h):
//     StartHelper     { u64 request, u32 memoryMegabytes, u32 buildMilliseconds,
//                       u32 tileMilliseconds, u32 startMilliseconds, u32 idleMilliseconds,
//                       str pageProgram }
//                       (zero values: the helper's defaults, htmlwire/HtmlLimits.h; start and
//                       idle: what the launcher's watch lets it take before its first request
//                       and once a request is answered; pageProgram empty: the launcher's own
//                       serving, else a program the helper runs instead, for tests)
//   application -> launcher, no descriptor, each naming a helper by the request that started it
//   (never by its pid, which another process may have once the helper is reaped):
//     GrantHelper     { u64 helper, u32 microseconds }   just before the application sends the
//                                                        helper a request (a build with its
//                                                        first screen, a block of tiles), with
//                                                        that request's processor budget
//     HelperAnswered  { u64 helper }                     once the request is answered whole
//     EndHelper       { u64 helper }                     end it (SIGKILL), unless it has ended
//   launcher -> application, the answer:
//     HelperStarted   { u64 request, u32 pid }           (pid > 0, as the application sees it)
//     HelperNotStarted { u64 request, u32 error }        (an errno value)
//   launcher -> application, whenever a helper it started ends (it reaps them all):
//     HelperEnded     { u64 helper, u8 how (HelperEndKind), u32 value }
//                       (an exit code 0-255, or the number of the signal that ended it)
//
// The application treats whatever the launcher sends as hostile, as it treats a helper: a
// record longer than its kind allows or cut short, a kind it does not expect, a descriptor
// attached, a pid that is not positive, an ending that is neither an exit code nor a signal ends
// the launcher. The launcher trusts the application (it started it); it signals only a helper it
// started and has not reaped, whose pid no other process can have.
//
// Any thread; nothing is shared.

#include "platform/base/Bytes.h"
#include "platform/kit/htmlwire/HtmlPageProtocol.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kit::htmlwire {

inline constexpr std::uint32_t kLauncherVersion = 2;
/// The longest record either side sends.
inline constexpr std::size_t kMaxLauncherMessageBytes = 64 + kMaxURLBytes;

enum class LauncherKind : std::uint8_t {
    LauncherReady = 1,
    StartHelper = 2,
    HelperStarted = 3,
    HelperNotStarted = 4,
    HelperEnded = 5,
    GrantHelper = 6,
    HelperAnswered = 7,
    EndHelper = 8,
};

enum class HelperEndKind : std::uint8_t { Exited = 1, Signalled = 2 };

/// What the application asks the launcher for.
struct StartHelperRequest {
    std::uint64_t request = 0;
    std::uint32_t memoryMegabytes = 0;
    std::uint32_t buildMilliseconds = 0;
    std::uint32_t tileMilliseconds = 0;
    std::uint32_t startMilliseconds = 0;
    std::uint32_t idleMilliseconds = 0;
    std::string pageProgram;
};

/// Processor time the application lets a helper take for the request it is about to send.
struct HelperGrant {
    /// The request that started the helper.
    std::uint64_t helper = 0;
    std::uint32_t microseconds = 0;
};

/// One message of the application, as the launcher reads it.
struct LauncherRequest {
    LauncherKind kind = LauncherKind::StartHelper;
    /// StartHelper.
    StartHelperRequest start;
    /// GrantHelper, HelperAnswered, EndHelper: the request that started the helper.
    std::uint64_t helper = 0;
    /// GrantHelper.
    std::uint32_t microseconds = 0;
};

/// One message of the launcher, checked.
struct LauncherReport {
    LauncherKind kind = LauncherKind::LauncherReady;
    std::uint32_t version = 0;
    /// HelperStarted, HelperNotStarted: the request answered; HelperEnded: the one that started
    /// the helper.
    std::uint64_t request = 0;
    /// HelperStarted: positive.
    int pid = 0;
    /// HelperNotStarted: an errno value.
    int error = 0;
    /// HelperEnded: how, and the exit code or signal.
    HelperEndKind how = HelperEndKind::Exited;
    int value = 0;
};

base::Bytes encode(const StartHelperRequest& request);
base::Bytes encode(const HelperGrant& grant);
base::Bytes encodeHelperAnswered(std::uint64_t helper);
base::Bytes encodeEndHelper(std::uint64_t helper);
/// Nothing when the record is none of the application's messages, or holds more or less than
/// its kind does.
std::optional<LauncherRequest> decodeLauncherRequest(std::span<const std::uint8_t> message);
base::Bytes encodeLauncherReady();
base::Bytes encodeHelperStarted(std::uint64_t request, int pid);
base::Bytes encodeHelperNotStarted(std::uint64_t request, int error);
/// `waitStatus` as waitpid gave it (an exit or a signal's end) of the helper `request` started.
base::Bytes encodeHelperEnded(std::uint64_t request, int waitStatus);
/// Nothing when the record is not one of the launcher's messages or any value is out of its
/// range (see the header).
std::optional<LauncherReport> decodeLauncherReport(std::span<const std::uint8_t> message);

/// Sends one record, with `passFd` attached when it is not -1.
IOStatus sendLauncherMessage(int fd, const base::Bytes& message, int passFd = -1,
                             const Wait& wait = {});
/// Receives one record without waiting: TimedOut when none is there now, Closed when the other
/// end is gone, Malformed when it is longer than kMaxLauncherMessageBytes or its descriptors are
/// not what was expected: at most one when `passedFd` is given (it then receives it,
/// close-on-exec, or -1), none otherwise (a descriptor received anyway is closed).
IOStatus receiveLauncherMessage(int fd, base::Bytes& message, int* passedFd = nullptr);

} // namespace kit::htmlwire
