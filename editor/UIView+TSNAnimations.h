#pragma once

// Small view animations shared by the canvas elements and their neighbours.

namespace kit {
class View;
}

/// Sets the alpha to 0, then animates it to 1 in 0.125 s.
void tsn_fadeIn(kit::View& view);

/// A spring animation of the transform to a scale by (factor, factor): 0.6 s, damping 0.4,
/// initial velocity 0.9, linear curve.
void tsn_animateScaleTo(kit::View& view, double factor);

/// A 0.35 s keyframe animation of the layer's "transform" from the current transform to it
/// scaled by (factor, factor, 1) and back, under the key "scaleText". The view's transform
/// itself does not change.
void tsn_blinkWithScale(kit::View& view, double factor);
