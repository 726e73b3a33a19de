#pragma once

// Notification permission, remote-notification registration, the push-messaging delegate and
// the icon badge: the phone services the start-up talks to. A desktop has no counterpart, so
// this stand-in keeps the calls and their order and answers "not granted":
//
// - requestAuthorization answers on a worker queue (as the phone's notification centre may),
// - registerUserNotificationSettings answers on the main queue with no granted types,
// - registerForRemoteNotifications and the badge number are only remembered.
//
// Tests can make it grant (setGrantsPermission). Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace analytics {

/// Receives the push-messaging service's messages.
class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    /// A new registration token.
    virtual void messagingDidRefreshRegistrationToken(const std::string& token) {
        static_cast<void>(token);
    }
};

class UserNotifications {
public:
    /// Notification types and authorization options (bit mask).
    static constexpr unsigned kBadge = 1;
    static constexpr unsigned kSound = 2;
    static constexpr unsigned kAlert = 4;

    static UserNotifications& shared();

    UserNotifications(const UserNotifications&) = delete;
    UserNotifications& operator=(const UserNotifications&) = delete;

    /// Asks for permission (newer systems); `completion(granted)` runs on a worker queue.
    void requestAuthorization(unsigned options, std::function<void(bool granted)> completion);
    /// Registers the notification settings (older systems); `answer(grantedTypes)` runs on the
    /// main queue.
    void registerUserNotificationSettings(unsigned types,
                                          std::function<void(unsigned grantedTypes)> answer);
    /// Registers for remote notifications (main thread).
    void registerForRemoteNotifications();
    std::uint64_t remoteRegistrationCount() const;

    void setMessagingDelegate(std::weak_ptr<MessagingDelegate> delegate);
    std::shared_ptr<MessagingDelegate> messagingDelegate() const;

    int applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(int number);

    /// What the user answers (the desktop: never granted).
    void setGrantsPermission(bool grants);
    /// Forgets registrations, the delegate and the badge; answers "not granted" again.
    void resetForTesting();

private:
    UserNotifications() = default;

    mutable std::mutex m_mutex;
    bool m_grants = false;
    std::uint64_t m_remoteRegistrations = 0;
    std::weak_ptr<MessagingDelegate> m_delegate;
    int m_badge = 0;
};

} // namespace analytics
