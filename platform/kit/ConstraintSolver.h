#pragma once

// The incremental linear constraint solver behind constraint layout (the Cassowary algorithm:
// required and prioritised linear equalities and inequalities, edit variables for values that
// change often). The tableau persists between calls: adding or removing a constraint, changing
// a constant or suggesting an edit value re-optimises from the current solution instead of
// solving from scratch. Main thread only.

#include "platform/kit/Constraint.h"
#include "platform/kit/LayoutExpression.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kit {

enum class SolverStatus {
    Ok,
    /// The constraint is already in the solver.
    DuplicateConstraint,
    /// The constraint is not in the solver.
    UnknownConstraint,
    /// A required constraint (or a new constant of one) conflicts with the required constraints
    /// already in the solver. Nothing changed.
    Unsatisfiable,
    /// A priority outside (0, 1000], or a required priority where only preferences are allowed.
    InvalidPriority,
    /// A coefficient, constant or suggested value that is not a finite number.
    InvalidValue,
    /// The variable already has an edit.
    DuplicateEditVariable,
    /// The variable has no edit.
    UnknownEditVariable,
    /// The simplex gave up after too many pivots (a numerical problem); see the log line.
    IterationLimit,
    /// The tableau reached a state the algorithm rules out (a numerical problem); see the log
    /// line.
    InternalError,
};

const char* solverStatusName(SolverStatus status);

/// The outcome of a solver call: Ok, or a status with a sentence naming the culprit.
struct [[nodiscard]] SolverResult {
    SolverStatus status = SolverStatus::Ok;
    std::string message;

    bool ok() const { return status == SolverStatus::Ok; }
    explicit operator bool() const { return ok(); }
};

/// Sizes of the solver's internal state, for diagnostics and benchmarks.
struct SolverStats {
    std::size_t rows = 0;
    std::size_t cells = 0;
    std::size_t variables = 0;
};

class ConstraintSolver {
public:
    ConstraintSolver();
    ~ConstraintSolver();
    ConstraintSolver(const ConstraintSolver&) = delete;
    ConstraintSolver& operator=(const ConstraintSolver&) = delete;
    ConstraintSolver(ConstraintSolver&&) noexcept;
    ConstraintSolver& operator=(ConstraintSolver&&) noexcept;

    /// Adds a constraint. A required one that conflicts with the required constraints already
    /// present is refused with Unsatisfiable and leaves the solver exactly as it was.
    SolverResult addConstraint(const Constraint& constraint);
    SolverResult removeConstraint(const Constraint& constraint);
    /// Removes several constraints (those not in the solver are passed over) with the same
    /// outcome as removing them one by one. Those whose variables no constraint outside the
    /// list shares (a screen's views that went away together) leave without a pivot: their
    /// rows form a part of the tableau of their own, dropped as a whole.
    SolverResult removeConstraints(const std::vector<Constraint>& constraints);
    bool hasConstraint(const Constraint& constraint) const;
    std::size_t constraintCount() const;

    /// Changes the constant of a constraint in the solver (see Constraint::constant) and
    /// re-optimises incrementally. The constraint handle reports the new constant. A new
    /// constant that makes a required constraint conflict is refused with Unsatisfiable and
    /// changes nothing.
    SolverResult setConstant(const Constraint& constraint, double constant);

    /// Changes the priority of a preference in the solver and re-optimises incrementally.
    /// Turning a preference into a required constraint or back is refused (InvalidPriority),
    /// as on the phone; remove and add the constraint instead.
    SolverResult setPriority(const Constraint& constraint, double priority);

    /// Lets a variable be driven from outside (a drag, a constant changed often): the solver
    /// keeps the variable at the last suggested value with the given preference priority
    /// (required is refused). The first suggestion is the variable's current value.
    SolverResult addEditVariable(const Variable& variable, double priority);
    SolverResult removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    /// Suggests a new value for an edit variable; the solution moves as close as the
    /// constraints of higher priority allow.
    SolverResult suggestValue(const Variable& variable, double value);

    /// Writes the current solution into every variable that occurs in a constraint.
    void updateVariables();

    /// How big the tableau is. It only grows with the constraints present: removing what was
    /// added brings it back to where it was.
    SolverStats stats() const;

    /// Removes every constraint and edit.
    void reset();

    /// The most pivots one optimisation may take before giving up with IterationLimit.
    void setIterationLimit(std::size_t limit);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kit
