#pragma once

// Drives layer animations: the per-frame tick (dropping finished animations, telling their
// delegates) and the frame wake-ups that keep the run loop visiting frames while animations
// run, plus the implicit actions of standalone layers.
//
// The application calls tick() once per frame commit. While animations are running, tick()
// keeps one run-loop timer pending kFrameInterval ahead, so RunLoop::runFor under a manual clock
// visits a frame every 1/60 s and completions fire from the run loop when due.
//
// Implicit actions: a layer without a delegate (a standalone layer, not a view's backing layer)
// that is on screen (its tree is the layer tree of a visible window) animates changes of its
// animatable properties for Transaction::animationDuration() with the transaction's timing
// function, from the value on screen to the new model value, unless the transaction disables
// actions.

#include "platform/kit/LayerAnimation.h"

#include <memory>
#include <string_view>

namespace kit {

class Layer;

class AnimationEngine {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;

    /// One frame at `now`: ticks every animated layer and schedules the next frame while
    /// animations run. Returns whether any is running. Main thread.
    static bool tick(double now);
    /// True when the last tick saw running animations or one was attached since.
    static bool hasActiveAnimations();

    /// The implicit action of a standalone layer for a change of `key` (see the header comment).
    static std::shared_ptr<LayerAnimation> implicitAction(Layer& layer, std::string_view key);

    /// Told by animations when they are attached (makes sure frames are produced).
    static void noteAnimationAttached();
};

} // namespace kit
