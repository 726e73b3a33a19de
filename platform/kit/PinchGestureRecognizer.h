#pragma once

// Continuous recognizer of two fingers moving apart or together: it begins once their distance
// changed kHysteresis points, changes on every move and ends when a finger lifts. scale() is
// the distance relative to the start, times the value last given to setScale (apps set it back
// to 1 after applying it); velocity() is in scale factor per second.

#include "platform/kit/GestureRecognizer.h"

namespace kit {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 4;

    using GestureRecognizer::GestureRecognizer;

    double scale() const { return m_base * m_distance / m_startDistance; }
    void setScale(double scale);
    double velocity() const { return m_velocity.velocity().x; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    /// The distance between the first two fingers; false with fewer than two.
    bool measure(const TouchSet& touches, double& distance) const;
    double rawScale() const { return m_rawBase * m_distance / m_startDistance; }

    bool m_tracking = false;
    double m_startDistance = 1;
    double m_distance = 1;
    double m_base = 1;
    double m_rawBase = 1;
    double m_firstDistance = 1;
    GestureVelocity m_velocity;
};

} // namespace kit
