#pragma once

// Whether the machine can reach the network, from the kernel's view of its interfaces and
// default routes (rtnetlink), in the statuses the application knows:
//
//   -1 unknown (netlink unavailable), 0 not reachable, 1 reachable via mobile broadband only,
//    2 reachable via a wired or wireless interface.
//
// An interface counts when it is up and running and a default route (IPv4 or IPv6, main table)
// leaves through it. Mobile broadband: a "wwan" device type or name, or a PPP link. Loopback
// never counts. A background thread listens for link and route changes and reports each new
// status on the main queue as it happens.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace net {

enum class ReachabilityStatus : int {
    Unknown = -1,
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

struct NetworkInterface {
    enum class Kind { Loopback, Wired, Wireless, MobileBroadband };
    std::string name;
    Kind kind = Kind::Wired;
    bool running = false;
    bool hasDefaultRoute = false;
};

class ReachabilityMonitor {
public:
    using Handler = std::function<void(ReachabilityStatus)>;

    /// The status the interfaces give.
    static ReachabilityStatus classify(const std::vector<NetworkInterface>& interfaces);
    /// The kernel's interfaces and default routes now; nullopt when netlink cannot be read.
    static std::optional<std::vector<NetworkInterface>> readInterfaces();
    /// classify(readInterfaces()), Unknown when they cannot be read. Any thread; a few
    /// hundred microseconds.
    static ReachabilityStatus currentStatus();

    static ReachabilityMonitor& shared();

    /// Starts listening (again is harmless). `handler` runs on the main queue with every status
    /// that differs from the last one reported; the status at start is `currentStatus()` and is
    /// returned, not reported. The monitor subscribes to the kernel's changes before it reads
    /// that status, so that a change in between is heard.
    ReachabilityStatus start(Handler handler);
    /// start() for the main thread at launch: subscribes as start() does, then reads the status
    /// on the monitor's thread (the netlink and sysfs scan) and reports it to `handler` on the
    /// main queue, followed by every change. Already running: the last status is reported.
    void startInBackground(Handler handler);

    /// Where the monitor hears of changes and reads the status; the kernel's netlink unless
    /// tests replace it. `subscribe` gives a descriptor that becomes readable after a change
    /// (the monitor owns and closes it; -1 when none can be had); `read` is the status now.
    struct Source {
        std::function<int()> subscribe;
        std::function<ReachabilityStatus()> read;
    };
    /// Replaces the source (tests; call while stopped). nullopt puts the kernel's back.
    void setSourceForTesting(std::optional<Source> source);
    /// Stops listening and joins the thread.
    void stop();
    bool isRunning() const;

    ~ReachabilityMonitor();
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

private:
    ReachabilityMonitor();
    /// Both starts; `readOnThread`: the first status is read and reported by the thread.
    ReachabilityStatus begin(Handler handler, bool readOnThread);
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace net
