#pragma once

// Input event times from the window system's own stamps.
//
// A desktop window system stamps each input event with the time it happened, on its own
// millisecond counter (32 bits on X11, so it wraps every 49.7 days). The application reads
// events later, late by however long its main loop was busy, so "now" at read time says little
// about when a click happened. This maps the window system's stamps onto base::Clock:
// - the offset between the two clocks is the smallest "clock now - stamp" seen, since an event
//   is always read after it happened (allowed to grow by a small drift allowance, so that a
//   window system on another machine whose clock runs slower is followed);
// - stamps are unwrapped across the 32-bit wrap;
// - the window system's clock going back by more than a few seconds (a restarted server)
//   starts the mapping over; going forward past now is caught by the smallest-offset rule;
// - a result is never later than now and never earlier than the previous result, stamped or
//   not, so that input keeps its order.

#include <cstdint>
#include <limits>

namespace kit {

class EventTimeMapper {
public:
    /// The base::Clock time of an event the window system stamped `stampMs`, read at `now`.
    double map(std::uint32_t stampMs, double now);
    /// The time of an event without a window-system stamp, read at `now`: now, kept in order.
    double unstamped(double now);

    /// How far the window system's clock may go back before the mapping starts over.
    static constexpr std::int64_t kRestartAfterBackMs = 5000;
    /// How fast (seconds per second) the offset may grow to follow a slower window-system clock.
    static constexpr double kDriftAllowance = 1e-4;

private:
    double inOrder(double time, double now);
    void startOver(std::uint32_t stampMs, double now);

    bool m_started = false;
    std::uint32_t m_lastStampMs = 0;
    /// The last stamp, unwrapped.
    std::int64_t m_stampMs = 0;
    /// Smallest "clock - stamp" seen (seconds), as of the stamp m_offsetAtMs.
    double m_offset = 0;
    std::int64_t m_offsetAtMs = 0;
    double m_previous = -std::numeric_limits<double>::infinity();
};

} // namespace kit
