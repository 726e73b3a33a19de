#pragma once

// Carries one size transition (window resize, rotation) to the view controllers: its target
// size and duration, and blocks to run alongside the change and after it.
//
// Each coordinator has a unique id; ViewController::viewWillTransitionToSize ignores a second
// delivery of the same coordinator, so a controller sees each size change once even when the
// platform and a container both forward it.
//
// The driver (Window::transitionToSize) calls run() with the actual change. How the change is
// animated is pluggable (setAnimationRunner, installed by the animation code); the default runs
// the change and the alongside blocks at once and the completions on the next run-loop pass.

#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kit {

struct TransitionContext {
    gfx::Size targetSize;
    double duration = 0;
    bool animated = false;
    bool cancelled = false;
};

class TransitionCoordinator : public std::enable_shared_from_this<TransitionCoordinator> {
public:
    using Block = std::function<void(const TransitionContext&)>;
    /// Runs `animations` as an animation of `duration` seconds, then `completion(finished)`.
    using AnimationRunner = std::function<void(double duration, std::function<void()> animations,
                                               std::function<void(bool finished)> completion)>;

    TransitionCoordinator(gfx::Size targetSize, double duration);

    std::uint64_t id() const { return m_id; }
    gfx::Size targetSize() const { return m_context.targetSize; }
    double transitionDuration() const { return m_context.duration; }
    bool isAnimated() const { return m_context.animated; }

    /// Queues blocks run with the change (animation) and after it (completion); either may be
    /// empty. Called after the transition started, the animation runs at once and the
    /// completion with the others (or on the next run-loop pass when they already ran).
    bool animateAlongsideTransition(Block animation, Block completion);

    /// Runs `changes` and the alongside animations through the animation runner, then the
    /// completions. Once per coordinator; later calls are ignored. The coordinator must be
    /// owned by a shared_ptr (the pending completion keeps it alive).
    void run(std::function<void()> changes);
    bool hasStarted() const { return m_started; }

    static void setAnimationRunner(AnimationRunner runner);

private:
    void runCompletions(bool finished);

    std::uint64_t m_id;
    TransitionContext m_context;
    std::vector<Block> m_animations;
    std::vector<Block> m_completions;
    bool m_started = false;
    bool m_completed = false;
};

} // namespace kit
