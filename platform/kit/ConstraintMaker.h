#pragma once

// Constraints in one block, builder style:
//   kit::makeConstraints(*view, [&](kit::ConstraintMaker& make) {
//       make.left().equalTo(superview).offset(8);
//       make.width().equalTo(other).multipliedBy(0.5);
//       make.top().equalTo(header->bottomAnchor()).offset(4);
//       make.edges().equalTo(superview).insets({10, 20, 10, 20});
//       make.size().equalTo(gfx::Size{100, 40});
//       make.center().equalTo(superview);
//   });
// Each description names one or more attributes of the view (chain them: make.left().right())
// and a target: a view (the same attributes of it), an anchor, a number (a size, or an offset
// from the same attribute of the superview) or a size. offset adds to every constant; insets
// add inward (left and top plus, right and bottom minus).
//
// makeConstraints turns off the view's autoresizing-mask translation, activates the new
// constraints and remembers them as the view's maker constraints. updateConstraints changes
// the constant of a remembered constraint with the same attribute, relation, target, multiplier
// and priority, and installs the rest; remakeConstraints deactivates the remembered ones first.
// Each returns the constraints it installed or updated, in the order of the block.

#include "platform/gfx/Geometry.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class View;

class ConstraintDescription {
public:
    ConstraintDescription& left() { return add(LayoutAttribute::Left); }
    ConstraintDescription& right() { return add(LayoutAttribute::Right); }
    ConstraintDescription& top() { return add(LayoutAttribute::Top); }
    ConstraintDescription& bottom() { return add(LayoutAttribute::Bottom); }
    ConstraintDescription& leading() { return add(LayoutAttribute::Leading); }
    ConstraintDescription& trailing() { return add(LayoutAttribute::Trailing); }
    ConstraintDescription& width() { return add(LayoutAttribute::Width); }
    ConstraintDescription& height() { return add(LayoutAttribute::Height); }
    ConstraintDescription& centerX() { return add(LayoutAttribute::CenterX); }
    ConstraintDescription& centerY() { return add(LayoutAttribute::CenterY); }
    ConstraintDescription& edges() { return top().left().bottom().right(); }
    ConstraintDescription& size() { return width().height(); }
    ConstraintDescription& center() { return centerX().centerY(); }

    ConstraintDescription& equalTo(const std::shared_ptr<View>& view) {
        return relateTo(Relation::Equal, view);
    }
    ConstraintDescription& equalTo(const LayoutAnchor& anchor) {
        return relateTo(Relation::Equal, anchor);
    }
    ConstraintDescription& equalTo(double value) { return relateTo(Relation::Equal, value); }
    ConstraintDescription& equalTo(gfx::Size size) { return relateTo(Relation::Equal, size); }
    ConstraintDescription& greaterThanOrEqualTo(const std::shared_ptr<View>& view) {
        return relateTo(Relation::GreaterOrEqual, view);
    }
    ConstraintDescription& greaterThanOrEqualTo(const LayoutAnchor& anchor) {
        return relateTo(Relation::GreaterOrEqual, anchor);
    }
    ConstraintDescription& greaterThanOrEqualTo(double value) {
        return relateTo(Relation::GreaterOrEqual, value);
    }
    ConstraintDescription& greaterThanOrEqualTo(gfx::Size size) {
        return relateTo(Relation::GreaterOrEqual, size);
    }
    ConstraintDescription& lessThanOrEqualTo(const std::shared_ptr<View>& view) {
        return relateTo(Relation::LessOrEqual, view);
    }
    ConstraintDescription& lessThanOrEqualTo(const LayoutAnchor& anchor) {
        return relateTo(Relation::LessOrEqual, anchor);
    }
    ConstraintDescription& lessThanOrEqualTo(double value) {
        return relateTo(Relation::LessOrEqual, value);
    }
    ConstraintDescription& lessThanOrEqualTo(gfx::Size size) {
        return relateTo(Relation::LessOrEqual, size);
    }

    ConstraintDescription& offset(double value);
    ConstraintDescription& inset(double value) { return insets({value, value, value, value}); }
    ConstraintDescription& insets(gfx::EdgeInsets insets);
    ConstraintDescription& multipliedBy(double factor);
    ConstraintDescription& dividedBy(double divisor);
    ConstraintDescription& priority(double priority);
    ConstraintDescription& priorityLow() { return priority(Strength::kLow); }
    ConstraintDescription& priorityMedium() { return priority(Strength::kMedium); }
    ConstraintDescription& priorityHigh() { return priority(Strength::kHigh); }
    ConstraintDescription& identifier(std::string name);

private:
    friend class ConstraintMaker;
    enum class Target { None, View, Anchor, Number, Size };

    ConstraintDescription& add(LayoutAttribute attribute);
    ConstraintDescription& relate(Relation relation, Target target);
    ConstraintDescription& relateTo(Relation relation, const std::shared_ptr<View>& view);
    ConstraintDescription& relateTo(Relation relation, const LayoutAnchor& anchor);
    ConstraintDescription& relateTo(Relation relation, double value);
    ConstraintDescription& relateTo(Relation relation, gfx::Size size);

    std::vector<LayoutAttribute> m_attributes;
    Relation m_relation = Relation::Equal;
    Target m_target = Target::None;
    std::weak_ptr<View> m_view;
    LayoutAttribute m_anchorAttribute = LayoutAttribute::NotAnAttribute;
    double m_number = 0;
    gfx::Size m_size;
    double m_offset = 0;
    gfx::EdgeInsets m_insets;
    double m_multiplier = 1;
    double m_priority = Strength::kRequired;
    std::string m_identifier;
};

class ConstraintMaker {
public:
    enum class Mode { Make, Update, Remake };

    explicit ConstraintMaker(View& view) : m_view(view) {}

    ConstraintDescription& left() { return next().left(); }
    ConstraintDescription& right() { return next().right(); }
    ConstraintDescription& top() { return next().top(); }
    ConstraintDescription& bottom() { return next().bottom(); }
    ConstraintDescription& leading() { return next().leading(); }
    ConstraintDescription& trailing() { return next().trailing(); }
    ConstraintDescription& width() { return next().width(); }
    ConstraintDescription& height() { return next().height(); }
    ConstraintDescription& centerX() { return next().centerX(); }
    ConstraintDescription& centerY() { return next().centerY(); }
    ConstraintDescription& edges() { return next().edges(); }
    ConstraintDescription& size() { return next().size(); }
    ConstraintDescription& center() { return next().center(); }

    /// Builds, then activates or updates, as the mode says.
    std::vector<std::shared_ptr<LayoutConstraint>> install(Mode mode);

private:
    ConstraintDescription& next() { return m_descriptions.emplace_back(); }

    View& m_view;
    std::deque<ConstraintDescription> m_descriptions;
};

using ConstraintMakerBlock = std::function<void(ConstraintMaker&)>;

std::vector<std::shared_ptr<LayoutConstraint>> makeConstraints(View& view,
                                                               const ConstraintMakerBlock& block);
std::vector<std::shared_ptr<LayoutConstraint>> updateConstraints(View& view,
                                                                 const ConstraintMakerBlock& block);
std::vector<std::shared_ptr<LayoutConstraint>> remakeConstraints(View& view,
                                                                 const ConstraintMakerBlock& block);

} // namespace kit
