/*
 * Each stalled() call samples the process's processor clock and moves the wall-clock mark only
 * when the reading changes; resume() resets both, so time the process spends waiting on the
 * application never counts toward a stall.
 */
#include "platform/kit/htmlhost/HtmlProgressWatch.h"

#include "platform/kit/htmlwire/HtmlProcessClock.h"

#include <cstdio>

namespace kit {

HtmlProgressWatch::HtmlProgressWatch(pid_t pid, double stallSeconds)
    : m_pid(pid), m_stallSeconds(stallSeconds) {
    resume();
}

void HtmlProgressWatch::resume() {
    m_lastReading = htmlProcessorSeconds(m_pid);
    m_lastMoved = Clock::now();
}

bool HtmlProgressWatch::stalled() {
    const double reading = htmlProcessorSeconds(m_pid);
    const auto now = Clock::now();
    // A negative reading means the clock could not be read, so it never counts as movement and the
    // stall keeps running.
    if (reading >= 0 && reading != m_lastReading) {
        m_lastReading = reading;
        m_lastMoved = now;
        return false;
    }
    return now - m_lastMoved >= std::chrono::duration<double>(m_stallSeconds);
}

} // namespace kit

namespace kit {

std::string HtmlProgressWatch::stallText() const {
    char text[64];
    std::snprintf(text, sizeof text, "no processor time for %g s", m_stallSeconds);
    return text;
}

} // namespace kit
