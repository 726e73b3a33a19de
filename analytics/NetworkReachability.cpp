#include "analytics/NetworkReachability.h"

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
    setStatus(Status::ReachableViaWiFi);
}

void NetworkReachability::setStatus(Status status) {
    m_status = status;
    // Observers may add or remove observers while they are told.
    std::vector<Observer> observers;
    for (const auto& [id, observer] : m_observers) {
        static_cast<void>(id);
        observers.push_back(observer);
    }
    for (const auto& observer : observers) {
        observer(status);
    }
}

std::uint64_t NetworkReachability::addObserver(Observer observer) {
    const std::uint64_t id = m_nextId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void NetworkReachability::removeObserver(std::uint64_t id) {
    m_observers.erase(id);
}

void NetworkReachability::resetForTesting() {
    m_monitoring = false;
    m_status = Status::Unknown;
    m_observers.clear();
}

} // namespace analytics
