/*
 * Encodes and decodes the records the application and the page helper launcher exchange, and sends
 * or receives them one record at a time with at most one attached descriptor. Each encoder writes
 * the kind byte, then its fields with Writer. The matching decoder reads the same fields in the
 * same order with Reader, and refuses unknown kinds and records with bytes left over.
 * decodeLauncherReport also range-checks pids, error numbers and endings before a report is used.
 * Receiving never waits, and every descriptor that comes with a refused record is closed.
 */
#include "platform/kit/htmlwire/HtmlLauncherProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit::htmlwire {

namespace {

/// The highest signal number an ending may name (the real-time ones included).
constexpr int kLauncherMaxSignal = 64;

/// Closes every descriptor a received record's control data carries.
void launcherCloseReceived(msghdr& message) {
    // Only SCM_RIGHTS entries carry descriptors; their count is the payload length over
    // sizeof(int), so a cmsg_len of CMSG_LEN(8) holds two.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                // memcpy rather than a cast, since CMSG_DATA gives no int alignment.
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                close(fd);
            }
        }
    }
}

} // namespace

// Records carry no field tags, so this order must match the StartHelper case of
// decodeLauncherRequest exactly.
base::Bytes encode(const StartHelperRequest& request) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(LauncherKind::StartHelper));
    w.u64(request.request);
    w.u32(request.memoryMegabytes);
    w.u32(request.buildMilliseconds);
    w.u32(request.tileMilliseconds);
    w.u32(request.startMilliseconds);
    w.u32(request.idleMilliseconds);
    w.str(request.pageProgram);
    return w.take();
}

base::Bytes encode(const HelperGrant& grant) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(LauncherKind::GrantHelper));
    w.u64(grant.helper);
    w.u32(grant.microseconds);
    return w.take();
}

namespace {

/// A record of `kind` that names a helper and nothing else.
base::Bytes launcherHelperNote(LauncherKind kind, std::uint64_t helper) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(kind));
    w.u64(helper);
    return w.take();
}

} // namespace

base::Bytes encodeHelperAnswered(std::uint64_t helper) {
    return launcherHelperNote(LauncherKind::HelperAnswered, helper);
}

base::Bytes encodeEndHelper(std::uint64_t helper) {
    return launcherHelperNote(LauncherKind::EndHelper, helper);
}

std::optional<LauncherRequest> decodeLauncherRequest(std::span<const std::uint8_t> message) {
    Reader r(message);
    LauncherRequest request;
    // The raw byte is cast unchecked; a value naming no case below falls to default and yields
    // nothing.
    request.kind = static_cast<LauncherKind>(r.u8());
    switch (request.kind) {
    case LauncherKind::StartHelper:
        request.start.request = r.u64();
        request.start.memoryMegabytes = r.u32();
        request.start.buildMilliseconds = r.u32();
        request.start.tileMilliseconds = r.u32();
        request.start.startMilliseconds = r.u32();
        request.start.idleMilliseconds = r.u32();
        // The program path is read with the URL cap as its longest.
        request.start.pageProgram = r.str(kMaxURLBytes);
        break;
    case LauncherKind::GrantHelper:
        request.helper = r.u64();
        request.microseconds = r.u32();
        break;
    case LauncherKind::HelperAnswered:
    case LauncherKind::EndHelper:
        request.helper = r.u64();
        break;
    default:
        return std::nullopt;
    }
    // Any bytes past the fields of the kind refuse the record, so a GrantHelper with one extra
    // byte decodes to nothing.
    if (!r.finished()) {
        return std::nullopt;
    }
    return request;
}

base::Bytes encodeLauncherReady() {
    Writer w;
    w.u8(static_cast<std::uint8_t>(LauncherKind::LauncherReady));
    w.u32(kLauncherVersion);
    return w.take();
}

base::Bytes encodeHelperStarted(std::uint64_t request, int pid) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(LauncherKind::HelperStarted));
    w.u64(request);
    // A negative pid becomes a value above 0x7fffffff here (-1 gives 0xffffffff), which
    // decodeLauncherReport refuses.
    w.u32(static_cast<std::uint32_t>(pid));
    return w.take();
}

base::Bytes encodeHelperNotStarted(std::uint64_t request, int error) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(LauncherKind::HelperNotStarted));
    w.u64(request);
    w.u32(static_cast<std::uint32_t>(error));
    return w.take();
}

base::Bytes encodeHelperEnded(std::uint64_t request, int waitStatus) {
    Writer w;
    w.u8(static_cast<std::uint8_t>(LauncherKind::HelperEnded));
    w.u64(request);
    // Any status that is not a signal's end is written as an exit code, WEXITSTATUS's 0-255.
    if (WIFSIGNALED(waitStatus)) {
        w.u8(static_cast<std::uint8_t>(HelperEndKind::Signalled));
        w.u32(static_cast<std::uint32_t>(WTERMSIG(waitStatus)));
    } else {
        w.u8(static_cast<std::uint8_t>(HelperEndKind::Exited));
        w.u32(static_cast<std::uint32_t>(WEXITSTATUS(waitStatus)));
    }
    return w.take();
}

std::optional<LauncherReport> decodeLauncherReport(std::span<const std::uint8_t> message) {
    Reader r(message);
    LauncherReport report;
    report.kind = static_cast<LauncherKind>(r.u8());
    switch (report.kind) {
    case LauncherKind::LauncherReady:
        report.version = r.u32();
        break;
    case LauncherKind::HelperStarted: {
        report.request = r.u64();
        const std::uint32_t pid = r.u32();
        // 0x7fffffff is the largest positive int, so the cast below stays positive.
        if (pid == 0 || pid > 0x7fffffffu) {
            return std::nullopt;
        }
        report.pid = static_cast<int>(pid);
        break;
    }
    case LauncherKind::HelperNotStarted: {
        report.request = r.u64();
        const std::uint32_t error = r.u32();
        // Only 0 to 4095 are taken as an error number.
        if (error > 4095) {
            return std::nullopt;
        }
        report.error = static_cast<int>(error);
        break;
    }
    case LauncherKind::HelperEnded: {
        report.request = r.u64();
        const std::uint8_t how = r.u8();
        const std::uint32_t value = r.u32();
        // Exited needs a code of 0-255 and Signalled a signal of 1 to kLauncherMaxSignal; for
        // example how 2 with value 0, or an unknown how, is refused.
        if (how == static_cast<std::uint8_t>(HelperEndKind::Exited) && value <= 255) {
            report.how = HelperEndKind::Exited;
        } else if (how == static_cast<std::uint8_t>(HelperEndKind::Signalled) && value >= 1 &&
                   value <= kLauncherMaxSignal) {
            report.how = HelperEndKind::Signalled;
        } else {
            return std::nullopt;
        }
        report.value = static_cast<int>(value);
        break;
    }
    default:
        return std::nullopt;
    }
    if (!r.finished()) {
        return std::nullopt;
    }
    return report;
}

IOStatus sendLauncherMessage(int fd, const base::Bytes& message, int passFd, const Wait& wait) {
    // Checked before sending, because the receiver refuses any record longer than this.
    if (message.size() > kMaxLauncherMessageBytes) {
        return IOStatus::Malformed;
    }
    // The const_cast only fits the iovec type; sendmsg reads through it.
    iovec part{const_cast<std::uint8_t*>(message.data()), message.size()};
    // Control data is attached only when passFd is not negative, so a record without a descriptor
    // sends none.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (passFd >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
    }
    for (;;) {
        // MSG_NOSIGNAL makes a gone peer give EPIPE instead of raising SIGPIPE in this process.
        const ssize_t n = ::sendmsg(fd, &header, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(message.size())) {
            return IOStatus::Ok;
        }
        if (n >= 0) {
            // A record goes whole or not at all.
            return IOStatus::Failed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // On a full socket, waits under `wait` until it is writable; a timeout or other non-Ok
            // status is returned as is, otherwise the same header is sent again.
            if (const auto status = waitForDescriptor(fd, POLLOUT, wait); status != IOStatus::Ok) {
                return status;
            }
            continue;
        }
        // EPIPE and ECONNRESET mean the other end is gone, so the caller gets Closed rather than
        // Failed.
        return errno == EPIPE || errno == ECONNRESET ? IOStatus::Closed : IOStatus::Failed;
    }
}

IOStatus receiveLauncherMessage(int fd, base::Bytes& message, int* passedFd) {
    if (passedFd != nullptr) {
        *passedFd = -1;
    }
    // One byte over the longest record: a longer one arrives that long (the rest is dropped).
    message.resize(kMaxLauncherMessageBytes + 1);
    // With the buffer one byte past the limit, an oversized record fills it (n is
    // kMaxLauncherMessageBytes + 1) and is refused below.
    iovec part{message.data(), message.size()};
    // Room for a few descriptors, so that more than one is seen (and closed), not cut off.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = -1;
    do {
        // MSG_DONTWAIT keeps the call from blocking. MSG_CMSG_CLOEXEC sets close-on-exec on
        // received descriptors as they arrive.
        n = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        message.clear();
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return IOStatus::TimedOut;
        }
        return errno == ECONNRESET ? IOStatus::Closed : IOStatus::Failed;
    }
    // Zero bytes with no control data is the end of the stream. A zero-length record that carries
    // a descriptor goes on, so the descriptor is counted and closed or handed over.
    if (n == 0 && header.msg_controllen == 0) {
        message.clear();
        return IOStatus::Closed;
    }
    message.resize(static_cast<std::size_t>(n));
    int received = 0;
    int first = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // Descriptors are counted across every SCM_RIGHTS entry, while only the first one seen
            // is kept.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            received += static_cast<int>(count);
            if (first < 0 && count > 0) {
                std::memcpy(&first, CMSG_DATA(c), sizeof first);
            }
        }
    }
    // With passedFd, zero or one descriptor is allowed; without it, none. For example, one
    // descriptor with passedFd null gives Malformed, and that descriptor is closed.
    const bool expected = passedFd != nullptr ? received <= 1 : received == 0;
    // MSG_CTRUNC means more descriptors came than the room for four, so the record is refused
    // rather than read with some cut off.
    if (message.size() > kMaxLauncherMessageBytes || (header.msg_flags & MSG_CTRUNC) != 0 ||
        !expected) {
        launcherCloseReceived(header);
        message.clear();
        return IOStatus::Malformed;
    }
    // `first` is still -1 when no descriptor came; otherwise the caller now owns it and must close
    // it.
    if (passedFd != nullptr) {
        *passedFd = first;
    }
    return IOStatus::Ok;
}

} // namespace kit::htmlwire
