/*
 * Tracks the angle of the line between the first two active touches. touchesBegan starts tracking
 * once two touches are down. touchesMoved adds unwrapped angle steps through follow and moves the
 * state from Possible to Began and then Changed. touchesEnded takes one last reading and ends the
 * gesture once fewer than two active touches remain. m_turned feeds rotation() and is zeroed by
 * setRotation, while m_totalTurned is zeroed only at the start and in reset, and drives the
 * hysteresis and the velocity.
 */
#include "platform/kit/RotationGestureRecognizer.h"

#include <cmath>
#include <numbers>

namespace kit {

bool RotationGestureRecognizer::measure(const TouchSet& touches, double& angle) {
    if (touches.size() < 2) {
        return false;
    }
    const gfx::Point delta = touches[1]->locationInWindow() - touches[0]->locationInWindow();
    // Two touches at the same point give no direction, so no reading is taken.
    if (delta.x == 0 && delta.y == 0) {
        return false;
    }
    angle = std::atan2(delta.y, delta.x);
    return true;
}

void RotationGestureRecognizer::follow(double angle) {
    double step = angle - m_lastAngle;
    // Unwraps the step into (-pi, pi]. Example: going from 3.1 to -3.1 gives a raw step of -6.2,
    // which becomes about 0.083, a small turn across the atan2 seam instead of nearly a full turn
    // back.
    while (step > std::numbers::pi) {
        step -= 2 * std::numbers::pi;
    }
    while (step <= -std::numbers::pi) {
        step += 2 * std::numbers::pi;
    }
    m_lastAngle = angle;
    m_turned += step;
    m_totalTurned += step;
}

void RotationGestureRecognizer::setRotation(double radians) {
    if (!std::isfinite(radians)) {
        return;
    }
    // m_base takes the value and m_turned restarts from zero, so rotation() continues from the new
    // value while m_totalTurned keeps its count.
    m_base = radians;
    m_turned = 0;
}

void RotationGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    double angle = 0;
    if (m_tracking || !measure(activeTouches(), angle)) {
        return;
    }
    m_tracking = true;
    m_lastAngle = angle;
    m_turned = m_base = m_totalTurned = 0;
    m_velocity.clear();
    // The first sample has a total of zero, so the velocity is measured from touch-down.
    m_velocity.add(inputTime(event), {0, 0});
}

void RotationGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    double angle = 0;
    if (!m_tracking || !measure(activeTouches(), angle)) {
        return;
    }
    follow(angle);
    m_velocity.add(inputTime(event), {m_totalTurned, 0});
    if (state() == GestureState::Possible) {
        // Until the total turn reaches kHysteresis in either direction, the gesture stays Possible
        // and other recognizers can still claim the touches.
        if (std::abs(m_totalTurned) >= kHysteresis) {
            setState(GestureState::Began);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void RotationGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    static_cast<void>(touches);
    static_cast<void>(event);
    double angle = 0;
    if (m_tracking && measure(this->touches(), angle)) {
        follow(angle);
    }
    // While two or more fingers remain, the gesture goes on.
    if (activeTouches().size() >= 2) {
        return;
    }
    endOrFail();
}

void RotationGestureRecognizer::reset() {
    m_tracking = false;
    m_lastAngle = m_turned = m_base = m_totalTurned = 0;
}

} // namespace kit
