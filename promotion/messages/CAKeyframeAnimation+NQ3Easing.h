#pragma once

// Keyframe animations of one number along an easing curve (the banner's grow and shrink): the
// curve is sampled into evenly spaced keyframes, so any function of time, overshoot included,
// becomes an ordinary keyframe animation. Main thread, like every animation.

#include "platform/kit/KeyframeAnimation.h"

#include <functional>
#include <memory>
#include <string>

/// An easing function: the share of the way from the start value at a share `t` of the
/// duration (0 at 0, 1 at 1; values beyond 1 overshoot).
using NQ3EasingFunction = std::function<double(double t)>;

/// A keyframe animation of `keyPath` from `from` to `to` along `easing`.
std::shared_ptr<kit::KeyframeAnimation>
nq3_animationWithKeyPath(const std::string& keyPath, const NQ3EasingFunction& easing, double from,
                         double to);
/// The appearing curve: quick at first, a small overshoot, then settles.
NQ3EasingFunction nq3_appearEasingFunction();
/// The disappearing curve: a small wind-up back past the start, then quickly away.
NQ3EasingFunction nq3_disappearEasingFunction();
