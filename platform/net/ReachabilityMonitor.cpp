/*
 * Reads reachability from rtnetlink. readInterfaces dumps links and then IPv4 and IPv6 routes over
 * one socket, joins them by interface index, and classify reduces them to a status. The monitor
 * keeps its State in a shared_ptr. begin subscribes through the Source before reading, then starts
 * a thread that polls the subscription and an eventfd, re-reads after each burst of changes and
 * posts statuses that differ from the last one to the handler on the main queue. stop signals the
 * eventfd, joins the thread and closes it; the thread holds State only weakly.
 */
#include "platform/net/ReachabilityMonitor.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// The netlink walking macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace net {
namespace {

constexpr std::string_view kReachabilityMonitorLog = "reachability";

// Owns one descriptor and closes it when destroyed; a negative descriptor from a failed socket()
// is left alone. Copying is deleted so the descriptor is closed once; begin shares it with the
// thread through a shared_ptr instead.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The kernel's netlink macros step through the receive buffer by casting its bytes to message,
// attribute and next-hop headers. The buffer is aligned for a message header and every step is
// rounded up to NLMSG_ALIGNTO, so each cast lands on a suitably aligned header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-align"
/// Sends one dump request and hands each answer message to `visit`. False on any failure.
template <class Visit> bool dump(int fd, std::uint16_t type, unsigned char family, Visit visit) {
    // A dump request: a netlink header followed by rtgenmsg naming the address family.
    // NLMSG_LENGTH adds the header size to the body's.
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        return false;
    }
    // A dump can span several datagrams, so recv repeats until NLMSG_DONE. When readInterfaces has
    // set a one-second receive timeout, a silent socket returns an error here and the dump fails
    // instead of blocking.
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // NLMSG_NEXT lowers length as it steps, and NLMSG_OK stops at the end of this datagram or
        // at a truncated header.
        auto length = static_cast<unsigned int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            // An error message from the kernel ends the whole dump as a failure.
            if (message->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
            visit(message);
        }
        // An empty datagram means no further answers will come, so the dump fails.
        if (received == 0) {
            return false;
        }
    }
}

// Checks run in order: ARP type loopback; PPP or a "ww" name prefix; a sysfs wireless or phy80211
// entry; the uevent DEVTYPE; otherwise Wired. When sysfs has no entry for the name, the exists
// checks report false through the error_code and the stream reads nothing, so the result is Wired.
NetworkInterface::Kind kindOf(const std::string& name, unsigned short type) {
    if (type == ARPHRD_LOOPBACK) {
        return NetworkInterface::Kind::Loopback;
    }
    if (type == ARPHRD_PPP || name.starts_with("wwan") || name.starts_with("ww")) {
        return NetworkInterface::Kind::MobileBroadband;
    }
    const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / name;
    std::error_code ignored;
    if (std::filesystem::exists(sys / "wireless", ignored) ||
        std::filesystem::exists(sys / "phy80211", ignored)) {
        return NetworkInterface::Kind::Wireless;
    }
    std::ifstream uevent(sys / "uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line == "DEVTYPE=wwan") {
            return NetworkInterface::Kind::MobileBroadband;
        }
        if (line == "DEVTYPE=wlan") {
            return NetworkInterface::Kind::Wireless;
        }
    }
    return NetworkInterface::Kind::Wired;
}

} // namespace

// Loopback, stopped interfaces and those without a default route are skipped. The first other
// non-mobile interface, wired or wireless, returns ReachableViaWiFi at once. Mobile broadband
// counts only when nothing else does: [lo, wwan0 up with route, eth0 up without route] gives
// ReachableViaWWAN.
ReachabilityStatus ReachabilityMonitor::classify(const std::vector<NetworkInterface>& interfaces) {
    bool mobile = false;
    for (const auto& item : interfaces) {
        if (item.kind == NetworkInterface::Kind::Loopback || !item.running ||
            !item.hasDefaultRoute) {
            continue;
        }
        if (item.kind == NetworkInterface::Kind::MobileBroadband) {
            mobile = true;
        } else {
            return ReachabilityStatus::ReachableViaWiFi;
        }
    }
    return mobile ? ReachabilityStatus::ReachableViaWWAN : ReachabilityStatus::NotReachable;
}

std::optional<std::vector<NetworkInterface>> ReachabilityMonitor::readInterfaces() {
    Socket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.fd() < 0) {
        return std::nullopt;
    }
    timeval timeout{1, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    // Keyed by interface index so routes can be matched to links; the result comes out in
    // ascending index order.
    std::map<int, NetworkInterface> byIndex;
    const bool links = dump(socket.fd(), RTM_GETLINK, AF_UNSPEC, [&byIndex](nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWLINK) {
            return;
        }
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
        int length = static_cast<int>(IFLA_PAYLOAD(message));
        std::string name;
        for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == IFLA_IFNAME) {
                // strnlen bounds the copy to the attribute payload, so a name without a
                // terminating zero cannot run past it.
                name.assign(static_cast<const char*>(RTA_DATA(attribute)),
                            ::strnlen(static_cast<const char*>(RTA_DATA(attribute)),
                                      RTA_PAYLOAD(attribute)));
            }
        }
        NetworkInterface item;
        item.name = name;
        item.kind = kindOf(name, info->ifi_type);
        // Both flags are needed: an interface switched up but without carrier lacks IFF_RUNNING
        // and does not count.
        item.running = (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & IFF_RUNNING) != 0;
        byIndex[info->ifi_index] = item;
    });
    if (!links) {
        return std::nullopt;
    }
    std::set<int> defaultRouteInterfaces;
    const auto visitRoute = [&defaultRouteInterfaces](nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWROUTE) {
            return;
        }
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
        // A default route has a zero-length destination prefix; only unicast ones count, so
        // blackhole or unreachable defaults are skipped.
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) {
            return;
        }
        // rtm_table holds only 8 bits; an RTA_TABLE attribute carries the full 32-bit table id and
        // overrides it.
        unsigned int table = route->rtm_table;
        int length = static_cast<int>(RTM_PAYLOAD(message));
        std::vector<int> outputs;
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_TABLE) {
                table = *static_cast<const std::uint32_t*>(RTA_DATA(attribute));
            } else if (attribute->rta_type == RTA_OIF) {
                outputs.push_back(*static_cast<const int*>(RTA_DATA(attribute)));
            } else if (attribute->rta_type == RTA_MULTIPATH) {
                // For a multipath route, every next hop's interface counts as carrying the default
                // route.
                auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
                int remaining = static_cast<int>(RTA_PAYLOAD(attribute));
                while (RTNH_OK(hop, remaining)) {
                    outputs.push_back(hop->rtnh_ifindex);
                    // The payload left shrinks by the aligned hop length, the same step RTNH_NEXT
                    // advances, so RTNH_OK stops at the attribute's end.
                    remaining -= static_cast<int>(NLMSG_ALIGN(hop->rtnh_len));
                    hop = RTNH_NEXT(hop);
                }
            }
        }
        // Only the main table counts; defaults in other routing tables are ignored.
        if (table != RT_TABLE_MAIN) {
            return;
        }
        defaultRouteInterfaces.insert(outputs.begin(), outputs.end());
    };
    // The IPv4 route dump must succeed, or the whole reading is nullopt.
    if (!dump(socket.fd(), RTM_GETROUTE, AF_INET, visitRoute)) {
        return std::nullopt;
    }
    // IPv6 may be switched off; its dump failing is not a failure of the whole reading.
    dump(socket.fd(), RTM_GETROUTE, AF_INET6, visitRoute);

    std::vector<NetworkInterface> interfaces;
    for (auto& [index, item] : byIndex) {
        item.hasDefaultRoute = defaultRouteInterfaces.contains(index);
        interfaces.push_back(item);
    }
    return interfaces;
}
#pragma GCC diagnostic pop

// Netlink that cannot be read gives Unknown, not NotReachable.
ReachabilityStatus ReachabilityMonitor::currentStatus() {
    const auto interfaces = readInterfaces();
    return interfaces ? classify(*interfaces) : ReachabilityStatus::Unknown;
}

namespace {

/// A netlink socket subscribed to link, address and route changes; -1 when there is none.
int subscribeToKernelChanges() {
    // Non-blocking, so the drain loop in the thread gets an error instead of waiting once the
    // socket is empty.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Link, address and route changes for both families all wake the monitor.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR |
                        RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Shared by the monitor and its thread. The mutex guards running, handler, thread, stopFd and
// source.
struct ReachabilityMonitor::State {
    std::mutex mutex;
    std::thread thread;
    int stopFd = -1;
    bool running = false;
    Handler handler;
    // Atomic because the thread and background tasks store it without taking the mutex.
    std::atomic<int> lastStatus{static_cast<int>(ReachabilityStatus::Unknown)};
    /// Set before start; the thread keeps its own copy of `read`.
    Source source{subscribeToKernelChanges, ReachabilityMonitor::currentStatus};
};

// One monitor per process, built on first use.
ReachabilityMonitor& ReachabilityMonitor::shared() {
    static ReachabilityMonitor monitor;
    return monitor;
}

ReachabilityMonitor::ReachabilityMonitor() : m_state(std::make_shared<State>()) {}

// Stops and joins the thread before State can be released.
ReachabilityMonitor::~ReachabilityMonitor() {
    stop();
}

bool ReachabilityMonitor::isRunning() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

void ReachabilityMonitor::setSourceForTesting(std::optional<Source> source) {
    std::lock_guard lock(m_state->mutex);
    m_state->source = source ? std::move(*source)
                             : Source{subscribeToKernelChanges, ReachabilityMonitor::currentStatus};
}

namespace {

/// Hands `now` to the handler of `state` on the main queue.
template <class State> void reportReachabilityOnMain(State& state, ReachabilityStatus now) {
    // The handler is copied under the lock and posted after it is released. A report already
    // posted still runs with the old handler even if the handler is replaced or cleared; an empty
    // handler posts nothing.
    ReachabilityMonitor::Handler report;
    {
        std::lock_guard guard(state.mutex);
        report = state.handler;
    }
    if (report) {
        base::DispatchQueue::main().async([report, now] { report(now); });
    }
}

} // namespace

ReachabilityStatus ReachabilityMonitor::start(Handler handler) {
    return begin(std::move(handler), false);
}

void ReachabilityMonitor::startInBackground(Handler handler) {
    static_cast<void>(begin(std::move(handler), true));
}

// The whole start runs under the mutex. When the monitor is already running, only the handler is
// replaced and the last status is returned, and reported too when started in the background.
ReachabilityStatus ReachabilityMonitor::begin(Handler handler, bool readOnThread) {
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
    if (m_state->running) {
        const auto last = static_cast<ReachabilityStatus>(m_state->lastStatus.load());
        if (readOnThread && m_state->handler) {
            base::DispatchQueue::main().async([report = m_state->handler, last] { report(last); });
        }
        return last;
    }
    // Subscribed (bound to the change groups) before the state is read: a change that comes
    // while it is read is then waiting on the socket, and is not lost between the two.
    auto listener = std::make_shared<Socket>(m_state->source.subscribe());
    // The thread works on this copy of read, so replacing the source later does not affect a
    // running thread.
    const auto read = m_state->source.read;
    auto status = ReachabilityStatus::Unknown;
    if (!readOnThread) {
        status = read();
        m_state->lastStatus = static_cast<int>(status);
    }
    // Without a subscription no thread starts and running stays false, so a later start tries to
    // subscribe again. In the background case a single read still runs on a background queue and
    // is reported once.
    if (listener->fd() < 0) {
        base::Log::warning(kReachabilityMonitorLog, "cannot listen for network changes");
        if (readOnThread) {
            std::weak_ptr<State> weak = m_state;
            base::DispatchQueue::global(base::QueuePriority::Background).async([weak, read] {
                const ReachabilityStatus now = read();
                if (const auto state = weak.lock()) {
                    state->lastStatus = static_cast<int>(now);
                    reportReachabilityOnMain(*state, now);
                }
            });
        }
        return status;
    }
    // stop writes to this eventfd to wake the poll below.
    m_state->stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_state->running = true;
    const int stopFd = m_state->stopFd;
    std::weak_ptr<State> weak = m_state;
    // The listener's shared_ptr is captured, so the subscription socket stays open until the
    // thread returns.
    m_state->thread = std::thread([listener, stopFd, weak, read, readOnThread] {
        if (readOnThread) {
            const ReachabilityStatus first = read();
            const auto state = weak.lock();
            if (!state) {
                return;
            }
            state->lastStatus = static_cast<int>(first);
            reportReachabilityOnMain(*state, first);
        }
        std::array<char, 16384> buffer{};
        for (;;) {
            // The poll waits without timeout for either a change or the stop signal.
            std::array<pollfd, 2> fds{{{listener->fd(), POLLIN, 0}, {stopFd, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // A stop signal wins even when a change is also waiting.
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            // Drain the burst a change makes (link, addresses, routes), then look once.
            do {
                // The read either returns a message or fails with EAGAIN once the socket is empty,
                // which ends the drain. The loop goes on while more messages arrive within 50 ms,
                // so a link going down, with its several messages, leads to one read of the
                // status.
                if (::read(listener->fd(), buffer.data(), buffer.size()) < 0 && errno != EINTR) {
                    break;
                }
            } while (::poll(fds.data(), 1, 50) > 0);
            const auto state = weak.lock();
            if (!state) {
                return;
            }
            const ReachabilityStatus now = read();
            // exchange stores the new status and returns the old one: if they are equal, nothing
            // is logged or reported.
            if (state->lastStatus.exchange(static_cast<int>(now)) == static_cast<int>(now)) {
                continue;
            }
            base::Log::info(kReachabilityMonitorLog,
                            "network status " + std::to_string(static_cast<int>(now)));
            reportReachabilityOnMain(*state, now);
        }
    });
    return status;
}

// The thread is moved out under the lock but joined outside it, because the thread's reports take
// the same mutex and joining while holding it could deadlock.
void ReachabilityMonitor::stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->running) {
            return;
        }
        m_state->running = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_state->stopFd, &one, sizeof(one));
        thread = std::move(m_state->thread);
    }
    if (thread.joinable()) {
        thread.join();
    }
    // Only after the join are the eventfd closed and the handler cleared, so the thread never
    // polls a closed descriptor.
    std::lock_guard lock(m_state->mutex);
    ::close(m_state->stopFd);
    m_state->stopFd = -1;
    m_state->handler = {};
}

} // namespace net
