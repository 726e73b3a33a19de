#include "analytics/NetworkReachability.h"

#include "platform/net/ReachabilityMonitor.h"

#include <vector>

namespace analytics {

NetworkReachability& NetworkReachability::shared() {
    static NetworkReachability* monitor = new NetworkReachability();
    return *monitor;
}

void NetworkReachability::startMonitoring() {
    if (m_monitoring) {
        return;
    }
    m_monitoring = true;
    // The kernel's view, read on the monitor's thread (the launch does not wait for the scan),
    // then every change as it happens; all delivered on the main queue.
    net::ReachabilityMonitor::shared().startInBackground([](net::ReachabilityStatus now) {
        auto& monitor = shared();
        if (monitor.m_monitoring) {
            monitor.setStatus(static_cast<Status>(static_cast<int>(now)));
        }
    });
}

void NetworkReachability::setStatus(Status status) {
    m_status = status;
    // Observers may add or remove observers while they are told.
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_observersMutex);
        for (const auto& [id, observer] : m_observers) {
            static_cast<void>(id);
            observers.push_back(observer);
        }
    }
    for (const auto& observer : observers) {
        observer(status);
    }
}

std::uint64_t NetworkReachability::addObserver(Observer observer) {
    std::lock_guard lock(m_observersMutex);
    const std::uint64_t id = m_nextId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

// A provider that observes may be released on a worker (the last hold on it was a task's) while
// the main thread adds or removes another observer.
void NetworkReachability::removeObserver(std::uint64_t id) {
    std::lock_guard lock(m_observersMutex);
    m_observers.erase(id);
}

void NetworkReachability::resetForTesting() {
    net::ReachabilityMonitor::shared().stop();
    m_monitoring = false;
    m_status = Status::Unknown;
    std::lock_guard lock(m_observersMutex);
    m_observers.clear();
}

} // namespace analytics
