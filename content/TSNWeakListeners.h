#pragma once

// A set of weakly held listeners: one that goes away drops out by itself.

#include <algorithm>
#include <memory>
#include <vector>

template <class Listener> class TSNWeakListeners {
public:
    void add(const std::shared_ptr<Listener>& listener) {
        if (!listener) {
            return;
        }
        remove(listener);
        m_listeners.push_back(listener);
    }
    void remove(const std::shared_ptr<Listener>& listener) {
        std::erase_if(m_listeners, [&listener](const std::weak_ptr<Listener>& weak) {
            const auto held = weak.lock();
            return !held || held == listener;
        });
    }
    /// The live listeners now (a snapshot: listeners may come and go while it is walked).
    std::vector<std::shared_ptr<Listener>> snapshot() const {
        std::vector<std::shared_ptr<Listener>> live;
        for (const auto& weak : m_listeners) {
            if (auto listener = weak.lock()) {
                live.push_back(std::move(listener));
            }
        }
        return live;
    }

private:
    std::vector<std::weak_ptr<Listener>> m_listeners;
};
