/*
 * Turns the descriptions recorded in a ConstraintMaker block into LayoutConstraints and activates
 * them. Each ConstraintDescription collects attributes, one target, an offset, insets, a
 * multiplier, a priority and an identifier. install expands each description into one constraint
 * per attribute, taking the second item and attribute from the kind of target. The view's `made`
 * list in its ViewLayoutState ties the modes together: Remake deactivates that list first, Update
 * reuses a matching entry by changing only its constant, and each newly activated constraint is
 * appended to it.
 */
#include "platform/kit/ConstraintMaker.h"

#include "platform/base/Log.h"
#include "platform/kit/ConstraintLayoutEngine.h"
#include "platform/kit/View.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr const char* kConstraintMakerLog = "kit.layout";

// Right, trailing and bottom insets are negated so that positive insets pull edges inward; for
// example, insets {10, 20, 10, 20} give right a constant of -20. Size and center attributes get 0.
double insetFor(LayoutAttribute attribute, const gfx::EdgeInsets& insets) {
    switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
        return insets.left;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
        return -insets.right;
    case LayoutAttribute::Top:
        return insets.top;
    case LayoutAttribute::Bottom:
        return -insets.bottom;
    default:
        return 0;
    }
}

// Constant and identifier are not compared, so Update can find an old constraint whose constant
// differs and reuse it.
bool similar(const LayoutConstraint& a, const LayoutConstraint& b) {
    return a.firstAttribute() == b.firstAttribute() && a.relation() == b.relation() &&
           a.secondItem() == b.secondItem() && a.secondAttribute() == b.secondAttribute() &&
           a.multiplier() == b.multiplier() && a.priority() == b.priority();
}

} // namespace

ConstraintDescription& ConstraintDescription::add(LayoutAttribute attribute) {
    m_attributes.push_back(attribute);
    return *this;
}

ConstraintDescription& ConstraintDescription::relate(Relation relation, Target target) {
    // Only one target is kept per description: a second equalTo or similar call replaces the
    // first, with a warning.
    if (m_target != Target::None) {
        base::Log::warning(kConstraintMakerLog, "a constraint description got a second target; "
                                         "the last one counts");
    }
    m_relation = relation;
    m_target = target;
    return *this;
}

ConstraintDescription& ConstraintDescription::relateTo(Relation relation,
                                                       const std::shared_ptr<View>& view) {
    // The view is held weakly and locked only in install; if it is gone by then, the constraint is
    // skipped there.
    m_view = view;
    return relate(relation, Target::View);
}

ConstraintDescription& ConstraintDescription::relateTo(Relation relation,
                                                       const LayoutAnchor& anchor) {
    m_view = anchor.view();
    m_anchorAttribute = anchor.attribute();
    return relate(relation, Target::Anchor);
}

ConstraintDescription& ConstraintDescription::relateTo(Relation relation, double value) {
    m_number = value;
    return relate(relation, Target::Number);
}

ConstraintDescription& ConstraintDescription::relateTo(Relation relation, gfx::Size size) {
    m_size = size;
    return relate(relation, Target::Size);
}

ConstraintDescription& ConstraintDescription::offset(double value) {
    m_offset = value;
    return *this;
}

ConstraintDescription& ConstraintDescription::insets(gfx::EdgeInsets insets) {
    m_insets = insets;
    return *this;
}

ConstraintDescription& ConstraintDescription::multipliedBy(double factor) {
    m_multiplier = factor;
    return *this;
}

ConstraintDescription& ConstraintDescription::dividedBy(double divisor) {
    // A zero or non-finite divisor leaves the earlier multiplier in place; dividedBy(4) sets 0.25.
    if (divisor == 0 || !std::isfinite(divisor)) {
        base::Log::warning(kConstraintMakerLog, "ignored a division by zero in a constraint");
        return *this;
    }
    m_multiplier = 1.0 / divisor;
    return *this;
}

ConstraintDescription& ConstraintDescription::priority(double priority) {
    // An invalid priority is logged and the previous one, required by default, stays.
    if (!Strength::isValid(priority)) {
        base::Log::warning(kConstraintMakerLog, "ignored an invalid priority in a constraint");
        return *this;
    }
    m_priority = priority;
    return *this;
}

ConstraintDescription& ConstraintDescription::identifier(std::string name) {
    m_identifier = std::move(name);
    return *this;
}

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::install(Mode mode) {
    const auto self = m_view.sharedView();
    // Translation is turned off first, so the view's frame comes from the solution and not from
    // pinned equalities.
    self->setTranslatesAutoresizingMaskIntoConstraints(false);
    ViewLayoutState& state = layoutStateOf(*self);
    if (mode == Mode::Remake) {
        // The old list is copied and cleared before deactivation, so afterwards `made` holds only
        // what this call installs.
        const auto previous = state.made;
        state.made.clear();
        LayoutConstraint::deactivate(previous);
    }
    std::vector<std::shared_ptr<LayoutConstraint>> made;
    for (const auto& d : m_descriptions) {
        if (d.m_target == ConstraintDescription::Target::None) {
            base::Log::warning(kConstraintMakerLog, "a constraint description without a target of " +
                                                 describeView(*self) + " was skipped");
            continue;
        }
        for (const LayoutAttribute attribute : d.m_attributes) {
            std::shared_ptr<View> second;
            LayoutAttribute secondAttribute = LayoutAttribute::NotAnAttribute;
            // Offset and inset add to every kind of target; for example, offset(8) with insets
            // left 10 gives 18 for left.
            double constant = d.m_offset + insetFor(attribute, d.m_insets);
            switch (d.m_target) {
            case ConstraintDescription::Target::View:
                second = d.m_view.lock();
                secondAttribute = attribute;
                break;
            case ConstraintDescription::Target::Anchor:
                second = d.m_view.lock();
                secondAttribute = d.m_anchorAttribute;
                break;
            // A number on a size attribute is a plain constant (width == 100). On a position
            // attribute it becomes an offset from the same attribute of the superview:
            // left().equalTo(8) gives left == superview.left + 8.
            case ConstraintDescription::Target::Number:
                constant += d.m_number;
                if (!isSizeAttribute(attribute)) {
                    second = self->superview();
                    secondAttribute = attribute;
                }
                break;
            // Width and height take their own component of the size; any other attribute is
            // related to the superview's same attribute, with only offset and insets as constant.
            case ConstraintDescription::Target::Size:
                if (attribute == LayoutAttribute::Width) {
                    constant += d.m_size.width;
                } else if (attribute == LayoutAttribute::Height) {
                    constant += d.m_size.height;
                } else {
                    second = self->superview();
                    secondAttribute = attribute;
                }
                break;
            case ConstraintDescription::Target::None:
                break;
            }
            // A target that needs a second view but has none is skipped: an expired view, or a
            // number or size target with no superview.
            if (secondAttribute != LayoutAttribute::NotAnAttribute && !second) {
                base::Log::warning(kConstraintMakerLog, "a constraint of " + describeView(*self) +
                                                     " has no target view; skipped");
                continue;
            }
            auto c = LayoutConstraint::make(self, attribute, d.m_relation, second, secondAttribute,
                                            d.m_multiplier, constant, d.m_priority);
            c->setIdentifier(d.m_identifier);
            // In Update mode, a matching remembered constraint only gets its new constant and is
            // returned as is, without a new activation or a second entry in `made`.
            if (mode == Mode::Update) {
                const auto it = std::find_if(state.made.begin(), state.made.end(),
                                             [&](const auto& old) { return similar(*old, *c); });
                if (it != state.made.end()) {
                    (*it)->setConstant(constant);
                    made.push_back(*it);
                    continue;
                }
            }
            // The engine may refuse activation, for example across view trees, so only constraints
            // that are really active are remembered and returned.
            c->setActive(true);
            if (c->isActive()) {
                state.made.push_back(c);
                made.push_back(c);
            }
        }
    }
    return made;
}

// Each of the three entry points runs the block on a fresh maker, so descriptions never carry over
// between calls.
std::vector<std::shared_ptr<LayoutConstraint>> makeConstraints(View& view,
                                                               const ConstraintMakerBlock& block) {
    ConstraintMaker maker(view);
    block(maker);
    return maker.install(ConstraintMaker::Mode::Make);
}

std::vector<std::shared_ptr<LayoutConstraint>>
updateConstraints(View& view, const ConstraintMakerBlock& block) {
    ConstraintMaker maker(view);
    block(maker);
    return maker.install(ConstraintMaker::Mode::Update);
}

// Remake clears the view's earlier maker constraints even when the block describes none.
std::vector<std::shared_ptr<LayoutConstraint>>
remakeConstraints(View& view, const ConstraintMakerBlock& block) {
    ConstraintMaker maker(view);
    block(maker);
    return maker.install(ConstraintMaker::Mode::Remake);
}

} // namespace kit
