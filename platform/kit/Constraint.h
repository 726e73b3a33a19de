#pragma once

// A linear relation between expressions with a priority, the unit the constraint solver works
// on: `width >= 100`, `(width == 300).withPriority(Strength::kHigh)`.

#include "platform/kit/LayoutExpression.h"

#include <memory>
#include <string>

namespace kit {

enum class Relation { Equal, LessOrEqual, GreaterOrEqual };

/// Constraint priorities on the phone's scale. 1000 is required: the solver satisfies it or
/// rejects it. Anything in (0, 1000) is a preference: the solver minimises the violation of
/// higher priorities first, and no number of lower-priority preferences outweighs a single
/// higher one. Preferences of the same priority trade off against each other by the size of
/// their violations.
struct Strength {
    static constexpr double kRequired = 1000.0;
    static constexpr double kHigh = 750.0;
    static constexpr double kMedium = 500.0;
    static constexpr double kLow = 250.0;
    static constexpr double kFittingSize = 50.0;

    /// Finite and in (0, 1000].
    static bool isValid(double priority);
    static bool isRequired(double priority) { return priority >= kRequired; }
};

/// `expression relation 0`, where the expression is the left side minus the right side with
/// the terms of each variable merged. A handle: copies are the same constraint (the solver
/// tells constraints apart by identity, not by content), and the constant a solver sets with
/// ConstraintSolver::setConstant or setPriority is seen through every copy.
class Constraint {
public:
    Constraint(const Expression& expression, Relation relation,
               double priority = Strength::kRequired);

    /// The left side minus the right side, reduced.
    const Expression& expression() const { return m_data->expression; }
    Relation relation() const { return m_data->relation; }
    double priority() const { return m_data->priority; }
    bool isRequired() const { return Strength::isRequired(m_data->priority); }

    /// The constant of the form `terms relation constant`: for `a - b == 8` it is 8. This is
    /// the number ConstraintSolver::setConstant changes.
    double constant() const { return -m_data->expression.constant(); }

    /// A new, distinct constraint with the same relation and another priority.
    Constraint withPriority(double priority) const;

    /// Whether both handles are the same constraint (== builds a constraint instead).
    bool sameAs(const Constraint& other) const { return m_data == other.m_data; }

    /// A key that identifies the constraint while a handle to it exists.
    const void* identity() const { return m_data.get(); }

    /// Readable form, e.g. "x + 2 * y >= 10 @750".
    std::string describe() const;

private:
    friend class ConstraintSolver;

    struct Data {
        Expression expression;
        Relation relation = Relation::Equal;
        double priority = Strength::kRequired;
    };

    void setConstant(double constant);
    void setPriority(double priority) { m_data->priority = priority; }

    std::shared_ptr<Data> m_data;
};

/// Required constraints between expressions; chain withPriority for a preference.
Constraint operator==(const Expression& lhs, const Expression& rhs);
Constraint operator<=(const Expression& lhs, const Expression& rhs);
Constraint operator>=(const Expression& lhs, const Expression& rhs);

} // namespace kit
