/*
 * Three stand-alone view animations: a quick fade-in, a spring scale and a scale blink. The first
 * two hold the view weakly inside their animation blocks, so a view released before the block runs
 * is left alone. The blink works on the layer only, so it leaves no lasting change on the view.
 */
#include "editor/UIView+TSNAnimations.h"

#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Transform3D.h"
#include "platform/kit/KeyframeAnimation.h"
#include "platform/kit/Layer.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewAnimation.h"

#include <memory>

void tsn_fadeIn(kit::View& view) {
    view.setAlpha(0);
    // Captured weakly so the animation block does not keep the view alive; if the view is gone
    // when the block runs, nothing happens.
    const std::weak_ptr<kit::View> weak = view.sharedView();
    kit::ViewAnimation::animate(0.125, [weak] {
        if (const auto strong = weak.lock()) {
            strong->setAlpha(1);
        }
    });
}

void tsn_animateScaleTo(kit::View& view, double factor) {
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::Linear;
    const std::weak_ptr<kit::View> weak = view.sharedView();
    kit::ViewAnimation::animateWithSpring(0.6, 0, 0.4, 0.9, options, [weak, factor] {
        if (const auto strong = weak.lock()) {
            // The whole transform is replaced by a plain scale, so a rotation held in the earlier
            // transform is not kept.
            strong->setTransform(gfx::AffineTransform::makeScale(factor, factor));
        }
    });
}

void tsn_blinkWithScale(kit::View& view, double factor) {
    // Starting and ending on the layer's current 3D transform makes the blink return to the exact
    // pose it began from.
    const gfx::Transform3D current = view.layer()->transform();
    auto animation = kit::KeyframeAnimation::make("transform");
    animation->setValues({current, current.scaled(factor, factor), current});
    animation->setDuration(0.35);
    view.layer()->addAnimation(animation, "scaleText");
}
