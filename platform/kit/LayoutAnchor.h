/*
 * Declares the anchor types, each pairing one view with one attribute, whose relation methods
 * produce LayoutConstraints. LayoutAnchor stores the pair and builds every constraint through
 * makeWith. The LayoutAxisAnchor template adds the three relations with multiplier 1, typed on the
 * concrete anchor class. LayoutDimension adds forms that take a multiplier and forms that take
 * only a constant.
 */
#pragma once

// Anchors: one attribute of one view, the factory of LayoutConstraints. Axis anchors only make
// constraints with anchors of the same axis; dimensions also make constant and multiplier
// constraints:
//   a->leadingAnchor().constraintEqualTo(b->leadingAnchor(), 8)->setActive(true);
//   a->widthAnchor().constraintEqualTo(b->widthAnchor(), 0.5, 10);
//   a->heightAnchor().constraintEqualToConstant(44);
// The constraints are returned inactive.

#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <memory>

namespace kit {

class LayoutAnchor {
public:
    LayoutAnchor(const std::shared_ptr<View>& view, LayoutAttribute attribute)
        : m_view(view), m_attribute(attribute) {}

    std::shared_ptr<View> view() const { return m_view.lock(); }
    LayoutAttribute attribute() const { return m_attribute; }

protected:
    // Every relation method goes through here, and the other anchor's view and attribute become
    // the constraint's second item.
    std::shared_ptr<LayoutConstraint> makeWith(Relation relation, const LayoutAnchor& other,
                                               double multiplier, double constant) const;

private:
    // Weak, so an anchor never keeps its view alive; view() returns null once the view is
    // destroyed.
    std::weak_ptr<View> m_view;
    LayoutAttribute m_attribute;
};

/// Shared by the x and y axis anchors: relations to another anchor of the same kind.
template <class Self> class LayoutAxisAnchor : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;

    // Taking Self rather than LayoutAnchor makes pairing an x anchor with a y anchor a compile
    // error, because LayoutXAxisAnchor and LayoutYAxisAnchor are different Self types.
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const Self& other,
                                                        double constant = 0) const {
        return makeWith(Relation::Equal, other, 1, constant);
    }
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const Self& other,
                                                                     double constant = 0) const {
        return makeWith(Relation::GreaterOrEqual, other, 1, constant);
    }
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const Self& other,
                                                                  double constant = 0) const {
        return makeWith(Relation::LessOrEqual, other, 1, constant);
    }
};

class LayoutXAxisAnchor : public LayoutAxisAnchor<LayoutXAxisAnchor> {
public:
    using LayoutAxisAnchor::LayoutAxisAnchor;
};

class LayoutYAxisAnchor : public LayoutAxisAnchor<LayoutYAxisAnchor> {
public:
    using LayoutAxisAnchor::LayoutAxisAnchor;
};

// The using declarations keep the base's constant-only overloads visible. Without them, the
// three-argument overloads below would hide those overloads and widthAnchor().constraintEqualTo(b,
// 8) would not compile.
class LayoutDimension : public LayoutAxisAnchor<LayoutDimension> {
public:
    using LayoutAxisAnchor::constraintEqualTo;
    using LayoutAxisAnchor::constraintGreaterThanOrEqualTo;
    using LayoutAxisAnchor::constraintLessThanOrEqualTo;
    using LayoutAxisAnchor::LayoutAxisAnchor;

    /// this == other * multiplier + constant (and the inequalities).
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutDimension& other,
                                                        double multiplier, double constant) const {
        // Example: other at 200 with multiplier 0.5 and constant 10 asks for 110.
        return makeWith(Relation::Equal, other, multiplier, constant);
    }
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutDimension& other,
                                                                     double multiplier,
                                                                     double constant) const {
        return makeWith(Relation::GreaterOrEqual, other, multiplier, constant);
    }
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutDimension& other,
                                                                  double multiplier,
                                                                  double constant) const {
        return makeWith(Relation::LessOrEqual, other, multiplier, constant);
    }

    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double c) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double c) const;
};

} // namespace kit
