/*
 * Holds one transition's context and queues alongside animation and completion blocks until run()
 * starts it. run() hands the change and the queued animations to a process-wide runner, whose
 * completion callback fires the queued completions once. Blocks added after the start run at once
 * (animations), join the pending completions, or are posted to the main run loop if completions
 * already ran.
 */
#include "platform/kit/TransitionCoordinator.h"

#include "platform/base/RunLoop.h"

#include <atomic>

namespace kit {

namespace {

std::atomic<std::uint64_t> g_nextId{1};

TransitionCoordinator::AnimationRunner& runnerSlot() {
    static TransitionCoordinator::AnimationRunner runner;
    return runner;
}

void defaultRunner(double duration, std::function<void()> animations,
                   std::function<void(bool)> completion) {
    static_cast<void>(duration);
    animations();
    // The default ignores the duration and always reports finished, but still defers completion to
    // a later run-loop pass.
    base::RunLoop::main().post([completion = std::move(completion)] { completion(true); });
}

} // namespace

TransitionCoordinator::TransitionCoordinator(gfx::Size targetSize, double duration)
    : m_id(g_nextId++) {
    m_context.targetSize = targetSize;
    // A zero or negative duration becomes 0 and marks the transition as not animated, e.g. -1
    // gives duration 0 and animated false.
    m_context.duration = duration > 0 ? duration : 0;
    m_context.animated = duration > 0;
}

bool TransitionCoordinator::animateAlongsideTransition(Block animation, Block completion) {
    if (m_started) {
        if (animation) {
            animation(m_context);
        }
        if (completion) {
            if (m_completed) {
                const TransitionContext context = m_context;
                base::RunLoop::main().post(
                    [completion = std::move(completion), context] { completion(context); });
            } else {
                m_completions.push_back(std::move(completion));
            }
        }
        return true;
    }
    if (animation) {
        m_animations.push_back(std::move(animation));
    }
    if (completion) {
        m_completions.push_back(std::move(completion));
    }
    return true;
}

void TransitionCoordinator::run(std::function<void()> changes) {
    if (m_started) {
        return;
    }
    m_started = true;
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr owns this; the captured self
    // keeps the coordinator alive while the runner holds the lambdas.
    const std::shared_ptr<TransitionCoordinator> self = shared_from_this();
    auto animations = [self, changes = std::move(changes)] {
        if (changes) {
            changes();
        }
        const auto blocks = self->m_animations;
        for (const auto& block : blocks) {
            block(self->m_context);
        }
    };
    auto completion = [self](bool finished) { self->runCompletions(finished); };
    const auto& runner = runnerSlot();
    if (runner) {
        runner(m_context.duration, animations, completion);
    } else {
        defaultRunner(m_context.duration, animations, completion);
    }
}

void TransitionCoordinator::runCompletions(bool finished) {
    // Makes completions run at most once even if a runner calls completion twice.
    if (m_completed) {
        return;
    }
    m_completed = true;
    m_context.cancelled = !finished;
    // Clearing after the move leaves a definitely empty list; completions added by a block during
    // the loop see m_completed and are posted instead.
    const auto blocks = std::move(m_completions);
    m_completions.clear();
    for (const auto& block : blocks) {
        block(m_context);
    }
}

void TransitionCoordinator::setAnimationRunner(AnimationRunner runner) {
    runnerSlot() = std::move(runner);
}

} // namespace kit
