/*
 * Turns an easing function into a keyframe animation by sampling it at 31 evenly spaced times from
 * 0 to 1, and provides the overshooting curves used to grow and shrink the banner.
 */
#include "promotion/messages/CAKeyframeAnimation+NQ3Easing.h"

#include <cmath>
#include <vector>

namespace {

/// Keyframes per animation: smooth at 60 frames a second for the banner's 0.35 s.
constexpr int kNQ3EasingKeyframes = 30;
/// How far the back curves overshoot (the usual "back" constant: about 10 %).
constexpr double kNQ3EasingOvershoot = 1.70158;

} // namespace

std::shared_ptr<kit::KeyframeAnimation>
nq3_animationWithKeyPath(const std::string& keyPath, const NQ3EasingFunction& easing, double from,
                         double to) {
    auto animation = kit::KeyframeAnimation::make(keyPath);
    std::vector<kit::AnimatableValue> values;
    std::vector<double> times;
    for (int frame = 0; frame <= kNQ3EasingKeyframes; ++frame) {
        const double t = static_cast<double>(frame) / kNQ3EasingKeyframes;
        // The ends are pinned to exactly 0 and 1, so the first and last keyframes are `from` and
        // `to` whatever the curve returns there.
        const double share = frame == 0 ? 0 : frame == kNQ3EasingKeyframes ? 1 : easing(t);
        values.emplace_back(from + (to - from) * share);
        times.push_back(t);
    }
    animation->setValues(std::move(values));
    animation->setKeyTimes(std::move(times));
    return animation;
}

NQ3EasingFunction nq3_appearEasingFunction() {
    return [](double t) {
        const double u = t - 1;
        // At t = 0.5, u = -0.5 and the result is about 1.088, which is above 1: this is the
        // overshoot.
        return 1 + u * u * ((kNQ3EasingOvershoot + 1) * u + kNQ3EasingOvershoot);
    };
}

NQ3EasingFunction nq3_disappearEasingFunction() {
    // At t = 0.5 this is about -0.088, which is below 0: this is the wind-up.
    return [](double t) { return t * t * ((kNQ3EasingOvershoot + 1) * t - kNQ3EasingOvershoot); };
}
