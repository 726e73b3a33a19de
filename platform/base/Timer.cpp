/*
 * Keeps each Timer on the main RunLoop, which holds a shared_ptr to the timer through the lambda
 * it schedules. `scheduled` fixes the anchor and the first slot, then calls `arm`, which swaps the
 * run loop entry for a new one at `m_fireDate`. When the entry comes due, `onDue` clears the id
 * and works out the next slot of a repeating timer. It re-arms the timer before the callback runs,
 * so the callback may call `invalidate` or `setFireDate` freely. `fire` runs the callback outside
 * the schedule and leaves the slots alone.
 */
#include "platform/base/Timer.h"

#include "platform/base/Clock.h"
#include "platform/base/MainThread.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace base {

std::shared_ptr<Timer> Timer::scheduled(double interval, TimerRepeat repeat, Callback callback) {
    TSN_ASSERT_MAIN_THREAD();
    std::shared_ptr<Timer> timer(new Timer(interval, repeat, std::move(callback)));
    timer->m_anchor = Clock::currentTime();
    // Slot 1 after an anchor of now puts the first firing one interval ahead. Every later firing
    // falls at anchor + n × interval.
    timer->m_slot = 1;
    timer->m_fireDate = timer->m_anchor + timer->m_interval;
    timer->arm();
    return timer;
}

// Clamping the interval keeps the slot division in onDue away from zero and negative intervals; an
// interval of -1 becomes 0.0001.
Timer::Timer(double interval, TimerRepeat repeat, Callback callback)
    : m_interval(std::max(interval, kMinimumInterval)), m_repeat(repeat),
      m_callback(std::move(callback)) {}

Timer::~Timer() {
    // Removes any run loop entry still recorded under this timer's id.
    if (m_scheduled != 0) {
        RunLoop::main().cancel(m_scheduled);
    }
}

void Timer::arm() {
    // Cancelling the old entry drops the run loop's reference; the caller may hold no other.
    const std::shared_ptr<Timer> keepAlive = shared_from_this();
    if (m_scheduled != 0) {
        RunLoop::main().cancel(m_scheduled);
    }
    // The run loop holds the timer while it is scheduled.
    m_scheduled =
        RunLoop::main().schedule(m_fireDate, [self = shared_from_this()] { self->onDue(); });
}

void Timer::invalidate() {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_valid) {
        return;
    }
    m_valid = false;
    const RunLoop::TimerId scheduled = std::exchange(m_scheduled, 0);
    if (scheduled != 0) {
        // May drop the last reference to this timer: nothing is touched afterwards.
        RunLoop::main().cancel(scheduled);
    }
}

void Timer::setFireDate(double time) {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_valid) {
        return;
    }
    m_anchor = time;
    // Slot 0 makes `time` itself the next firing; a repeating timer then goes on at time +
    // interval, time + 2 × interval and so on.
    m_slot = 0;
    m_fireDate = time;
    arm();
}

void Timer::onDue() {
    // The run loop entry has just fired, so its id is cleared first; later calls to arm or
    // invalidate then never cancel a spent entry.
    m_scheduled = 0;
    if (!m_valid) {
        return;
    }
    const std::shared_ptr<Timer> keepAlive = shared_from_this();
    if (m_repeat == TimerRepeat::Repeating) {
        // Next slot strictly after now, in the original rhythm: a late timer fires once.
        const double now = Clock::currentTime();
        // Example: anchor 0, interval 1, slot 1 due but run at now 3.4. elapsedSlots is 3, so slot
        // jumps from 2 to 4, and 4 is past 3.4 plus the tolerance: one late firing, next at 4.
        const double elapsedSlots = std::floor((now - m_anchor) / m_interval);
        long long slot = m_slot + 1;
        if (elapsedSlots + 1.0 > static_cast<double>(slot)) {
            slot = static_cast<long long>(elapsedSlots) + 1;
        }
        while (m_anchor + static_cast<double>(slot) * m_interval <= now + RunLoop::kDueTolerance) {
            ++slot;
        }
        m_slot = slot;
        m_fireDate = m_anchor + static_cast<double>(slot) * m_interval;
        // Arming before the callback means an invalidate or setFireDate inside the callback acts
        // on the new entry.
        arm();
    } else {
        // A one-shot timer has no entry left to cancel; keepAlive holds it through the callback.
        m_valid = false;
    }
    if (m_callback) {
        m_callback(*this);
    }
}

void Timer::fire() {
    TSN_ASSERT_MAIN_THREAD();
    if (!m_valid) {
        return;
    }
    const std::shared_ptr<Timer> keepAlive = shared_from_this();
    if (m_repeat == TimerRepeat::Once) {
        // Cancelling here may drop the run loop's reference; keepAlive keeps the timer alive for
        // the callback below.
        invalidate();
    }
    if (m_callback) {
        m_callback(*this);
    }
}

} // namespace base
