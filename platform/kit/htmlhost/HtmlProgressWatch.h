#pragma once

// Whether a process the application waits on (the page helper launcher, a page's helper) still
// makes progress: it is taken to hang once its processor clock has not moved for a stall's
// length of wall time (it is stopped, or blocked on something that will not come). A process
// that runs, however slowly a busy machine lets it, is never taken to hang: what a page may
// cost is held by its processor budgets (htmlwire/HtmlLimits.h), not by the clock on the wall.
//
// Its clock is read by pid (clock_getcpuclockid): a reading signals nothing, so a pid that may
// already name another process (a helper the launcher reaped) does no harm here; the socket of
// a helper that ended says so first.
//
// Used by one thread at a time.

#include <chrono>
#include <string>

#include <sys/types.h>

namespace kit {

class HtmlProgressWatch {
public:
    HtmlProgressWatch() = default;
    HtmlProgressWatch(pid_t pid, double stallSeconds);

    /// Whether its clock has not moved for the stall's length since it last moved, or since
    /// the watch began or resumed (a clock that cannot be read has not moved).
    bool stalled();
    /// Starts the stall's length again from now: the process waited for the application
    /// meanwhile (a resource it asked for being read), which is no stall of its own.
    void resume();
    double stallSeconds() const { return m_stallSeconds; }
    /// What a stall is, for a log line: "no processor time for 2 s".
    std::string stallText() const;

private:
    using Clock = std::chrono::steady_clock;

    pid_t m_pid = -1;
    double m_stallSeconds = 0;
    double m_lastReading = -1;
    Clock::time_point m_lastMoved{};
};

} // namespace kit
