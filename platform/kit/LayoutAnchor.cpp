/*
 * Builds constraints from anchors and gives View its anchor accessors and its list of installed
 * constraints. Anchors create constraints through LayoutConstraint::make, and adding or removing a
 * constraint on a view hands it to the shared ConstraintLayoutEngine to activate or deactivate.
 */
#include "platform/kit/LayoutAnchor.h"

#include "platform/kit/ConstraintLayoutEngine.h"

#include <algorithm>

namespace kit {

std::shared_ptr<LayoutConstraint> LayoutAnchor::makeWith(Relation relation,
                                                         const LayoutAnchor& other,
                                                         double multiplier, double constant) const {
    // view() locks each weak reference at this moment, so an anchor whose view is gone passes a
    // null view for its side.
    return LayoutConstraint::make(view(), m_attribute, relation, other.view(), other.attribute(),
                                  multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintEqualToConstant(double c) const {
    // A constant constraint has no second item: a null view, NotAnAttribute and multiplier 1, so c
    // alone is the target, for example 44 for a fixed height.
    return LayoutConstraint::make(view(), attribute(), Relation::Equal, nullptr,
                                  LayoutAttribute::NotAnAttribute, 1, c);
}

std::shared_ptr<LayoutConstraint>
LayoutDimension::constraintGreaterThanOrEqualToConstant(double c) const {
    return LayoutConstraint::make(view(), attribute(), Relation::GreaterOrEqual, nullptr,
                                  LayoutAttribute::NotAnAttribute, 1, c);
}

std::shared_ptr<LayoutConstraint>
LayoutDimension::constraintLessThanOrEqualToConstant(double c) const {
    return LayoutConstraint::make(view(), attribute(), Relation::LessOrEqual, nullptr,
                                  LayoutAttribute::NotAnAttribute, 1, c);
}

// --- View's anchors and installed constraints ---------------------------------------------

LayoutXAxisAnchor View::leadingAnchor() {
    // Each accessor makes a new anchor that refers to this view through sharedView(); anchors are
    // not cached.
    return {sharedView(), LayoutAttribute::Leading};
}
LayoutXAxisAnchor View::trailingAnchor() {
    return {sharedView(), LayoutAttribute::Trailing};
}
LayoutXAxisAnchor View::leftAnchor() {
    return {sharedView(), LayoutAttribute::Left};
}
LayoutXAxisAnchor View::rightAnchor() {
    return {sharedView(), LayoutAttribute::Right};
}
LayoutXAxisAnchor View::centerXAnchor() {
    return {sharedView(), LayoutAttribute::CenterX};
}
LayoutYAxisAnchor View::topAnchor() {
    return {sharedView(), LayoutAttribute::Top};
}
LayoutYAxisAnchor View::bottomAnchor() {
    return {sharedView(), LayoutAttribute::Bottom};
}
LayoutYAxisAnchor View::centerYAnchor() {
    return {sharedView(), LayoutAttribute::CenterY};
}
LayoutDimension View::widthAnchor() {
    return {sharedView(), LayoutAttribute::Width};
}
LayoutDimension View::heightAnchor() {
    return {sharedView(), LayoutAttribute::Height};
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    if (constraint && !constraint->isActive()) {
        // Null and already-active constraints are skipped, so adding one twice does nothing. This
        // view is passed to activate, and the result of activate is dropped.
        static_cast<void>(ConstraintLayoutEngine::shared().activate(constraint, sharedView()));
    }
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (const auto& constraint : list) {
        addConstraint(constraint);
    }
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    // Removes a constraint only when its container is this view; a constraint installed on another
    // view, or an inactive one, is left as it is.
    if (constraint && constraint->isActive() && constraint->container().get() == this) {
        ConstraintLayoutEngine::shared().deactivate(constraint);
    }
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (const auto& constraint : list) {
        removeConstraint(constraint);
    }
}

std::vector<std::shared_ptr<LayoutConstraint>> View::constraints() const {
    const auto& state = layoutState();
    // Returns a copy of the installed list, or an empty list when the view has no layout state.
    return state ? state->installed : std::vector<std::shared_ptr<LayoutConstraint>>{};
}

} // namespace kit
