/*
 * Provides one process-wide clock that can be replaced. A registry guarded by a single mutex holds
 * the current clock and the change listeners. setCurrent swaps the clock and then calls every
 * listener outside the lock. ManualClock moves only forward and notifies listeners on each step.
 * ManualClockScope installs a fresh manual clock and puts the previous clock back when it ends.
 */
#include "platform/base/Clock.h"

#include "platform/base/Log.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace base {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<Clock> current;
    // Listeners are held by shared_ptr, so notifyChanged can copy them and call them after
    // unlocking; a listener removed during that pass may still run once.
    std::map<Clock::ListenerId, std::shared_ptr<std::function<void()>>> listeners;
    // Ids start at 1 and only grow, so no two listeners share one.
    Clock::ListenerId nextId = 1;
};

// Never destroyed: worker threads may read the clock while the process exits.
Registry& registry() {
    static Registry* instance = [] {
        auto* r = new Registry();
        r->current = std::make_shared<RealClock>();
        return r;
    }();
    return *instance;
}

} // namespace

std::shared_ptr<Clock> Clock::current() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.current;
}

double Clock::currentTime() {
    return current()->now();
}

std::shared_ptr<Clock> Clock::setCurrent(std::shared_ptr<Clock> clock) {
    if (!clock) {
        // A null clock resets to the real clock.
        clock = std::make_shared<RealClock>();
    }
    std::shared_ptr<Clock> previous;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        previous = std::exchange(r.current, std::move(clock));
    }
    // Called after the lock is released, because a listener that calls Clock::current would
    // otherwise deadlock on the non-recursive mutex.
    notifyChanged();
    return previous;
}

Clock::ListenerId Clock::addChangeListener(std::function<void()> listener) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const ListenerId id = r.nextId++;
    r.listeners.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
    return id;
}

void Clock::removeChangeListener(ListenerId id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.listeners.erase(id);
}

void Clock::notifyChanged() {
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        listeners.reserve(r.listeners.size());
        for (const auto& [id, listener] : r.listeners) {
            listeners.push_back(listener);
        }
    }
    for (const auto& listener : listeners) {
        (*listener)();
    }
}

double RealClock::now() const {
    // Seconds on the monotonic steady clock from an unspecified epoch, not wall-clock time.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

ManualClock::ManualClock(double start) : m_now(start) {}

double ManualClock::now() const {
    return m_now.load(std::memory_order_acquire);
}

void ManualClock::advance(double seconds) {
    // Written as !(>= 0) so that NaN is refused along with negative steps.
    if (!(seconds >= 0.0)) {
        Log::warning("clock", "a manual clock cannot move backwards; step of " +
                                  std::to_string(seconds) + " s ignored");
        return;
    }
    double expected = m_now.load(std::memory_order_acquire);
    // On failure `expected` is reloaded, so concurrent advances add up and none is lost.
    while (!m_now.compare_exchange_weak(expected, expected + seconds, std::memory_order_acq_rel)) {
    }
    notifyChanged();
}

void ManualClock::set(double time) {
    double expected = m_now.load(std::memory_order_acquire);
    do {
        // Checked against each freshly loaded value; an equal time is accepted and still notifies,
        // and NaN is refused.
        if (!(time >= expected)) {
            Log::warning("clock", "a manual clock cannot move backwards; set to " +
                                      std::to_string(time) + " ignored");
            return;
        }
    } while (!m_now.compare_exchange_weak(expected, time, std::memory_order_acq_rel));
    notifyChanged();
}

ManualClockScope::ManualClockScope(double start)
    : m_clock(std::make_shared<ManualClock>(start)), m_previous(Clock::setCurrent(m_clock)) {}

ManualClockScope::~ManualClockScope() {
    // Restores whichever clock was current when this scope began, so nested scopes must end in
    // reverse order.
    Clock::setCurrent(std::move(m_previous));
}

} // namespace base
