#include "platform/kit/htmlhost/HtmlProgressWatch.h"

#include <time.h>

#include <cstdio>

namespace kit {

HtmlProgressWatch::HtmlProgressWatch(pid_t pid, double stallSeconds)
    : m_pid(pid), m_stallSeconds(stallSeconds) {
    resume();
}

long long HtmlProgressWatch::processorNanoseconds() const {
    clockid_t clock{};
    timespec now{};
    if (m_pid <= 0 || clock_getcpuclockid(m_pid, &clock) != 0 || clock_gettime(clock, &now) != 0) {
        return -1;
    }
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void HtmlProgressWatch::resume() {
    m_lastReading = processorNanoseconds();
    m_lastMoved = Clock::now();
}

bool HtmlProgressWatch::stalled() {
    const long long reading = processorNanoseconds();
    const auto now = Clock::now();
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
