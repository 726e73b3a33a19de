#pragma once

// Continuous recognizer of two fingers turning around each other: it begins once the line
// between them turned kHysteresis radians, changes on every move and ends when a finger lifts.
// rotation() is the angle turned since the start in radians (clockwise positive on screen, as
// y points down), plus the value last given to setRotation (apps set it back to 0);
// velocity() is in radians per second.

#include "platform/kit/GestureRecognizer.h"

namespace kit {

class RotationGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 0.035;

    using GestureRecognizer::GestureRecognizer;

    double rotation() const { return m_base + m_turned; }
    void setRotation(double radians);
    double velocity() const { return m_velocity.velocity().x; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    /// The angle of the line from the first finger to the second; false with fewer than two.
    static bool measure(const TouchSet& touches, double& angle);
    void follow(double angle);

    bool m_tracking = false;
    double m_lastAngle = 0;
    double m_turned = 0;      // since the start or the last setRotation
    double m_base = 0;        // the value given to setRotation
    double m_totalTurned = 0; // since the start, for the hysteresis and the velocity
    GestureVelocity m_velocity;
};

} // namespace kit
