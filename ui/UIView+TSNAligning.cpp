/*
 * Builds constraint layouts from lists of views: a column stacked inside a new container, a row
 * spread across an existing view, and one view pinned to every edge of another. Each function
 * first adds the views as subviews and collects the constraints in a list. It then activates the
 * whole list in one call, so the anchors it relates all belong to views of the same parent.
 */
#include "ui/UIView+TSNAligning.h"

#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"

namespace {

// Priority of the first view's constant height; the other views copy that height through equality
// constraints that are given no priority here.
constexpr double kDefaultHighPriority = 750;

} // namespace

std::shared_ptr<kit::View>
tsn_viewWithVerticalAlignedViews(const std::vector<std::shared_ptr<kit::View>>& views,
                                 double viewHeight) {
    if (views.empty()) {
        return nullptr;
    }
    auto container = kit::View::make();
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<std::shared_ptr<kit::LayoutConstraint>> constraints;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const auto& view = views[i];
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(view);
        // Equal width plus a shared right edge also fixes each view's left edge to the
        // container's.
        constraints.push_back(view->widthAnchor().constraintEqualTo(container->widthAnchor()));
        constraints.push_back(view->rightAnchor().constraintEqualTo(container->rightAnchor()));
        if (i == 0) {
            constraints.push_back(view->topAnchor().constraintEqualTo(container->topAnchor()));
            // Only the first view gets the constant height; each later view equals the first
            // view's height, so all views share one height.
            auto height = view->heightAnchor().constraintEqualToConstant(viewHeight);
            height->setPriority(kDefaultHighPriority);
            constraints.push_back(height);
        } else {
            // Each later view starts at the bottom of the view before it, which keeps the list
            // order from top to bottom.
            constraints.push_back(
                view->topAnchor().constraintEqualTo(views[i - 1]->bottomAnchor()));
            constraints.push_back(
                view->heightAnchor().constraintEqualTo(views.front()->heightAnchor()));
        }
    }
    // The container's top and bottom follow the first and last views. Its height is therefore the
    // sum of the views' heights: three views of 40 make it 120.
    constraints.push_back(container->topAnchor().constraintEqualTo(views.front()->topAnchor()));
    constraints.push_back(
        container->bottomAnchor().constraintEqualTo(views.back()->bottomAnchor()));
    // Nothing takes effect until this call activates the whole list together.
    kit::LayoutConstraint::activate(constraints);
    return container;
}

void tsn_fillHorizontallyWithViews(kit::View& view,
                                   const std::vector<std::shared_ptr<kit::View>>& views) {
    if (views.empty()) {
        return;
    }
    std::vector<std::shared_ptr<kit::LayoutConstraint>> constraints;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const auto& item = views[i];
        item->setTranslatesAutoresizingMaskIntoConstraints(false);
        view.addSubview(item);
        // Every item matches the view's height and vertical centre, so each one spans the full
        // height.
        constraints.push_back(item->heightAnchor().constraintEqualTo(view.heightAnchor()));
        constraints.push_back(item->centerYAnchor().constraintEqualTo(view.centerYAnchor()));
        if (i == 0) {
            constraints.push_back(item->leftAnchor().constraintEqualTo(view.leftAnchor()));
        } else {
            // Later items equal the first item's width and start at the previous item's right
            // edge. So three items in a 300-point view get 100 points each.
            constraints.push_back(
                item->widthAnchor().constraintEqualTo(views.front()->widthAnchor()));
            constraints.push_back(
                item->leftAnchor().constraintEqualTo(views[i - 1]->rightAnchor()));
        }
        // Only the last item is pinned to the right edge. A single item is pinned both left and
        // right, so it fills the width.
        if (i + 1 == views.size()) {
            constraints.push_back(item->rightAnchor().constraintEqualTo(view.rightAnchor()));
        }
    }
    kit::LayoutConstraint::activate(constraints);
    // Lays the view out at once, so the items have their frames when the call returns.
    view.layoutIfNeeded();
}

void tsn_addFillingView(kit::View& container, kit::View& view) {
    container.addSubview(view.sharedView());
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({view.leftAnchor().constraintEqualTo(container.leftAnchor()),
                                     view.rightAnchor().constraintEqualTo(container.rightAnchor()),
                                     view.topAnchor().constraintEqualTo(container.topAnchor()),
                                     view.bottomAnchor().constraintEqualTo(container.bottomAnchor())});
}
