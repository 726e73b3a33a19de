/*
 * Moves child view controllers in and out of a parent with the platform's containment calls.
 * Embedding adds the child, sets its frame, adds its view and then sends didMove; removal sends
 * willMove(null), removes the view and then detaches the controller. Three transitions build on
 * these: a cross-dissolve, a slide in from the right over a shrunk and dimmed old view, and the
 * reverse, where the old view slides off to the right to uncover the successor. Each gives the
 * newcomer the old child's frame, or the parent's bounds when there is no old child, and still
 * calls the completion when nothing comes in.
 */
#include "promotion/wall/UIViewController+KGChild.h"

#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>

namespace {

// The covered state: scaled to 0.8 and dimmed to 0.4.
constexpr double kKGCoveredScale = 0.8;
constexpr double kKGCoveredAlpha = 0.4;

// The larger screen side, so a slid view leaves the screen in either orientation; a 375 x 812
// screen gives 812.
double kgSlideDistance() {
    const auto size = kit::Screen::main().bounds().size;
    return std::max(size.width, size.height);
}

// Held by the cross-dissolve's completion, so the parent lives until the successor is embedded.
std::shared_ptr<kit::ViewController> kgParentHandle(kit::ViewController& parent) {
    return parent.sharedController();
}

} // namespace

void kgEmbedChildController(kit::ViewController& parent,
                            const std::shared_ptr<kit::ViewController>& child,
                            const gfx::Rect& frame) {
    // A null child is ignored.
    if (!child) {
        return;
    }
    parent.addChildViewController(child);
    child->view()->setFrame(frame);
    parent.view()->addSubview(child->view());
    child->didMoveToParentViewController(&parent);
}

void kgRemoveChildController(const std::shared_ptr<kit::ViewController>& child) {
    if (!child) {
        return;
    }
    child->willMoveToParentViewController(nullptr);
    // Only a loaded view is removed, so removal never forces the child's view to load.
    if (const auto view = child->viewIfLoaded()) {
        view->removeFromSuperview();
    }
    child->removeFromParentViewController();
}

void kgReplaceChildController(kit::ViewController& parent,
                              const std::shared_ptr<kit::ViewController>& old,
                              const std::shared_ptr<kit::ViewController>& replacement) {
    // A null replacement leaves only the removal of the old child.
    const auto frame = old ? old->view()->frame() : parent.view()->bounds();
    kgRemoveChildController(old);
    kgEmbedChildController(parent, replacement, frame);
}

void fadeOutChildController(kit::ViewController& parent,
                            const std::shared_ptr<kit::ViewController>& old,
                            const std::shared_ptr<kit::ViewController>& successor,
                            KGChildCompletion completion) {
    if (!successor) {
        // Nothing comes in: the old one stays.
        if (completion) {
            completion();
        }
        return;
    }
    // With no old child, the successor is embedded at full bounds at once, without animation.
    if (!old) {
        kgEmbedChildController(parent, successor, parent.view()->bounds());
        if (completion) {
            completion();
        }
        return;
    }
    const auto frame = old->view()->frame();
    successor->view()->setFrame(frame);
    const auto strongParent = kgParentHandle(parent);
    const std::weak_ptr<kit::ViewController> weakOld = old;
    // The old view dissolves into the successor's view. Only in the completion is the successor
    // embedded at the old frame and the old child, held weakly, removed; an old child already
    // freed is skipped.
    kit::ViewAnimation::transition(
        old->view(), successor->view(), kKGCrossDissolveDuration,
        kit::ViewTransition::CrossDissolve,
        [strongParent, weakOld, successor, frame, completion = std::move(completion)](bool) {
            kgEmbedChildController(*strongParent, successor, frame);
            kgRemoveChildController(weakOld.lock());
            if (completion) {
                completion();
            }
        });
}

void kgPutViewController(kit::ViewController& parent,
                         const std::shared_ptr<kit::ViewController>& replacement,
                         const std::shared_ptr<kit::ViewController>& old,
                         KGChildCompletion completion) {
    // With no replacement, the completion runs at once and the old child stays.
    if (!replacement) {
        if (completion) {
            completion();
        }
        return;
    }
    const auto frame = old ? old->view()->frame() : parent.view()->bounds();
    kgEmbedChildController(parent, replacement, frame);
    // The newcomer starts one slide distance to the right, for example 812 points, and animates to
    // identity while the old view shrinks to 0.8 and dims to 0.4.
    replacement->view()->setTransform(gfx::AffineTransform::makeTranslation(kgSlideDistance(), 0));
    kit::ViewAnimation::animate(
        kKGSlideDuration,
        [&] {
            if (old) {
                old->view()->setTransform(
                    gfx::AffineTransform::makeScale(kKGCoveredScale, kKGCoveredScale));
                old->view()->setAlpha(kKGCoveredAlpha);
            }
            replacement->view()->setTransform(gfx::AffineTransform());
        },
        [old, completion = std::move(completion)](bool) {
            // The old view gets its transform and alpha back before removal, so it leaves the
            // parent at full size and opacity.
            if (old) {
                old->view()->setTransform(gfx::AffineTransform());
                old->view()->setAlpha(1);
                kgRemoveChildController(old);
            }
            if (completion) {
                completion();
            }
        });
}

void kgTakeOffChildController(kit::ViewController& parent,
                              const std::shared_ptr<kit::ViewController>& old,
                              const std::shared_ptr<kit::ViewController>& successor,
                              KGChildCompletion completion) {
    // With no successor, nothing is uncovered: the completion runs and the old child stays.
    if (!successor) {
        if (completion) {
            completion();
        }
        return;
    }
    const auto frame = old ? old->view()->frame() : parent.view()->bounds();
    kgEmbedChildController(parent, successor, frame);
    if (old) {
        // Embedding puts the successor's view on top, so it is moved below the old view, which
        // then slides away over it.
        parent.view()->insertSubviewBelow(successor->view(), old->view());
    }
    // The successor starts in the covered state and grows back to full size and opacity while the
    // old view moves one slide distance right.
    successor->view()->setAlpha(kKGCoveredAlpha);
    successor->view()->setTransform(
        gfx::AffineTransform::makeScale(kKGCoveredScale, kKGCoveredScale));
    const auto distance = kgSlideDistance();
    kit::ViewAnimation::animate(
        kKGSlideDuration,
        [&] {
            successor->view()->setAlpha(1);
            successor->view()->setTransform(gfx::AffineTransform());
            if (old) {
                old->view()->setTransform(gfx::AffineTransform::makeTranslation(distance, 0));
            }
        },
        [old, completion = std::move(completion)](bool) {
            if (old) {
                old->view()->setTransform(gfx::AffineTransform());
                // The old transform is reset before removal, so the controller leaves without its
                // offset.
                kgRemoveChildController(old);
            }
            if (completion) {
                completion();
            }
        });
}
