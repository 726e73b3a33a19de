/*
 * Keeps an unwrapped copy of the window system's stamp and a running minimum of clock minus stamp.
 * map adds that offset to each stamp, and inOrder clamps every result between the previous result
 * and now.
 */
#include "platform/kit/backends/sdl/EventTimeMapper.h"

#include <algorithm>

namespace kit {

void EventTimeMapper::startOver(std::uint32_t stampMs, double now) {
    m_started = true;
    m_stampMs = stampMs;
    m_offsetAtMs = m_stampMs;
    // The offset is in seconds: now 12.5 with stamp 10000 ms gives 2.5.
    m_offset = now - static_cast<double>(m_stampMs) / 1000.0;
}

double EventTimeMapper::map(std::uint32_t stampMs, double now) {
    if (!m_started) {
        startOver(stampMs, now);
    } else {
        // The difference in 32-bit arithmetic, read as signed, crosses the wrap either way.
        const auto step = static_cast<std::int32_t>(stampMs - m_lastStampMs);
        if (step < -kRestartAfterBackMs) {
            startOver(stampMs, now);
        } else {
            // Last stamp 4294967280 and new stamp 16 give a step of 32, so the unwrapped stamp
            // keeps growing.
            m_stampMs += step;
        }
    }
    m_lastStampMs = stampMs;
    const double stamp = static_cast<double>(m_stampMs) / 1000.0;
    // The estimate may have grown since it was last confirmed, by the drift allowance.
    const double sinceConfirmed =
        std::max<double>(0, static_cast<double>(m_stampMs - m_offsetAtMs) / 1000.0);
    const double allowed = m_offset + sinceConfirmed * kDriftAllowance;
    const double candidate = now - stamp;
    if (candidate <= allowed) {
        m_offset = candidate;
        m_offsetAtMs = m_stampMs;
    } else if (m_stampMs > m_offsetAtMs) {
        // This limits growth: ten seconds after the last confirmation, the offset may rise by 1
        // ms.
        m_offset = allowed;
        m_offsetAtMs = m_stampMs;
    }
    return inOrder(stamp + m_offset, now);
}

double EventTimeMapper::unstamped(double now) {
    return inOrder(now, now);
}

double EventTimeMapper::inOrder(double time, double now) {
    m_previous = std::max(std::min(time, now), m_previous);
    return m_previous;
}

} // namespace kit
