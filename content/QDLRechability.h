#pragma once

// A small online/offline tracker on the process-wide network-reachability monitor. Creating
// one starts the monitor (once per process); a tracker reports changes of the online state to
// its listener while it lives. Main thread.

#include "analytics/NetworkReachability.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QDLRechability {
public:
    /// A new tracker (the launch creates one and keeps nothing: only its start of the monitor
    /// matters).
    static std::shared_ptr<QDLRechability> activate();

    ~QDLRechability();
    QDLRechability(const QDLRechability&) = delete;
    QDLRechability& operator=(const QDLRechability&) = delete;

    /// The online state; before any change was heard, taken from the monitor's status when a
    /// change has ever reached a tracker, else assumed online.
    bool isInternetConnection();
    /// YES for reachable via mobile broadband or Wi-Fi / wired; NO for not reachable and unknown.
    static bool isConnectionFromStatus(analytics::NetworkReachability::Status status);
    /// A status change from the monitor.
    void updateStatusNetworking(analytics::NetworkReachability::Status status);
    bool isMobileInternet() const;
    void setListenerNetworkStatus(std::function<void(bool)> completion);

    std::optional<bool> isOnline() const { return m_isOnline; }
    static bool hasConnectivity() { return true; }
    static void resetForTesting();

private:
    QDLRechability() = default;

    std::optional<bool> m_isOnline;
    std::function<void(bool)> m_completion;
    std::uint64_t m_observer = 0;
};
