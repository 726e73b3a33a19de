#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace base {

/// A monotonic time source in seconds. Everything that waits (timers, `DispatchQueue::after`,
/// animations, gesture durations) reads the one process-wide current clock, so that tests can
/// replace it with a `ManualClock` and step time instead of sleeping.
class Clock {
public:
    using ListenerId = std::uint64_t;

    virtual ~Clock() = default;

    /// Seconds since an arbitrary, fixed origin; never goes backwards.
    virtual double now() const = 0;

    /// The process-wide clock (a `RealClock` unless replaced). Safe from any thread; the
    /// returned pointer keeps the clock alive even if it is replaced meanwhile.
    static std::shared_ptr<Clock> current();

    /// Seconds on the current clock; shorthand for `current()->now()`.
    static double currentTime();

    /// Replaces the process-wide clock; nullptr restores the real clock. Returns the previous
    /// one. Wakes everything that waits on the clock.
    static std::shared_ptr<Clock> setCurrent(std::shared_ptr<Clock> clock);

    /// Registers a function called (on the thread that made the change) after the current
    /// clock was replaced or a manual clock moved. Run loops and the delayed-task scheduler use
    /// it to wake up; listeners must be cheap and must not call back into the clock registry.
    static ListenerId addChangeListener(std::function<void()> listener);
    static void removeChangeListener(ListenerId id);

protected:
    /// Tells the listeners that time moved; manual clocks call it after every step.
    static void notifyChanged();
};

/// The system's monotonic clock (std::chrono::steady_clock).
class RealClock final : public Clock {
public:
    double now() const override;
};

/// A clock that only moves when told to. Thread-safe: workers may read it while the test
/// thread steps it.
class ManualClock final : public Clock {
public:
    /// The default origin is not zero so that code treating 0 as "unset" is not fooled.
    static constexpr double kDefaultStart = 1000.0;

    explicit ManualClock(double start = kDefaultStart);

    double now() const override;

    /// Moves the clock forward by `seconds` (negative steps are refused with a log line).
    void advance(double seconds);

    /// Sets the clock to `time` (a time before now is refused with a log line).
    void set(double time);

private:
    std::atomic<double> m_now;
};

/// Installs a fresh `ManualClock` as the current clock for the lifetime of the object and
/// restores the previous clock afterwards. Tests create one per case.
class ManualClockScope {
public:
    explicit ManualClockScope(double start = ManualClock::kDefaultStart);
    ~ManualClockScope();
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    ManualClock& clock() { return *m_clock; }
    double now() const { return m_clock->now(); }
    void advance(double seconds) { m_clock->advance(seconds); }

private:
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<Clock> m_previous;
};

} // namespace base
