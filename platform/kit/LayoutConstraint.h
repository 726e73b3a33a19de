#pragma once

// A layout constraint between view attributes (the stand-in for NSLayoutConstraint):
//   first.attribute  relation  second.attribute * multiplier + constant   @priority
// or, without a second item, `first.attribute relation constant` (sizes). Made by the anchors
// (LayoutAnchor.h), the visual format (VisualFormat.h) or the maker (ConstraintMaker.h), and
// inactive until activated: activation installs the constraint on the nearest common ancestor
// of its items and hands it to the ConstraintLayoutEngine. The constant can change at any time
// (the engine re-solves incrementally on the next layout pass); the priority too, as long as it
// stays on the same side of required. Main thread only.

#include "platform/kit/Constraint.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class View;

enum class LayoutAttribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY,
};

const char* layoutAttributeName(LayoutAttribute attribute);
bool isHorizontalAttribute(LayoutAttribute attribute);
bool isSizeAttribute(LayoutAttribute attribute);

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    /// `second` may be null (then `secondAttribute` is NotAnAttribute and the multiplier is
    /// unused).
    static std::shared_ptr<LayoutConstraint>
    make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute, Relation relation,
         const std::shared_ptr<View>& second, LayoutAttribute secondAttribute,
         double multiplier = 1.0, double constant = 0.0, double priority = Strength::kRequired);

    LayoutConstraint(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                     Relation relation, const std::shared_ptr<View>& second,
                     LayoutAttribute secondAttribute, double multiplier, double constant,
                     double priority);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    std::shared_ptr<View> firstItem() const { return m_first.lock(); }
    LayoutAttribute firstAttribute() const { return m_firstAttribute; }
    Relation relation() const { return m_relation; }
    std::shared_ptr<View> secondItem() const { return m_second.lock(); }
    LayoutAttribute secondAttribute() const { return m_secondAttribute; }
    double multiplier() const { return m_multiplier; }

    double constant() const { return m_constant; }
    /// Takes effect on the next layout pass; a non-finite value is ignored with a log line.
    void setConstant(double constant);

    double priority() const { return m_priority; }
    /// A priority outside (0, 1000], or one that moves an active constraint between required and
    /// optional, is refused with a log line.
    void setPriority(double priority);

    bool isActive() const { return m_active; }
    /// Activation fails with a log line when the items share no ancestor (for example views in
    /// different windows); isActive() then stays false.
    void setActive(bool active);

    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

    /// The view it is installed on while active.
    std::shared_ptr<View> container() const { return m_container.lock(); }

    /// True while the engine keeps it below required because it conflicted with other required
    /// constraints.
    bool isBroken() const { return m_broken; }

    /// E.g. `[id] View(0x..).leading == View(0x..).leading + 8 @1000`.
    std::string describe() const;

    /// Activates (or deactivates) each constraint in turn.
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

private:
    friend class ConstraintLayoutEngine;

    std::weak_ptr<View> m_first;
    LayoutAttribute m_firstAttribute;
    Relation m_relation;
    std::weak_ptr<View> m_second;
    LayoutAttribute m_secondAttribute;
    double m_multiplier;
    double m_constant;
    double m_priority;
    std::string m_identifier;

    // Engine state.
    bool m_active = false;
    bool m_broken = false;
    std::weak_ptr<View> m_container;
    std::optional<Constraint> m_solverConstraint;
};

/// A short readable name for a view: its type, address and frame.
std::string describeView(const View& view);

} // namespace kit
