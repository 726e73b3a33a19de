#pragma once

// The process-wide network-reachability monitor that the content providers observe (for the
// return of Wi-Fi). Once started it reports the kernel's view of the interfaces and default
// routes (net::ReachabilityMonitor): a wired or wireless route counts as "Wi-Fi" (2), a mobile
// broadband one as "WWAN" (1), none as not reachable (0); changes arrive as they happen.
// Main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace analytics {

class NetworkReachability {
public:
    enum class Status : int {
        Unknown = -1,
        NotReachable = 0,
        ReachableViaWWAN = 1,
        ReachableViaWiFi = 2
    };
    using Observer = std::function<void(Status)>;

    static NetworkReachability& shared();

    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    /// Starts monitoring (again is harmless); the status becomes known soon after, on the main
    /// queue, and observers hear it.
    void startMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    /// Unknown until the monitor's first report.
    Status status() const { return m_status; }
    /// A new status from the monitor; every observer hears it.
    void setStatus(Status status);

    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t id);

    /// Back to a monitor that has not started, without observers.
    void resetForTesting();

private:
    NetworkReachability() = default;

    bool m_monitoring = false;
    Status m_status = Status::Unknown;
    std::uint64_t m_nextId = 1;
    /// Guards the observers and the next id: observers come and go on any thread.
    std::mutex m_observersMutex;
    std::map<std::uint64_t, Observer> m_observers;
};

} // namespace analytics
