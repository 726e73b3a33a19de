/*
 * Measures the distance between the first two active touches. The first moment two fingers are
 * down fixes the start distance, and scale() is the current distance over it, times the base that
 * setScale stored. A second, raw scale is kept too: setScale restarts scale() from the app's
 * value, while rawScale keeps running across setScale calls, so the velocity tracker sees one
 * continuous curve.
 */
#include "platform/kit/PinchGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// Fingers closer than this are taken as this far apart (no division by zero).
constexpr double kMinimumDistance = 1;

} // namespace

bool PinchGestureRecognizer::measure(const TouchSet& touches, double& distance) const {
    if (touches.size() < 2) {
        return false;
    }
    // Only the first two touches count, so a third finger changes nothing. Fingers 0.5 points
    // apart read as 1.
    distance = std::max(kMinimumDistance, gfx::distance(touches[0]->locationInWindow(),
                                                        touches[1]->locationInWindow()));
    return true;
}

void PinchGestureRecognizer::setScale(double scale) {
    if (!std::isfinite(scale)) {
        return;
    }
    // Example: the pinch started at 100 and is now at 150, so rawScale is 1.5. setScale(1) moves
    // the start to 150, so scale() answers 1 while rawScale stays 1.5.
    m_rawBase = rawScale();
    m_base = scale;
    m_startDistance = m_distance;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    double distance = 0;
    // A pinch is tracked from the moment two fingers are down. Later touchesBegan calls do not
    // restart it.
    if (m_tracking || !measure(activeTouches(), distance)) {
        return;
    }
    m_tracking = true;
    m_startDistance = m_distance = m_firstDistance = distance;
    m_base = m_rawBase = 1;
    m_velocity.clear();
    m_velocity.add(inputTime(event), {1, 0});
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    double distance = 0;
    if (!m_tracking || !measure(activeTouches(), distance)) {
        return;
    }
    m_distance = distance;
    m_velocity.add(inputTime(event), {rawScale(), 0});
    if (state() == GestureState::Possible) {
        // The distance is compared with the first distance, which setScale never moves: going from
        // 100 to 104 begins the pinch.
        if (std::abs(m_distance - m_firstDistance) >= kHysteresis) {
            setState(GestureState::Began);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
    if (m_tracking) {
        double distance = 0;
        // touches() still includes the lifting finger, so the final distance is the one where it
        // let go.
        if (measure(this->touches(), distance)) {
            m_distance = distance;
        }
    }
    // While two or more fingers are still down, the pinch goes on, so lifting one of three fingers
    // does not end it.
    if (activeTouches().size() >= 2) {
        return;
    }
    endOrFail();
}

void PinchGestureRecognizer::reset() {
    m_tracking = false;
    m_startDistance = m_distance = m_firstDistance = 1;
    m_base = m_rawBase = 1;
}

} // namespace kit
