/*
 * Answers reachability: while not monitoring, or for a loopback host, it is reachable; otherwise
 * the monitor's current status decides.
 */
#include "promotion/messages/NQ3Reachability.h"

#include "platform/net/ReachabilityMonitor.h"
#include "platform/net/Url.h"

bool NQ3Reachability::isReachable() const {
    if (!m_monitoring || net::Url::isLoopbackHost(m_host)) {
        return true;
    }
    return net::ReachabilityMonitor::currentStatus() != net::ReachabilityStatus::NotReachable;
}
