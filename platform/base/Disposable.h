#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace base {

class DisposeBag;

/// A handle that ends something (a subscription, an observer) when disposed. Copies share the
/// same state; the ending action runs at most once, on the thread that disposes first.
/// Dropping a Disposable does NOT dispose it: keep it in a `DisposeBag` or `ScopedDisposable`
/// owned by the subscriber so that the subscription ends with the subscriber.
class Disposable {
public:
    /// An empty, already disposed handle.
    Disposable() = default;
    explicit Disposable(std::function<void()> onDispose);

    void dispose() const;
    bool isDisposed() const;

    /// Hands the subscription to `bag` (which disposes it when it is destroyed).
    void disposedBy(DisposeBag& bag) const;

private:
    struct State {
        std::atomic<bool> disposed{false};
        std::function<void()> onDispose;
    };
    std::shared_ptr<State> m_state;
};

/// Owns one Disposable and disposes it on destruction or reassignment. Move-only.
class ScopedDisposable {
public:
    ScopedDisposable() = default;
    ScopedDisposable(Disposable disposable) : m_disposable(std::move(disposable)) {} // NOLINT
    ~ScopedDisposable() { m_disposable.dispose(); }
    ScopedDisposable(ScopedDisposable&& other) noexcept
        : m_disposable(std::exchange(other.m_disposable, Disposable())) {}
    ScopedDisposable& operator=(ScopedDisposable&& other) noexcept;
    ScopedDisposable(const ScopedDisposable&) = delete;
    ScopedDisposable& operator=(const ScopedDisposable&) = delete;

    void dispose() { m_disposable.dispose(); }
    const Disposable& get() const { return m_disposable; }

private:
    Disposable m_disposable;
};

/// Disposes everything added to it when destroyed (or on `dispose()`). Members of the
/// subscribing object: subscriptions then end with their subscriber. Thread-safe.
class DisposeBag {
public:
    DisposeBag() = default;
    ~DisposeBag() { dispose(); }
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;

    /// Adds a disposable, to be disposed with the bag.
    void add(Disposable disposable);

    /// Disposes everything added so far; the bag stays usable.
    void dispose();

    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Disposable> m_items;
};

} // namespace base
