/*
 * Disposable handles share one State through a shared_ptr, and its atomic flag picks the single
 * disposer that runs the action. ScopedDisposable and DisposeBag own handles and dispose them on
 * reassignment, destruction or an explicit dispose().
 */
#include "platform/base/Disposable.h"

namespace base {

Disposable::Disposable(std::function<void()> onDispose) : m_state(std::make_shared<State>()) {
    m_state->onDispose = std::move(onDispose);
}

void Disposable::dispose() const {
    // exchange returns the previous flag, so only the first caller sees false; a default handle
    // has no state and returns at once.
    if (!m_state || m_state->disposed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Only the first disposer gets here, so nobody else touches onDispose any more.
    std::function<void()> action = std::move(m_state->onDispose);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
    m_state->onDispose = nullptr;
    if (action) {
        action();
    }
}

bool Disposable::isDisposed() const {
    return !m_state || m_state->disposed.load(std::memory_order_acquire);
}

void Disposable::disposedBy(DisposeBag& bag) const {
    bag.add(*this);
}

ScopedDisposable& ScopedDisposable::operator=(ScopedDisposable&& other) noexcept {
    if (this != &other) {
        m_disposable.dispose();
        m_disposable = std::exchange(other.m_disposable, Disposable());
    }
    return *this;
}

void DisposeBag::add(Disposable disposable) {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(disposable));
}

void DisposeBag::dispose() {
    std::vector<Disposable> items;
    {
        std::lock_guard lock(m_mutex);
        // Items are disposed after the lock is released, so an action that adds to or queries this
        // bag does not deadlock on the mutex.
        items.swap(m_items);
    }
    for (const Disposable& item : items) {
        item.dispose();
    }
}

std::size_t DisposeBag::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace base
