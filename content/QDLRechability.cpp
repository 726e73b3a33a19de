/*
 * Tracks the online state of each tracker over the shared reachability monitor. activate registers
 * a weakly held observer and starts monitoring once per process. Each status update records the
 * state and, when a listener is set, calls it on the first value or on a change. Two process-wide
 * flags, held in function-local statics, remember whether monitoring has started and whether any
 * tracker has heard a status.
 */
#include "content/QDLRechability.h"

#include "platform/base/MainThread.h"

namespace {
bool& changeEverReceived() {
    static bool received = false;
    return received;
}
bool& monitorStarted() {
    static bool started = false;
    return started;
}
} // namespace

std::shared_ptr<QDLRechability> QDLRechability::activate() {
    TSN_ASSERT_MAIN_THREAD();
    std::shared_ptr<QDLRechability> tracker(new QDLRechability());
    const std::weak_ptr<QDLRechability> weak = tracker;
    auto& monitor = analytics::NetworkReachability::shared();
    tracker->m_observer = monitor.addObserver([weak](analytics::NetworkReachability::Status status) {
        if (const auto self = weak.lock()) {
            self->updateStatusNetworking(status);
        }
    });
    if (!monitorStarted()) {
        monitorStarted() = true;
        monitor.startMonitoring();
    }
    return tracker;
}

QDLRechability::~QDLRechability() {
    analytics::NetworkReachability::shared().removeObserver(m_observer);
}

bool QDLRechability::isInternetConnection() {
    if (!m_isOnline) {
        // When this tracker has heard no status, the monitor's current status is used once some
        // tracker has heard one; before that, hasConnectivity assumes online.
        m_isOnline = changeEverReceived()
                         ? isConnectionFromStatus(analytics::NetworkReachability::shared().status())
                         : hasConnectivity();
    }
    return *m_isOnline;
}

bool QDLRechability::isConnectionFromStatus(analytics::NetworkReachability::Status status) {
    using Status = analytics::NetworkReachability::Status;
    return status == Status::ReachableViaWWAN || status == Status::ReachableViaWiFi;
}

void QDLRechability::updateStatusNetworking(analytics::NetworkReachability::Status status) {
    changeEverReceived() = true;
    const auto old = m_isOnline;
    m_isOnline = isConnectionFromStatus(status);
    // Example: no earlier value followed by offline calls the listener with false, while offline
    // followed by offline stays silent.
    if (m_completion && (!old || *old != *m_isOnline)) {
        m_completion(*m_isOnline);
    }
}

bool QDLRechability::isMobileInternet() const {
    return analytics::NetworkReachability::shared().status() ==
           analytics::NetworkReachability::Status::ReachableViaWWAN;
}

void QDLRechability::setListenerNetworkStatus(std::function<void(bool)> completion) {
    m_completion = std::move(completion);
}

void QDLRechability::resetForTesting() {
    changeEverReceived() = false;
    monitorStarted() = false;
}
