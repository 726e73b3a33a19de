/*
 * Keeps observers in a shared State of entries in addition order and delivers each posted
 * notification to the matching ones on the posting thread. post copies the matching entries under
 * the mutex and calls them after releasing it, so observers may add, remove or post without
 * deadlocking. Removal erases the entry and sets its removed flag, which a delivery already
 * holding a copy checks before each call.
 */
#include "platform/base/NotificationCenter.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace base {

struct NotificationCenter::State {
    struct Entry {
        ObserverToken token;
        std::string name;
        const void* object;
        Observer observer;
        // Set under the mutex before erasure, and read without the lock by deliveries working from
        // a snapshot.
        std::atomic<bool> removed{false};
    };

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries; // in order of addition
    // Starts at 1 and only increments, so 0 is never issued.
    ObserverToken nextToken = 1;

    void remove(ObserverToken token) {
        std::shared_ptr<Entry> removed; // released after the lock: the observer's captures
        std::lock_guard lock(mutex);
        const auto found = std::find_if(entries.begin(), entries.end(), [token](const auto& entry) {
            return entry->token == token;
        });
        if (found != entries.end()) {
            (*found)->removed.store(true, std::memory_order_release);
            removed = std::move(*found);
            entries.erase(found);
        }
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: threads may post while the process exits.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::ObserverToken
NotificationCenter::addObserver(std::string_view name, const void* object, Observer observer) {
    auto entry = std::make_shared<State::Entry>();
    entry->name = std::string(name);
    entry->object = object;
    entry->observer = std::move(observer);
    std::lock_guard lock(m_state->mutex);
    // The token is assigned under the lock, so concurrent adds get distinct, increasing tokens.
    entry->token = m_state->nextToken++;
    m_state->entries.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    m_state->remove(token);
}

Disposable NotificationCenter::observe(std::string_view name, const void* object,
                                       Observer observer) {
    const ObserverToken token = addObserver(name, object, std::move(observer));
    // The state is held weakly, so disposing after the centre is destroyed finds nothing to lock
    // and does nothing.
    return Disposable([weakState = std::weak_ptr<State>(m_state), token] {
        if (const auto state = weakState.lock()) {
            state->remove(token);
        }
    });
}

void NotificationCenter::post(std::string_view name, const void* object, UserInfo userInfo) {
    post(Notification{std::string(name), object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // Keeps the state alive if an observer destroys a private centre during delivery.
    const std::shared_ptr<State> state = m_state;
    std::vector<std::shared_ptr<State::Entry>> matching;
    {
        std::lock_guard lock(state->mutex);
        for (const auto& entry : state->entries) {
            // An observer registered as ("", nullptr) gets everything, while ("didLoad", &doc)
            // gets only didLoad posted with &doc as its object.
            if ((entry->name.empty() || entry->name == notification.name) &&
                (entry->object == nullptr || entry->object == notification.object)) {
                matching.push_back(entry);
            }
        }
    }
    for (const auto& entry : matching) {
        // Covers removal after the snapshot, including removal by an earlier observer in this same
        // loop.
        if (entry->removed.load(std::memory_order_acquire)) {
            continue;
        }
        try {
            entry->observer(notification);
        } catch (const std::exception& error) {
            Log::error("notifications",
                       "observer of " + notification.name + " threw: " + error.what());
        } catch (...) {
            Log::error("notifications", "observer of " + notification.name + " threw");
        }
    }
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(m_state->mutex);
    // Removed entries are erased at once, so this counts live observers only.
    return m_state->entries.size();
}

} // namespace base
