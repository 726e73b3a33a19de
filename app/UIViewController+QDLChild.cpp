/*
 * Adds a child controller's view into its parent, and takes it out again. Both functions follow
 * the container calls in a fixed order: register the child, move the view, then notify the child.
 */
#include "app/UIViewController+QDLChild.h"

void qdl_addChildController(kit::ViewController& self,
                            const std::shared_ptr<kit::ViewController>& child,
                            const std::shared_ptr<kit::View>& view) {
    if (!child) {
        return;
    }
    self.addChildViewController(child);
    // Here nullptr for `view` means the parent's own view.
    const std::shared_ptr<kit::View> host = view ? view : self.view();
    host->addSubview(child->view());
    // This call comes last, after the child's view is already in the hierarchy.
    child->didMoveToParentViewController(&self);
}

void qdl_removeChildController(kit::ViewController& self,
                               const std::shared_ptr<kit::ViewController>& child) {
    static_cast<void>(self);
    if (!child) {
        return;
    }
    // Holds its own reference, so the child stays alive through the three calls even if `child`
    // refers to a pointer that the removal releases.
    const std::shared_ptr<kit::ViewController> keep = child;
    child->willMoveToParentViewController(nullptr);
    // viewIfLoaded avoids loading a view only in order to remove it.
    if (const auto view = child->viewIfLoaded()) {
        view->removeFromSuperview();
    }
    child->removeFromParentViewController();
}
