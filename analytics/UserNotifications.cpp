/*
 * A process-wide object that keeps the notification grant flag, the count of remote-notification
 * registrations, a weak messaging delegate and the icon badge number, all under one mutex. The two
 * permission requests read the grant flag under the lock, release it, and then queue the answer:
 * requestAuthorization on the global queue and registerUserNotificationSettings on the main queue.
 * The other members only store or return their field, so the whole state goes back to its defaults
 * through resetForTesting.
 */
#include "analytics/UserNotifications.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

namespace analytics {

namespace {

constexpr const char* kUserNotificationsLog = "notifications";

} // namespace

UserNotifications& UserNotifications::shared() {
    // Created once on the first call and never deleted, so every caller gets the same object and
    // it is still there for calls made while the process exits.
    static UserNotifications* instance = new UserNotifications();
    return *instance;
}

void UserNotifications::requestAuthorization(unsigned options,
                                             std::function<void(bool granted)> completion) {
    // The requested options play no part; the answer depends only on the grant flag.
    static_cast<void>(options);
    bool granted = false;
    {
        const std::lock_guard lock(m_mutex);
        // The flag is read here, so a setGrantsPermission after this point does not change the
        // answer already queued.
        granted = m_grants;
    }
    // Without a completion nothing is queued.
    if (!completion) {
        return;
    }
    base::DispatchQueue::global().async(
        [completion = std::move(completion), granted] { completion(granted); });
}

void UserNotifications::registerUserNotificationSettings(
    unsigned types, std::function<void(unsigned grantedTypes)> answer) {
    unsigned granted = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Either every requested type is granted or none is: types kBadge|kAlert (5) give 5 when
        // granting, otherwise 0.
        granted = m_grants ? types : 0;
    }
    if (!answer) {
        return;
    }
    base::DispatchQueue::main().async([answer = std::move(answer), granted] { answer(granted); });
}

void UserNotifications::registerForRemoteNotifications() {
    const std::lock_guard lock(m_mutex);
    // Each call counts, repeated ones included.
    ++m_remoteRegistrations;
    base::Log::info(kUserNotificationsLog, "remote notifications are not available on this system");
}

std::uint64_t UserNotifications::remoteRegistrationCount() const {
    const std::lock_guard lock(m_mutex);
    return m_remoteRegistrations;
}

void UserNotifications::setMessagingDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    const std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<MessagingDelegate> UserNotifications::messagingDelegate() const {
    const std::lock_guard lock(m_mutex);
    // Null once the delegate's last owner has released it, because only a weak reference is kept.
    return m_delegate.lock();
}

int UserNotifications::applicationIconBadgeNumber() const {
    const std::lock_guard lock(m_mutex);
    return m_badge;
}

void UserNotifications::setApplicationIconBadgeNumber(int number) {
    const std::lock_guard lock(m_mutex);
    m_badge = number;
}

void UserNotifications::setGrantsPermission(bool grants) {
    const std::lock_guard lock(m_mutex);
    m_grants = grants;
}

void UserNotifications::resetForTesting() {
    const std::lock_guard lock(m_mutex);
    m_grants = false;
    m_remoteRegistrations = 0;
    m_delegate.reset();
    m_badge = 0;
}

} // namespace analytics
