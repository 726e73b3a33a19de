#pragma once

// The interface through which animations act on a layer. The animation engine (basic and
// keyframe animations, springs, view animations) implements it; the layer only keeps the
// attached animations in order and asks them for the presentation.

#include "platform/kit/LayerProperties.h"

#include <string>

namespace kit {

class Layer;

class LayerAnimation {
public:
    virtual ~LayerAnimation() = default;

    /// Overwrites what the animation animates in `presentation` with its value at `now`
    /// (seconds on base::Clock). Animations are applied in the order they were attached, each
    /// seeing the result of the ones before it.
    virtual void apply(LayerProperties& presentation, double now) const = 0;

    /// True once the animation has nothing more to show at or after `now`.
    virtual bool isFinished(double now) const = 0;

    /// Whether the layer drops the animation at the first tick after it finished (a finished
    /// animation that stays attached keeps applying its final value).
    virtual bool isRemovedOnCompletion() const { return true; }

    /// Told when the animation is attached to `layer` under `key`, at clock time `now`.
    virtual void didAttach(Layer& layer, const std::string& key, double now) {
        static_cast<void>(layer);
        static_cast<void>(key);
        static_cast<void>(now);
    }

    /// Told once when the animation leaves the layer: `finished` when it was removed because it
    /// had finished, false when it was removed or replaced before. The layer may be destroyed
    /// right after the call; do not keep the reference.
    virtual void didStop(Layer& layer, bool finished) {
        static_cast<void>(layer);
        static_cast<void>(finished);
    }
};

} // namespace kit
