/*
 * Runs a stack of screens nested inside one another: a plain host controller holds the root
 * screen, and up to three pushed screens are each embedded as a child of the screen below, so each
 * shows over the last. The four levels are held weakly in slots, and changes are checked against
 * the parent chain, since a screen may leave its parent by other ways. Animated root changes and
 * pops capture the levels when they start and, in their completion, act only on what is still in
 * place, so overlapping changes do not undo one another.
 */
#include "app/TSNNavigationChildController.h"

#include "app/UIViewController+QDLChild.h"
#include "app/UIViewController+TSNChild.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/ViewAnimation.h"
#include "ui/UIColor+TSNColors.h"

namespace {

constexpr const char* kTSNNavigationChildControllerLog = "app.navigation";

// Lets an animation start from what is on screen now, so one that interrupts a running fade
// carries on from the current alpha instead of jumping.
kit::AnimationOptions fromCurrentState() {
    kit::AnimationOptions options;
    options.beginFromCurrentState = true;
    return options;
}

} // namespace

// The host is made a child before the view loads, because viewDidLoad adds its view and tells it
// it has moved to this parent; self() needs the container owned by a shared_ptr, as here.
std::shared_ptr<TSNNavigationChildController> TSNNavigationChildController::make() {
    auto container = std::make_shared<TSNNavigationChildController>();
    container->addChildViewController(container->m_rootController);
    container->loadViewIfNeeded();
    return container;
}

TSNNavigationChildController::TSNNavigationChildController()
    : m_rootController(kit::ViewController::make()) {}

// The host's view fills this view and follows its size through the autoresizing mask; the root
// screen is later embedded in it.
void TSNNavigationChildController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    const auto& host = m_rootController->view();
    host->setFrame(view()->bounds());
    host->setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    view()->addSubview(host);
    m_rootController->didMoveToParentViewController(this);
}

// Answers with the container itself, so a level asking for its navigation controller gets this
// object.
std::shared_ptr<kit::ViewController> TSNNavigationChildController::navigationController() const {
    return std::const_pointer_cast<kit::ViewController>(
        std::static_pointer_cast<const kit::ViewController>(shared_from_this()));
}

std::shared_ptr<TSNNavigationChildController> TSNNavigationChildController::self() {
    return std::static_pointer_cast<TSNNavigationChildController>(shared_from_this());
}

void TSNNavigationChildController::embed(const Controller& parent, const Controller& child) {
    tsn_autoLayoutAddChildController(*parent, child, parent->view());
}

void TSNNavigationChildController::removeChild(const Controller& child) {
    qdl_removeChildController(*this, child);
}

// The view is set to alpha 0 first, then fades to 1 over `duration`.
void TSNNavigationChildController::fadeIn(const Controller& controller, double duration) {
    const auto view = controller->view();
    view->setAlpha(0);
    kit::ViewAnimation::animate(duration, 0, fromCurrentState(), [view] { view->setAlpha(1); });
}

// Walks the levels from the root up and clears the first one that has expired or is no longer the
// child of the level below, together with every level above it. Example: if the second screen was
// taken out of the first by other code, the second and third slots are cleared while the root and
// first stay.
void TSNNavigationChildController::pruneDetachedSlots() {
    // A level counts only while it is still the child of the level below it.
    Controller parent = m_rootController;
    for (Slot* slot : {&m_root, &m_first, &m_second, &m_third}) {
        const auto controller = slot->lock();
        if (!controller || !parent || controller->parentViewController() != parent) {
            slot->reset();
            parent = nullptr;
            continue;
        }
        parent = controller;
    }
}

void TSNNavigationChildController::removePushedLevels(const Controller& first,
                                                      const Controller& second,
                                                      const Controller& third) {
    // Removes from the top down, so a level leaves before the one it is embedded in; a slot is
    // cleared only while it still holds the captured controller, since a newer push may have
    // filled it meanwhile.
    for (const auto& [controller, slot] :
         {std::pair{third, &m_third}, std::pair{second, &m_second}, std::pair{first, &m_first}}) {
        if (!controller) {
            continue;
        }
        // A level that has become the root child meanwhile stays.
        if (controller != m_root.lock()) {
            removeChild(controller);
        }
        if (slot->lock() == controller) {
            slot->reset();
        }
    }
    pruneDetachedSlots();
}

// --- Root child ------------------------------------------------------------------------------

void TSNNavigationChildController::setChildViewController(const Controller& controller) {
    TSN_ASSERT_MAIN_THREAD();
    if (!controller) {
        base::Log::warning(kTSNNavigationChildControllerLog, "refused to make nothing the root screen");
        return;
    }
    // Holds the container alive for the rest of the call while its children are removed.
    const auto keep = self();
    const auto root = m_root.lock();
    // Pushed levels leave top down, before the root they sit in.
    removeChild(m_third.lock());
    removeChild(m_second.lock());
    removeChild(m_first.lock());
    // Setting the current root again keeps it embedded and only drops the pushed levels.
    if (controller != root) {
        removeChild(root);
    }
    m_first.reset();
    m_second.reset();
    m_third.reset();
    if (controller != root) {
        m_root = controller;
        embed(m_rootController, controller);
    }
}

// Embeds the new root over the old one in the host and fades it in over
// kDefaultTransitionDuration; the old root and the pushed levels captured here leave only when the
// fade ends.
void TSNNavigationChildController::setChildViewControllerDefaultTransition(
    const Controller& controller) {
    TSN_ASSERT_MAIN_THREAD();
    if (refusesAsRoot(controller)) {
        return;
    }
    const auto [root, first, second, third] = levels();
    if (controller != root) {
        embed(m_rootController, controller);
    }
    std::weak_ptr<TSNNavigationChildController> weakSelf = self();
    const auto view = controller->view();
    view->setAlpha(0);
    kit::ViewAnimation::animate(
        kDefaultTransitionDuration, 0, fromCurrentState(), [view] { view->setAlpha(1); },
        [weakSelf, controller, root, first, second, third](bool) {
            const auto container = weakSelf.lock();
            if (!container) {
                return;
            }
            // Three cases when the fade ends: the root is already this controller, so only the
            // captured pushed levels go; the root is still the captured one, so it is swapped out
            // first; or another call set a different root, which stands while this controller
            // leaves the host if it is still there.
            const auto current = container->m_root.lock();
            if (current != controller) {
                if (current != root) {
                    // Another change of the root child came first: it stands, and this
                    // controller leaves the host again.
                    if (controller->parentViewController() == container->m_rootController) {
                        container->removeChild(controller);
                    }
                    return;
                }
                container->removeChild(root);
                container->m_root = controller;
            }
            container->removePushedLevels(first, second, third);
        });
}

// Fades out whatever covers the screen with offset timing and only then makes `controller` the
// root through setChildViewController, which also drops every pushed level.
void TSNNavigationChildController::setChildViewControllerOffsetAnimation(
    const Controller& controller) {
    TSN_ASSERT_MAIN_THREAD();
    if (refusesAsRoot(controller)) {
        return;
    }
    const auto [root, first, second, third] = levels();
    const bool same = controller == root;
    // With no root yet, or the same root and nothing pushed, the change is made at once without
    // animation.
    if (!root || (same && !first)) {
        // Nothing covers the screen that could fade out.
        setChildViewController(controller);
        return;
    }
    std::weak_ptr<TSNNavigationChildController> weakSelf = self();
    // Runs when the fade is over, unless another change of the root child came first.
    auto finish = [weakSelf, controller, root] {
        const auto container = weakSelf.lock();
        if (!container) {
            return;
        }
        // If the root changed during the fade, the newer change stands and this controller leaves
        // the host unless it became the root itself. Otherwise the old root is swapped out, the
        // new one embedded if not yet there, and setChildViewController then finds it already the
        // root and only removes the pushed levels.
        if (container->m_root.lock() != root) {
            if (controller != container->m_root.lock() &&
                controller->parentViewController() == container->m_rootController) {
                container->removeChild(controller);
            }
            return;
        }
        if (controller != root) {
            container->removeChild(root);
            container->m_root = controller;
            if (controller->parentViewController() != container->m_rootController) {
                container->embed(container->m_rootController, controller);
            }
        }
        container->setChildViewController(controller);
    };
    // Which view fades: with three levels, or the same root under two, the second level fades and
    // takes the third, embedded in it, along, while with the same root the first is hidden at
    // once. With two levels and a new root, or one level and the same root, the first fades.
    if (third || (same && second)) {
        if (same) {
            first->view()->setAlpha(0);
        }
        animateionOffsetController(second, finish);
    } else if (second) {
        animateionOffsetController(first, finish);
    } else if (same) {
        animateionOffsetController(first, finish);
    } else {
        // The new screen waits under the old one, which fades out with its pushed level.
        embed(m_rootController, controller);
        // Sent to the back of the host so the old root stays in front until it has faded.
        m_rootController->view()->sendSubviewToBack(controller->view());
        animateionOffsetController(root, finish);
    }
}

// Strong copies of the four slots, root first, for an animated change to compare against when it
// ends.
TSNNavigationChildController::Levels TSNNavigationChildController::levels() const {
    return {m_root.lock(), m_first.lock(), m_second.lock(), m_third.lock()};
}

bool TSNNavigationChildController::refusesAsRoot(const Controller& controller) {
    if (controller) {
        return false;
    }
    base::Log::warning(kTSNNavigationChildControllerLog, "refused to make nothing the root screen");
    return true;
}

// --- Pushed levels ---------------------------------------------------------------------------

bool TSNNavigationChildController::push(const Controller& controller) {
    TSN_ASSERT_MAIN_THREAD();
    if (!controller) {
        return false;
    }
    // A screen can only be pushed over a root, and never while it is already one of the four
    // levels.
    const auto root = m_root.lock();
    if (!root) {
        base::Log::warning(kTSNNavigationChildControllerLog, "refused to push a screen without a root screen");
        return false;
    }
    const auto first = m_first.lock();
    const auto second = m_second.lock();
    const auto third = m_third.lock();
    if (controller == root || controller == first || controller == second || controller == third) {
        base::Log::warning(kTSNNavigationChildControllerLog, "refused to push a screen that is already shown");
        return false;
    }
    // The new screen takes the lowest empty slot and is embedded in the view of the level just
    // below, so at most three screens stack over the root. Example: with root and first set, it
    // becomes the second and is embedded in the first.
    if (!first) {
        m_first = controller;
        embed(root, controller);
    } else if (!second) {
        m_second = controller;
        embed(first, controller);
    } else if (!third) {
        m_third = controller;
        embed(second, controller);
    } else {
        base::Log::warning(kTSNNavigationChildControllerLog, "refused to push a fourth screen");
        return false;
    }
    return true;
}

void TSNNavigationChildController::pushChildViewController(const Controller& controller) {
    // A refused push leaves everything as it was.
    static_cast<void>(push(controller));
}

void TSNNavigationChildController::pushChildViewControllerDefaultTransition(
    const Controller& controller) {
    if (push(controller)) {
        fadeIn(controller, kDefaultTransitionDuration);
    }
}

void TSNNavigationChildController::pushChildViewControllerOffsetAnimation(
    const Controller& controller) {
    if (!push(controller)) {
        return;
    }
    const auto view = controller->view();
    // The pushed view takes the host's size with a zero y before fading in over
    // kOffsetAnimationDuration.
    gfx::Rect frame = m_rootController->view()->bounds();
    frame.origin.y = 0;
    view->setFrame(frame);
    fadeIn(controller, kOffsetAnimationDuration);
}

std::shared_ptr<kit::View> TSNNavigationChildController::zoomOverlay(const gfx::Image& image,
                                                                     const gfx::Rect& frame) {
    // Added last to the host's view, so it lies over the root and every level embedded there; the
    // caller removes it when its animation ends.
    auto overlay = kit::ImageView::make(image);
    overlay->setContentMode(kit::ContentMode::ScaleAspectFill);
    overlay->setClipsToBounds(true);
    overlay->setBackgroundColor(tsn_defaultBackgroundColor());
    overlay->setFrame(frame);
    m_rootController->view()->addSubview(overlay);
    return overlay;
}

// The image flies from beginRect to bouncedRect (0.25 s, easing out, while the pushed screen fades
// in), to endRect inset by 2.5 points a side (0.125 s), settles on endRect (0.0625 s, easing in),
// then fades over 0.13 s and is removed: about 0.57 s in all. The closures hold the overlay and
// the pushed view strongly until the chain ends.
void TSNNavigationChildController::pushChildViewController(const Controller& controller,
                                                           const gfx::Image& image,
                                                           const gfx::Rect& beginRect,
                                                           const gfx::Rect& bouncedRect,
                                                           const gfx::Rect& endRect) {
    if (!push(controller)) {
        return;
    }
    const auto pushed = controller->view();
    pushed->setAlpha(0);
    const auto overlay = zoomOverlay(image, beginRect);
    kit::AnimationOptions easeOut;
    easeOut.curve = kit::AnimationCurve::EaseOut;
    kit::ViewAnimation::animate(
        0.25, 0, easeOut,
        [=] {
            overlay->setFrame(bouncedRect);
            pushed->setAlpha(1);
        },
        [=](bool) {
            kit::ViewAnimation::animate(
                0.125, [=] { overlay->setFrame(endRect.insetBy(2.5, 2.5)); },
                [=](bool) {
                    kit::AnimationOptions easeIn;
                    easeIn.curve = kit::AnimationCurve::EaseIn;
                    kit::ViewAnimation::animate(
                        0.0625, 0, easeIn, [=] { overlay->setFrame(endRect); },
                        [=](bool) {
                            kit::AnimationOptions fade;
                            fade.curve = kit::AnimationCurve::Linear;
                            fade.beginFromCurrentState = true;
                            kit::ViewAnimation::animate(
                                0.13, 0, fade, [=] { overlay->setAlpha(0); },
                                [=](bool) { overlay->removeFromSuperview(); });
                        });
                });
        });
}

// Moves the image overlay to endRect while the top screen fades out over 0.25 s, then pops that
// screen, with anything pushed on it meanwhile, if it is still pushed; nothing happens when no
// screen is pushed.
void TSNNavigationChildController::popChildViewControllerImage(const gfx::Image& image,
                                                               const gfx::Rect& beginRect,
                                                               const gfx::Rect& endRect) {
    const auto top = currentPushController();
    if (!top) {
        return;
    }
    const auto overlay = zoomOverlay(image, beginRect);
    const auto view = top->view();
    std::weak_ptr<TSNNavigationChildController> weakSelf = self();
    kit::ViewAnimation::animate(
        0.25, 0, fromCurrentState(),
        [=] {
            overlay->setFrame(endRect);
            view->setAlpha(0);
        },
        [weakSelf, overlay, top](bool) {
            overlay->removeFromSuperview();
            if (const auto container = weakSelf.lock()) {
                container->popCaptured(top);
            }
        });
}

// Pops the topmost pushed level at once and returns the level left on top, the root when the first
// level goes; nullptr when nothing is pushed.
TSNNavigationChildController::Controller TSNNavigationChildController::popChildViewController() {
    TSN_ASSERT_MAIN_THREAD();
    const auto keep = self();
    for (auto [slot, below] : {std::pair{&m_third, &m_second}, std::pair{&m_second, &m_first},
                               std::pair{&m_first, &m_root}}) {
        if (const auto controller = slot->lock()) {
            removeChild(controller);
            slot->reset();
            return below->lock();
        }
    }
    return nullptr;
}

void TSNNavigationChildController::popCaptured(const Controller& top) {
    // Pops `top` and anything pushed on it since; nothing when it is no longer pushed.
    Slot* slots[] = {&m_first, &m_second, &m_third};
    for (std::size_t i = 0; i < 3; ++i) {
        if (slots[i]->lock() != top) {
            continue;
        }
        // Counts down from the third slot to `top`'s. Example: with `top` in the second slot, j
        // runs 2 then 1, removing the third level and then the second, while the root and first
        // stay.
        for (std::size_t j = 3; j-- > i;) {
            if (const auto controller = slots[j]->lock()) {
                removeChild(controller);
            }
            slots[j]->reset();
        }
        return;
    }
}

// Returns at once the level that will be on top after the pop, while the top screen fades out with
// offset or default timing; the pop itself happens when the fade ends, through popCaptured, so a
// level popped or pushed meanwhile is taken into account.
TSNNavigationChildController::Controller
TSNNavigationChildController::popAnimated(bool offset, Completion completion) {
    TSN_ASSERT_MAIN_THREAD();
    const auto top = currentPushController();
    if (!top) {
        // Nothing to pop; whoever waits for the completion still hears it.
        if (completion) {
            // Posted, not called, so the completion runs only after this call has returned.
            base::DispatchQueue::main().async(std::move(completion));
        }
        return nullptr;
    }
    const auto result = isPopChildViewController();
    std::weak_ptr<TSNNavigationChildController> weakSelf = self();
    // The completion runs even when the container has gone away by then.
    auto done = [weakSelf, top, completion = std::move(completion)] {
        if (const auto container = weakSelf.lock()) {
            container->popCaptured(top);
        }
        if (completion) {
            completion();
        }
    };
    if (offset) {
        animateionOffsetController(top, std::move(done));
    } else {
        const auto view = top->view();
        kit::ViewAnimation::animate(
            kDefaultTransitionDuration, 0, fromCurrentState(), [view] { view->setAlpha(0); },
            [done = std::move(done)](bool) { done(); });
    }
    return result;
}

TSNNavigationChildController::Controller
TSNNavigationChildController::popChildViewControllerDefaultTransitionWithCompletion(
    Completion completion) {
    return popAnimated(false, std::move(completion));
}

TSNNavigationChildController::Controller
TSNNavigationChildController::popChildViewControllerDefaultTransition() {
    return popAnimated(false, nullptr);
}

TSNNavigationChildController::Controller
TSNNavigationChildController::popChildViewControllerOffsetAnimation() {
    return popAnimated(true, nullptr);
}

// Fades the controller's view out over kOffsetAnimationDuration, animating any pending layout in
// the same block. A null controller returns at once without running the completion.
void TSNNavigationChildController::animateionOffsetController(const Controller& controller,
                                                              Completion completion) {
    TSN_ASSERT_MAIN_THREAD();
    if (!controller) {
        return;
    }
    const auto view = controller->view();
    kit::AnimationOptions options;
    options.layoutSubviews = true;
    kit::ViewAnimation::animate(
        kOffsetAnimationDuration, 0, options,
        [view] {
            view->layoutIfNeeded();
            view->setAlpha(0);
        },
        [completion = std::move(completion)](bool) {
            if (completion) {
                completion();
            }
        });
}

// Swaps a level for a new controller in the same slot, embedded in the parent the old one had: the
// level below it, or the host for the root. A controller in no slot, or a slot whose parent has
// expired, leaves everything as it was.
void TSNNavigationChildController::replaceChildViewController(const Controller& oldController,
                                                              const Controller& newController) {
    TSN_ASSERT_MAIN_THREAD();
    if (!oldController || !newController) {
        return;
    }
    const auto keep = self();
    Slot* slot = nullptr;
    Controller parent;
    if (m_third.lock() == oldController) {
        slot = &m_third;
        parent = m_second.lock();
    } else if (m_second.lock() == oldController) {
        slot = &m_second;
        parent = m_first.lock();
    } else if (m_first.lock() == oldController) {
        slot = &m_first;
        parent = m_root.lock();
    } else if (m_root.lock() == oldController) {
        slot = &m_root;
        parent = m_rootController;
    }
    if (!slot || !parent) {
        return;
    }
    removeChild(oldController);
    *slot = newController;
    embed(parent, newController);
}

// --- Questions -------------------------------------------------------------------------------

TSNNavigationChildController::Controller
TSNNavigationChildController::currentPushController() const {
    // The topmost pushed level; nullptr when only the root is shown.
    if (auto third = m_third.lock()) {
        return third;
    }
    if (auto second = m_second.lock()) {
        return second;
    }
    return m_first.lock();
}

// The level just below the top, which a pop would leave showing; nullptr when nothing is pushed.
TSNNavigationChildController::Controller
TSNNavigationChildController::isPopChildViewController() const {
    if (m_third.lock()) {
        return m_second.lock();
    }
    if (m_second.lock()) {
        return m_first.lock();
    }
    if (m_first.lock()) {
        return m_root.lock();
    }
    return nullptr;
}

TSNNavigationChildController::Controller
TSNNavigationChildController::isChildRootViewController() const {
    // The root, but only while something is pushed over it.
    return currentPushController() ? m_root.lock() : nullptr;
}

TSNNavigationChildController::Controller
TSNNavigationChildController::visibleChildViewController() const {
    // Falls back to the root and then to the host.
    if (auto pushed = currentPushController()) {
        return pushed;
    }
    if (auto root = m_root.lock()) {
        return root;
    }
    return m_rootController;
}

TSNNavigationChildController::Controller
TSNNavigationChildController::getControllerFromView(const std::shared_ptr<kit::View>& view) const {
    // Searches top down with viewIfLoaded, so the search loads no view; a null or unknown view
    // gets the host.
    for (const Slot* slot : {&m_third, &m_second, &m_first, &m_root}) {
        if (const auto controller = slot->lock();
            controller && view && controller->viewIfLoaded() == view) {
            return controller;
        }
    }
    return m_rootController;
}

void TSNNavigationChildController::willTransitionToSize(
    gfx::Size size, const std::shared_ptr<kit::TransitionCoordinator>& coordinator) {
    kit::ViewController::willTransitionToSize(size, coordinator);
    // Passes the size change on to each living level, pushed levels first and the root last.
    for (const Slot* slot : {&m_first, &m_second, &m_third, &m_root}) {
        if (const auto controller = slot->lock()) {
            controller->viewWillTransitionToSize(size, coordinator);
        }
    }
}
