#pragma once

// Whether the messages service's host can be reached: a loopback host always can; any other
// while the machine has a route out (net::ReachabilityMonitor's reading). A session checks it
// before it calls the service, so that an update fails at once, without a long timeout, when the
// machine is offline. Any thread.

#include <atomic>
#include <string>

class NQ3Reachability {
public:
    explicit NQ3Reachability(std::string host) : m_host(std::move(host)) {}

    const std::string& host() const { return m_host; }
    void startMonitoring() { m_monitoring = true; }
    void stopMonitoring() { m_monitoring = false; }
    bool isMonitoring() const { return m_monitoring; }
    /// Reachable now (always true while not monitoring: nothing is known against it).
    bool isReachable() const;

private:
    std::string m_host;
    std::atomic<bool> m_monitoring{false};
};
