#pragma once

#include "platform/base/Disposable.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace base {

/// Extra values carried by a notification, by key.
using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    /// The sender's identity; observers compare it, nobody dereferences it.
    const void* object = nullptr;
    UserInfo userInfo;

    /// The value under `key` if present and of type T, else nullptr.
    template <class T> const T* value(const std::string& key) const {
        const auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
    }
};

/// Delivers named notifications to observers (NSNotificationCenter).
///
/// - `post` may be called from any thread; matching observers run synchronously on the posting
///   thread, in the order they were added, before `post` returns.
/// - An observer matches a notification when the names are equal (an empty observer name matches
///   every name) and, if the observer gave an object, the notification's object is that object.
/// - Removing an observer (also from inside a delivery) means it is not called again; an observer
///   added during a delivery does not receive that notification. A call already running on
///   another thread may still finish after removal, so observers capture their owner weakly.
/// - An exception escaping an observer is logged; the other observers still run.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using ObserverToken = std::uint64_t; // 0 is never a valid token

    /// The process-wide centre (application events and the like).
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// Adds an observer; keep the token to remove it. `object` nullptr = any sender.
    ObserverToken addObserver(std::string_view name, const void* object, Observer observer);

    /// Removes an observer; unknown or already removed tokens are ignored. Any thread.
    void removeObserver(ObserverToken token);

    /// Adds an observer that is removed when the returned Disposable is disposed; keep it in the
    /// owner's `DisposeBag` so that the observer dies with its owner. Disposing after the centre
    /// is gone does nothing.
    [[nodiscard]] Disposable observe(std::string_view name, const void* object, Observer observer);

    void post(std::string_view name, const void* object = nullptr, UserInfo userInfo = {});
    void post(const Notification& notification);

    std::size_t observerCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace base
