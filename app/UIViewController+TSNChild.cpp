/*
 * Embeds a child controller so that its view fills a host view edge to edge. One way does it by
 * visual-format constraints and the other by an edge-equality maker. The visual-format variant
 * delegates the containment calls to qdl_addChildController and then adds the constraints. It
 * hands the constraint lists to TSNLayoutViewController children so they can adjust them later.
 */
#include "app/UIViewController+TSNChild.h"

#include "app/TSNLayoutViewController.h"
#include "app/UIViewController+QDLChild.h"
#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/VisualFormat.h"

void tsn_autoLayoutAddChildController(kit::ViewController& self,
                                      const std::shared_ptr<kit::ViewController>& child,
                                      const std::shared_ptr<kit::View>& view) {
    if (!child) {
        return;
    }
    qdl_addChildController(self, child, view);
    // This is the same host qdl_addChildController used, so the constraints land on the view that
    // now holds the child's view.
    const std::shared_ptr<kit::View> host = view ? view : self.view();
    const auto& childView = child->view();
    // Autoresizing constraints are switched off so they do not conflict with the zero-margin pins
    // below.
    childView->setTranslatesAutoresizingMaskIntoConstraints(false);
    const kit::VisualFormat::Views views{{"contrView", childView}};
    auto horizontal = kit::VisualFormat::constraints("H:|-(0)-[contrView]-(0)-|", {}, views);
    auto vertical = kit::VisualFormat::constraints("V:|-(0)-[contrView]-(0)-|", {}, views);
    host->addConstraints(horizontal);
    host->addConstraints(vertical);
    // Only this subclass keeps the lists. For other children, the constraints live only on the
    // host.
    if (auto layout = std::dynamic_pointer_cast<TSNLayoutViewController>(child)) {
        layout->setHConstraintsArr(std::move(horizontal));
        layout->setVConstraintsArr(std::move(vertical));
    }
}

// Unlike tsn_autoLayoutAddChildController, this variant always uses the parent's own view and sets
// no TSNLayoutViewController constraint lists.
void tsn_addChildViewController(kit::ViewController& self,
                                const std::shared_ptr<kit::ViewController>& child) {
    if (!child) {
        return;
    }
    // addChildViewController tells the child it will move to the receiver.
    self.addChildViewController(child);
    const auto& host = self.view();
    host->addSubview(child->view());
    // The constraints are made only after addSubview, so the child's view and the host share one
    // tree when the edges are tied.
    kit::makeConstraints(*child->view(),
                         [&](kit::ConstraintMaker& make) { make.edges().equalTo(host); });
    child->didMoveToParentViewController(&self);
}
