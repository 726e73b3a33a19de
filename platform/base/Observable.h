#pragma once

#include "platform/base/Disposable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

/// An observable property (the key-value observing stand-in).
///
/// - `subscribe(fn)` calls `fn` with the current value at once, then with every value assigned
///   by `set`, equal values included, until the returned Disposable is disposed.
/// - Subscribers run in subscription order. During a delivery a subscriber may dispose itself or
///   others (they get nothing more), subscribe new ones (they get the current value at once and
///   not the delivery in progress), or assign again: the newer value then goes to everyone, and
///   the older delivery is not continued, so each subscriber's last value is the current one.
/// - `map` derives an observable that follows this one; `bind` pushes values into another
///   observable or a setter.
///
/// Not thread-safe: use an observable on one thread, normally the main thread; hop with
/// `DispatchQueue::main().async` to assign from a worker. A subscription outlives neither the
/// observable (disposing afterwards is a no-op) nor its Disposable's owner if that owner keeps
/// it in a `DisposeBag`.
template <class T> class Observable {
public:
    using Observer = std::function<void(const T&)>;

    Observable() requires std::is_default_constructible_v<T> : Observable(T{}) {}
    explicit Observable(T initial) : m_state(std::make_shared<State>(std::move(initial))) {}

    // An observable is a property with an identity: it is neither copied nor moved. (`map`
    // returns a new one by value through guaranteed copy elision.)
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_state->value; }
    const T& operator*() const { return m_state->value; }
    const T* operator->() const { return &m_state->value; }

    /// Stores `value` and delivers it to every subscriber (even when equal to the old value).
    void set(T value) { deliver(m_state, std::move(value)); }

    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    /// Delivers the current value now, then every assignment.
    [[nodiscard]] Disposable subscribe(Observer observer) {
        auto subscriber = std::make_shared<Subscriber>();
        subscriber->observer = std::move(observer);
        const std::shared_ptr<State> state = m_state;
        state->subscribers.push_back(subscriber);
        Disposable subscription(
            [weakState = std::weak_ptr<State>(state), weakSubscriber = std::weak_ptr(subscriber)] {
                const auto stateNow = weakState.lock();
                const auto subscriberNow = weakSubscriber.lock();
                if (!subscriberNow) {
                    return;
                }
                subscriberNow->active = false;
                if (stateNow) {
                    std::erase(stateNow->subscribers, subscriberNow);
                }
            });
        const T current = state->value;
        subscriber->observer(current);
        return subscription;
    }

    /// Number of live subscriptions (disposed ones are gone).
    std::size_t subscriberCount() const { return m_state->subscribers.size(); }

    /// An observable holding `transform(value)` that follows this one: it gets a new value on
    /// every assignment here. It keeps following as long as both exist.
    template <class F>
    Observable<std::decay_t<std::invoke_result_t<F&, const T&>>> map(F transform) {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        auto derived = std::make_shared<typename Observable<U>::State>(transform(get()));
        derived->upstream =
            subscribe([target = std::weak_ptr(derived), transform](const T& value) mutable {
                if (const auto targetState = target.lock()) {
                    Observable<U>::deliver(targetState, transform(value));
                }
            });
        return Observable<U>(std::move(derived));
    }

    /// Pushes the current value and every later one into `target`. The binding holds `target`
    /// weakly: once it is destroyed, values are no longer pushed.
    [[nodiscard]] Disposable bind(Observable& target) {
        return subscribe([weakTarget = std::weak_ptr(target.m_state)](const T& value) {
            if (const auto targetState = weakTarget.lock()) {
                deliver(targetState, value);
            }
        });
    }

    /// Calls `setter` with the current value and every later one.
    [[nodiscard]] Disposable bind(std::function<void(const T&)> setter) {
        return subscribe(std::move(setter));
    }

private:
    template <class> friend class Observable;

    struct Subscriber {
        Observer observer;
        bool active = true;
    };
    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        ~State() { upstream.dispose(); }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        T value;
        std::uint64_t generation = 0;
        std::vector<std::shared_ptr<Subscriber>> subscribers;
        Disposable upstream; // the subscription a derived observable holds on its source
    };

    explicit Observable(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Takes the state by shared pointer: a subscriber may destroy the Observable object.
    static void deliver(std::shared_ptr<State> state, T value) {
        state->value = std::move(value);
        const std::uint64_t generation = ++state->generation;
        const T delivered = state->value;
        const std::vector<std::shared_ptr<Subscriber>> subscribers = state->subscribers;
        for (const auto& subscriber : subscribers) {
            if (state->generation != generation) {
                return;
            }
            if (subscriber->active) {
                subscriber->observer(delivered);
            }
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace base
