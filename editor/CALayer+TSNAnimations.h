#pragma once

// Opacity animations of layers that never reach exactly 0 or 1 when fading.

namespace kit {
class Layer;
}

/// tsn_makeVisibility(layer, true, duration).
void tsn_fadeInWithDuration(kit::Layer& layer, double duration);
/// tsn_makeVisibility(layer, false, duration).
void tsn_fadeOutWithDuration(kit::Layer& layer, double duration);

/// tsn_makeOpacity with 1 - 2^-23 when visible and 2^-23 when hidden.
void tsn_makeVisibility(kit::Layer& layer, bool visible, double duration);

/// Sets the layer's opacity to `opacity` clamped to 0..1 and, when `duration` exceeds 2^-23,
/// animates it from the old opacity under the key "opacity" (kept after it ends).
void tsn_makeOpacity(kit::Layer& layer, double opacity, double duration);
