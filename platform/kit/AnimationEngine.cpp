#include "platform/kit/AnimationEngine.h"

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/Application.h"
#include "platform/kit/BasicAnimation.h"
#include "platform/kit/Layer.h"
#include "platform/kit/Transaction.h"
#include "platform/kit/Window.h"

#include <atomic>

namespace kit {

namespace {

struct FrameWake {
    base::RunLoop::TimerId id = 0;
    double due = 0;
};

FrameWake& frameWake() {
    static FrameWake wake;
    return wake;
}

std::atomic<bool> g_active{false};

/// Whether the layer's tree is the tree of a visible window (what is on screen). Layers built
/// off screen, or rendered only into images, change without animation.
bool isInVisibleWindow(Layer& layer) {
    if (!base::isMainThread()) {
        return false;
    }
    std::shared_ptr<Layer> root = layer.weak_from_this().lock();
    if (!root) {
        return false;
    }
    while (auto up = root->superlayer()) {
        root = std::move(up);
    }
    for (const auto& window : Application::shared().windows()) {
        if (window->isVisible() && window->layer() == root) {
            return true;
        }
    }
    return false;
}

} // namespace

bool AnimationEngine::tick(double now) {
    const bool running = Layer::tickAnimations(now);
    g_active.store(running);
    auto& loop = base::RunLoop::main();
    auto& wake = frameWake();
    if (wake.id != 0) {
        loop.cancel(wake.id);
        wake.id = 0;
    }
    if (running) {
        // Keep the frame slot already planned when it is still ahead (several commits may run
        // within one frame); otherwise plan the next one.
        if (!(wake.due > now + base::RunLoop::kDueTolerance && wake.due <= now + kFrameInterval)) {
            wake.due = now + kFrameInterval;
        }
        wake.id = loop.schedule(wake.due, [] {});
    }
    return running;
}

bool AnimationEngine::hasActiveAnimations() {
    return g_active.load();
}

void AnimationEngine::noteAnimationAttached() {
    g_active.store(true);
    if (base::isMainThread()) {
        // The application's frame commit is what ticks animations: make sure it is installed.
        static_cast<void>(Application::shared());
    }
}

std::shared_ptr<LayerAnimation> AnimationEngine::implicitAction(Layer& layer,
                                                                std::string_view key) {
    if (!Transaction::actionsEnabled() || !LayerProperties::isKnownKeyPath(key) ||
        !isInVisibleWindow(layer)) {
        return nullptr;
    }
    const double duration = Transaction::animationDuration();
    if (!(duration > 0)) {
        return nullptr;
    }
    auto animation = BasicAnimation::make(std::string(key));
    animation->setFromValue(layer.presentation().valueForKeyPath(key));
    animation->setDuration(duration);
    animation->setTimingFunction(
        Transaction::animationTimingFunction().value_or(TimingFunction::defaultFunction()));
    return animation;
}

} // namespace kit
