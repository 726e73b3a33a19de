#pragma once

#include "platform/base/RunLoop.h"

#include <functional>
#include <memory>

namespace base {

/// Whether a timer fires once or keeps firing every interval.
enum class TimerRepeat { Once, Repeating };

/// A timer on the main run loop (NSTimer). The fire date comes from the current `Clock`; a
/// timer never fires before it. A repeating timer that fell behind (a long task, a big clock
/// step) fires once and then moves to its next slot in the original rhythm instead of firing a
/// burst. The run loop keeps a valid timer alive; `invalidate()` (or the end of a one-shot timer)
/// releases it. Main thread only.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    /// The smallest interval a timer accepts; shorter ones are raised to it.
    static constexpr double kMinimumInterval = 0.0001;

    /// Creates a timer and schedules it to fire `interval` seconds from now.
    static std::shared_ptr<Timer> scheduled(double interval, TimerRepeat repeat, Callback callback);

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    /// Stops the timer for good; safe from its own callback and when already invalid.
    void invalidate();
    bool isValid() const { return m_valid; }

    /// Fires the callback now, outside the schedule (a repeating timer keeps its rhythm; a
    /// one-shot timer is invalidated, as NSTimer's -fire does).
    void fire();

    double interval() const { return m_interval; }
    bool repeats() const { return m_repeat == TimerRepeat::Repeating; }

    /// The next time on the current clock at which the timer fires.
    double fireDate() const { return m_fireDate; }

    /// Moves the next firing (for a repeating timer the rhythm continues from there).
    void setFireDate(double time);

private:
    Timer(double interval, TimerRepeat repeat, Callback callback);
    void arm();
    void onDue();

    double m_interval;
    TimerRepeat m_repeat;
    Callback m_callback;
    // Fire dates are anchor + slot * interval, computed afresh each time so that rounding never
    // accumulates over many firings.
    double m_anchor = 0.0;
    long long m_slot = 0;
    double m_fireDate = 0.0;
    bool m_valid = true;
    RunLoop::TimerId m_scheduled = 0;
};

} // namespace base
