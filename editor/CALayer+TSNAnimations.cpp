/*
 * Changes layer opacity at once and, for a long enough duration, adds an animation from the old
 * opacity so the change shows gradually.
 */
#include "editor/CALayer+TSNAnimations.h"

#include "editor/TSNDrawableElementView.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/Layer.h"

void tsn_fadeInWithDuration(kit::Layer& layer, double duration) {
    tsn_makeVisibility(layer, true, duration);
}

void tsn_fadeOutWithDuration(kit::Layer& layer, double duration) {
    tsn_makeVisibility(layer, false, duration);
}

void tsn_makeVisibility(kit::Layer& layer, bool visible, double duration) {
    // Fades target 1 - kTSNNothingValue and kTSNNothingValue rather than exactly 1 and 0.
    tsn_makeOpacity(layer, visible ? 1 - kTSNNothingValue : kTSNNothingValue, duration);
}

void tsn_makeOpacity(kit::Layer& layer, double opacity, double duration) {
    double target = opacity;
    if (target > 1) {
        target = 1;
    }
    // Written as !(target > 0) so that NaN also becomes 0.
    if (!(target > 0)) {
        target = 0;
    }
    auto animation = kit::BasicAnimation::make("opacity");
    animation->setFromValue(layer.opacity());
    animation->setToValue(target);
    animation->setDuration(duration);
    animation->setRemovedOnCompletion(false);
    // The model value is set before the animation is added, so the layer keeps the target once the
    // animation ends. A duration not above kTSNNothingValue adds no animation, so the change is
    // immediate.
    layer.setOpacity(target);
    if (duration > kTSNNothingValue) {
        layer.addAnimation(animation, "opacity");
    }
}
