#pragma once

// A basic animation paced by a damped spring (the stand-in for a CASpringAnimation).
//
// The value moves as a mass on a spring released from the start value towards the end value:
// progress(t) = 1 - x(t) with x'' = -(stiffness x + damping x') / mass, x(0) = 1 and
// x'(0) = -initialVelocity (velocity in units of the whole distance per second, positive towards
// the end value). Under-damped springs overshoot; a damping ratio of 1 or more does not.
// The timing function is not used. settlingDuration() is the time after which the spring stays
// within 0.1 % of the distance; the animation's duration is set to it whenever the physical
// parameters change, and may be set again afterwards.

#include "platform/kit/BasicAnimation.h"

namespace kit {

class SpringAnimation : public BasicAnimation {
public:
    static std::shared_ptr<SpringAnimation> make(std::string keyPath);
    /// The view-animation spring: settles in about `duration` with `dampingRatio` (0 < ratio;
    /// 1 is critically damped) and `initialVelocity`; the duration is exactly `duration`.
    static std::shared_ptr<SpringAnimation> makeWithDampingRatio(std::string keyPath,
                                                                 double duration,
                                                                 double dampingRatio,
                                                                 double initialVelocity = 0);

    explicit SpringAnimation(std::string keyPath = {});

    double mass() const { return m_mass; }
    void setMass(double mass);
    double stiffness() const { return m_stiffness; }
    void setStiffness(double stiffness);
    double damping() const { return m_damping; }
    void setDamping(double damping);
    double initialVelocity() const { return m_initialVelocity; }
    void setInitialVelocity(double velocity);
    /// damping / (2 sqrt(stiffness x mass)).
    double dampingRatio() const;

    /// Progress of the spring (0 at the start, 1 at rest) `seconds` after the start.
    double springProgress(double seconds) const;
    double settlingDuration() const;

    std::shared_ptr<Animation> clone() const override;

protected:
    double easedProgress(double cycleProgress) const override;

private:
    void parametersChanged();

    double m_mass = 1;
    double m_stiffness = 100;
    double m_damping = 10;
    double m_initialVelocity = 0;
};

} // namespace kit
