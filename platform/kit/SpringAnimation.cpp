/*
 * Implements the spring pacing. The four physical parameters feed springProgress, a closed-form
 * solution of the damped oscillator, and every accepted change reruns settlingDuration to reset
 * the animation's duration. easedProgress maps a cycle fraction to seconds through that duration,
 * so a later setDuration stretches or cuts off the motion. makeWithDampingRatio instead derives
 * stiffness and damping from a target duration and ratio.
 */
#include "platform/kit/SpringAnimation.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// The settle scan samples every kSettleStep seconds, gives up after kMaxSettle seconds, and uses
// kSettleThreshold as the band around rest.
constexpr double kSettleThreshold = 0.001;
constexpr double kSettleStep = 0.001;
constexpr double kMaxSettle = 30;

// Rejects NaN, infinities, zero and negatives.
bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

} // namespace

std::shared_ptr<SpringAnimation> SpringAnimation::make(std::string keyPath) {
    return std::make_shared<SpringAnimation>(std::move(keyPath));
}

std::shared_ptr<SpringAnimation> SpringAnimation::makeWithDampingRatio(std::string keyPath,
                                                                       double duration,
                                                                       double dampingRatio,
                                                                       double initialVelocity) {
    auto spring = make(std::move(keyPath));
    // A NaN or infinite ratio becomes 1, and the result is kept within 0.01..10 so the decay below
    // stays positive.
    const double ratio = std::clamp(std::isfinite(dampingRatio) ? dampingRatio : 1.0, 0.01, 10.0);
    const double seconds = positiveFinite(duration) ? duration : Animation::kDefaultDuration;
    // The slowest decay rate of the motion, as a multiple of the natural frequency:
    // ratio x w0 when under-damped, the slow root w0 (ratio - sqrt(ratio^2 - 1)) otherwise.
    // It brings the envelope down to 0.01 % of the distance at the duration.
    const double decay = ratio < 1 ? ratio : ratio - std::sqrt(ratio * ratio - 1);
    // For example, with ratio 1 and 0.5 s, decay = 1 and omega = ln(10^4) / 0.5, about 18.4.
    // Stiffness is then about 339 and damping about 36.8.
    const double omega = std::log(1e4) / (decay * seconds);
    // The fields are written directly rather than through the setters, so parametersChanged never
    // overrides the duration set just below.
    spring->m_mass = 1;
    spring->m_stiffness = omega * omega;
    spring->m_damping = 2 * ratio * omega;
    spring->m_initialVelocity = std::isfinite(initialVelocity) ? initialVelocity : 0;
    spring->setDuration(seconds);
    return spring;
}

SpringAnimation::SpringAnimation(std::string keyPath) : BasicAnimation(std::move(keyPath)) {
    // With the default mass 1, stiffness 100 and damping 10, w0 is 10 and the ratio 0.5. The
    // envelope then shrinks as e^(-5t), so the initial duration comes out at no more than about
    // 1.4 s.
    parametersChanged();
}

void SpringAnimation::setMass(double mass) {
    if (positiveFinite(mass)) {
        m_mass = mass;
        parametersChanged();
    }
}

void SpringAnimation::setStiffness(double stiffness) {
    if (positiveFinite(stiffness)) {
        m_stiffness = stiffness;
        parametersChanged();
    }
}

void SpringAnimation::setDamping(double damping) {
    // Zero damping is accepted. That spring never decays, so settlingDuration runs up to its
    // kMaxSettle cap.
    if (std::isfinite(damping) && damping >= 0) {
        m_damping = damping;
        parametersChanged();
    }
}

void SpringAnimation::setInitialVelocity(double velocity) {
    if (std::isfinite(velocity)) {
        m_initialVelocity = velocity;
        parametersChanged();
    }
}

double SpringAnimation::dampingRatio() const {
    return m_damping / (2 * std::sqrt(m_stiffness * m_mass));
}

void SpringAnimation::parametersChanged() {
    setDuration(settlingDuration());
}

double SpringAnimation::springProgress(double t) const {
    if (!(t > 0)) {
        return 0;
    }
    const double w0 = std::sqrt(m_stiffness / m_mass);
    const double zeta = dampingRatio();
    const double v0 = m_initialVelocity;
    double x = 0;
    // Ratios within 1e-9 of 1 use the critical formula. This avoids dividing by a near-zero wd or
    // root.
    if (zeta < 1 - 1e-9) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double b = (zeta * w0 - v0) / wd;
        x = std::exp(-zeta * w0 * t) * (std::cos(wd * t) + b * std::sin(wd * t));
    } else if (zeta > 1 + 1e-9) {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -w0 * (zeta - root);
        const double r2 = -w0 * (zeta + root);
        // c1 + c2 = 1 and c1 r1 + c2 r2 = -v0 make x(0) = 1 and x'(0) = -v0.
        const double c2 = (-v0 - r1) / (r2 - r1);
        const double c1 = 1 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    } else {
        x = std::exp(-w0 * t) * (1 + (w0 - v0) * t);
    }
    return 1 - x;
}

double SpringAnimation::settlingDuration() const {
    double lastOutside = 0;
    // Records the last sample outside the band. The scan stops once a full second has passed
    // inside it, or at the cap.
    for (double t = kSettleStep; t < kMaxSettle; t += kSettleStep) {
        if (std::abs(1 - springProgress(t)) >= kSettleThreshold) {
            lastOutside = t;
        } else if (t - lastOutside > 1) {
            break; // a second inside the band: at rest
        }
    }
    // The result is never below one step, so the duration stays positive.
    return std::max(lastOutside + kSettleStep, kSettleStep);
}

double SpringAnimation::easedProgress(double cycleProgress) const {
    if (cycleProgress >= 1) {
        return 1; // land exactly on the end value when the animation ends
    }
    // The cycle fraction times the current duration gives the seconds fed to the spring.
    return springProgress(cycleProgress * duration());
}

std::shared_ptr<Animation> SpringAnimation::clone() const {
    auto copy = std::make_shared<SpringAnimation>(*this);
    // Only the copy is reset; the original keeps its attachment, and the copy keeps all spring
    // parameters and the duration.
    copy->resetAttachment();
    return copy;
}

} // namespace kit
