#pragma once

// View animations (the stand-in for UIView's block animation API).
//
// While an animation block runs, every change of an animatable property of a view's layer
// (alpha -> "opacity", frame -> "bounds" + "position", center -> "position", bounds,
// transform, backgroundColor...) sets the model value at once and attaches an animation under
// the property's key from the old model value (or, with beginFromCurrentState, from the value
// on screen) to the new one. An animation that replaces one with the same key stops it (its
// block completes with finished = false). The completion runs once on the main run loop after
// every animation of the block left its layer: finished is true when all ran to their end. A
// block that changes nothing completes on the next pass with finished = true.
//
// Nested blocks inherit the duration and curve of the enclosing block unless their options
// say to override them. Standalone layers changed in a block keep their own implicit actions.
//
//     kit::ViewAnimation::animate(0.3, [&] { view->setAlpha(0); },
//                                 [weak](bool finished) { ... });

#include "platform/kit/KeyframeAnimation.h"

#include <functional>
#include <memory>

namespace kit {

class View;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    /// Start from the value on screen instead of the old model value.
    bool beginFromCurrentState = false;
    /// Runs a layout pass (of the windows and the views changed) inside the block, so frames
    /// set by layoutSubviews or constraint changes animate.
    bool layoutSubviews = false;
    /// Views keep receiving touches while the block's animations run on them. Without it, a
    /// view with a running (or delayed) animation of the block is left out of hit testing,
    /// its subviews with it, until the animation ends or is removed.
    bool allowUserInteraction = false;
    /// Repeat forever.
    bool repeat = false;
    /// Play each cycle forwards then backwards.
    bool autoreverse = false;
    bool overrideInheritedDuration = false;
    bool overrideInheritedCurve = false;
};

struct KeyframeAnimationOptions {
    CalculationMode calculationMode = CalculationMode::Linear;
    bool beginFromCurrentState = false;
    bool layoutSubviews = false;
    bool allowUserInteraction = false;
    bool repeat = false;
    bool autoreverse = false;
};

enum class ViewTransition { None, CrossDissolve };

class ViewAnimation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    static constexpr double kDefaultDuration = 0.2;

    static void animate(double duration, double delay, const AnimationOptions& options,
                        const Block& animations, Completion completion = nullptr);
    static void animate(double duration, const Block& animations, Completion completion = nullptr);
    /// A spring that settles in about `duration`; velocity in distances per second.
    static void animateWithSpring(double duration, double delay, double dampingRatio,
                                  double initialVelocity, const AnimationOptions& options,
                                  const Block& animations, Completion completion = nullptr);
    /// Runs `block` with view animations (and implicit actions) off, even inside a block.
    static void performWithoutAnimation(const Block& block);

    /// Puts `toView` where `fromView` is (same superview, just above it) and removes `fromView`
    /// at the end; with CrossDissolve the two cross-fade over `duration`.
    static void transition(const std::shared_ptr<View>& fromView,
                           const std::shared_ptr<View>& toView, double duration,
                           ViewTransition transition, Completion completion = nullptr);
    /// Runs `animations` at once (not animated) and cross-fades from a picture of `view`
    /// taken before them to its new look.
    static void transitionWithView(const std::shared_ptr<View>& view, double duration,
                                   ViewTransition transition, const Block& animations,
                                   Completion completion = nullptr);

    /// A keyframe container: `animations` calls addKeyframe for each part; every property
    /// changed in a part animates from its value before the part to its value after it, within
    /// the part's share of `duration` (relative start and duration in 0..1).
    static void animateKeyframes(double duration, double delay,
                                 const KeyframeAnimationOptions& options, const Block& animations,
                                 Completion completion = nullptr);
    static void addKeyframe(double relativeStart, double relativeDuration, const Block& animations);

    /// True while an animation block (not a performWithoutAnimation one) is running.
    static bool isInAnimationBlock();
    /// True when `layer` carries an animation of a block made without allowUserInteraction
    /// that has not ended at `now` (hit testing then passes the view by).
    static bool blocksUserInteraction(const Layer& layer, double now);
    /// Whether view changes animate at all (on by default).
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
};

} // namespace kit
