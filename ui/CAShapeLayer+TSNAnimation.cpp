/*
 * Toggles a marching-dash animation on a shape layer. A second call with the same key removes what
 * the first call added, so callers start and stop the animation by calling this one function.
 */
#include "ui/CAShapeLayer+TSNAnimation.h"

#include "platform/kit/BasicAnimation.h"

#include <string>

void tsn_addLineDashAnimation(kit::ShapeLayer& layer) {
    const std::string key(kTSNLineDashAnimationKey);
    if (layer.animation(key)) {
        layer.removeAnimation(key);
        return;
    }
    auto animation = kit::BasicAnimation::make("lineDashPhase");
    animation->setFromValue(kit::AnimatableValue(0.0));
    animation->setToValue(kit::AnimatableValue(15.0));
    animation->setDuration(0.4);
    animation->setRepeatCount(kit::Animation::kForever);
    layer.addAnimation(animation, key);
}
