// A larger seeded system driven through many incremental changes. Every required constraint
// must hold after every change, and the incremental solution must be as good, priority level by
// priority level, as a solve from scratch of the same constraints.

#include "platform/kit/ConstraintSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace kit {
namespace {

// Allowed absolute slack on a required constraint after a solve; only floating-point residue
// should reach it.
constexpr double kRequiredTolerance = 1e-6;

// Takes the expression's current value and measures it against zero. For an equality the violation
// is the distance from zero, for >= only the shortfall below zero, and for <= only the excess
// above zero. A value of -3 gives 3, 3 and 0 for these three relations.
double violation(const Constraint& constraint) {
    const double value = constraint.expression().valueNow();
    switch (constraint.relation()) {
    case Relation::Equal:
        return std::fabs(value);
    case Relation::GreaterOrEqual:
        return std::max(0.0, -value);
    case Relation::LessOrEqual:
        return std::max(0.0, value);
    }
    // Reached only if the relation is none of the three cases above.
    return 0.0;
}

// Every part of the system is drawn in the constructor from one generator: 80 variables, 100
// required constraints, 120 preferences and 6 edit variables. The test reads the members directly.
class RandomSystem {
public:
    explicit RandomSystem(unsigned seed) : m_random(seed) {
        for (int i = 0; i < kVariables; ++i) {
            m_variables.emplace_back("v" + std::to_string(i));
            // A hidden solution that every required constraint is built to accept.
            m_hidden.push_back(uniform(-500, 500));
        }
        // The random expressions have no constant, so each equality fixes its expression at its
        // value at the hidden solution, and that solution satisfies it exactly.
        for (int i = 0; i < 40; ++i) {
            const Expression e = randomExpression();
            m_required.push_back(e == hiddenValue(e));
        }
        // Even indexes give lower bounds and odd ones upper bounds, each up to 50 on the loose
        // side of the hidden value. Together with the equalities, all 100 required constraints can
        // hold at once.
        for (int i = 0; i < 60; ++i) {
            const Expression e = randomExpression();
            m_required.push_back(i % 2 == 0 ? e >= hiddenValue(e) - uniform(0, 50)
                                            : e <= hiddenValue(e) + uniform(0, 50));
        }
        // All five levels are below required, and each preference picks one of them at random.
        const double priorities[] = {1, 250, 500, 750, 999};
        for (int i = 0; i < 120; ++i) {
            const double priority = priorities[pick(5)];
            // Every third preference bounds the difference of two variables. The others pull a
            // single variable toward a value that may conflict with the required constraints.
            if (i % 3 == 0) {
                const Expression difference = variable() - variable();
                m_preferences.push_back((difference >= uniform(-100, 100)).withPriority(priority));
            } else {
                m_preferences.push_back((variable() == uniform(-600, 600)).withPriority(priority));
            }
        }
        for (int i = 0; i < 6; ++i) {
            // i * 13 for i from 0 to 5 selects v0, v13, v26, v39, v52 and v65, all below 80.
            // Priorities alternate between 400 and 800. suggested starts at 0 and tracks the last
            // value sent, so the reference solve can restate it.
            m_edits.push_back(EditState{m_variables[static_cast<std::size_t>(i * 13)],
                                        i % 2 == 0 ? 400.0 : 800.0, 0.0});
        }
    }

    static constexpr int kVariables = 80;

    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(m_random);
    }
    // Returns an index from 0 to count - 1, inclusive; count must be positive.
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }
    const Variable& variable() { return m_variables[pick(m_variables.size())]; }

    // Sums one to three terms with coefficients from a fixed set. The same variable may be drawn
    // more than once, and no constant is added.
    Expression randomExpression() {
        const double coefficients[] = {1, -1, 0.5, 2, -3};
        Expression e;
        const std::size_t terms = 1 + pick(3);
        for (std::size_t i = 0; i < terms; ++i) {
            e += coefficients[pick(5)] * Expression(variable());
        }
        return e;
    }

    // Finds each term's variable by identity among m_variables, so every term must refer to one of
    // them.
    double hiddenValue(const Expression& e) const {
        double sum = e.constant();
        for (const Term& term : e.terms()) {
            auto it = std::find_if(m_variables.begin(), m_variables.end(),
                                   [&](const Variable& v) { return v.sameAs(term.variable); });
            sum += term.coefficient * m_hidden[static_cast<std::size_t>(it - m_variables.begin())];
        }
        return sum;
    }

    struct EditState {
        Variable variable;
        double priority;
        double suggested;
    };

    // Every draw goes through this generator, so changing the order or number of draws changes the
    // whole system and every later step.
    std::mt19937 m_random;
    std::vector<Variable> m_variables;
    std::vector<double> m_hidden;
    std::vector<Constraint> m_required;
    std::vector<Constraint> m_preferences;
    std::vector<EditState> m_edits;
};

// The summed violation of the preferences of each priority: the vector the solver minimises
// from the highest priority down.
std::map<double, double, std::greater<>> violations(const std::vector<Constraint>& constraints) {
    // Ordered with std::greater so that iteration starts at the highest level. Required
    // constraints are skipped.
    std::map<double, double, std::greater<>> sums;
    for (const Constraint& c : constraints) {
        if (!c.isRequired()) {
            sums[c.priority()] += violation(c);
        }
    }
    return sums;
}

void expectRequiredHold(const std::vector<Constraint>& required, int step) {
    for (const Constraint& c : required) {
        ASSERT_LE(violation(c), kRequiredTolerance) << c.describe() << " at step " << step;
    }
}

TEST(ConstraintSolverRandom, RequiredConstraintsHoldAndSolutionsStayOptimalAfterManyEdits) {
    // With a fixed seed, every run draws the same system and the same steps, so a failure can be
    // replayed.
    RandomSystem system(20240611);
    ConstraintSolver solver;
    for (const Constraint& c : system.m_required) {
        ASSERT_TRUE(solver.addConstraint(c)) << c.describe();
    }
    for (const Constraint& c : system.m_preferences) {
        ASSERT_TRUE(solver.addConstraint(c)) << c.describe();
    }
    for (const auto& edit : system.m_edits) {
        ASSERT_TRUE(solver.addEditVariable(edit.variable, edit.priority));
    }
    // Tracks which preferences are currently in the solver, so a toggle adds or removes as needed
    // and setConstant is only sent to preferences that are present.
    std::vector<bool> present(system.m_preferences.size(), true);

    for (int step = 0; step < 400; ++step) {
        // Of the 20 outcomes, 13 move an edit, 3 change a preference constant, 3 toggle a
        // preference and 1 moves a required bound.
        const std::size_t action = system.pick(20);
        if (action < 13) {
            auto& edit = system.m_edits[system.pick(system.m_edits.size())];
            edit.suggested = system.uniform(-1000, 1000);
            ASSERT_TRUE(solver.suggestValue(edit.variable, edit.suggested));
        } else if (action < 16) {
            const std::size_t index = system.pick(present.size());
            if (present[index]) {
                ASSERT_TRUE(
                    solver.setConstant(system.m_preferences[index], system.uniform(-600, 600)));
            }
        } else if (action < 19) {
            const std::size_t index = system.pick(present.size());
            const Constraint& c = system.m_preferences[index];
            ASSERT_TRUE(present[index] ? solver.removeConstraint(c) : solver.addConstraint(c));
            present[index] = !present[index];
        } else {
            // Loosen or tighten a required inequality while the hidden solution still fits.
            const std::size_t index = 40 + system.pick(60);
            const Constraint& c = system.m_required[index];
            // Only the terms are evaluated at the hidden solution, with the constant dropped. The
            // new constant then lies up to 50 on the loose side, so the hidden solution still
            // satisfies the constraint.
            const double hidden = system.hiddenValue(Expression(c.expression().terms(), 0.0));
            const double constant = c.relation() == Relation::GreaterOrEqual
                                        ? hidden - system.uniform(0, 50)
                                        : hidden + system.uniform(0, 50);
            ASSERT_TRUE(solver.setConstant(c, constant)) << c.describe();
        }
        solver.updateVariables();
        expectRequiredHold(system.m_required, step);

        // The full comparison runs only on steps 79, 159, 239, 319 and 399.
        if (step % 80 != 79) {
            continue;
        }
        // Solve the same system from scratch and compare the violations level by level.
        std::vector<Constraint> current;
        for (std::size_t i = 0; i < present.size(); ++i) {
            if (present[i]) {
                current.push_back(system.m_preferences[i]);
            }
        }
        // Each edit is added as an equality preference at its own priority, toward its last
        // suggested value.
        for (const auto& edit : system.m_edits) {
            current.push_back((edit.variable == edit.suggested).withPriority(edit.priority));
        }
        // Computed before the fresh solve, because both solvers write into the same Variable
        // objects and fresh.updateVariables overwrites these values.
        const auto incremental = violations(current);

        ConstraintSolver fresh;
        for (const Constraint& c : system.m_required) {
            ASSERT_TRUE(fresh.addConstraint(c));
        }
        for (const Constraint& c : current) {
            ASSERT_TRUE(fresh.addConstraint(c));
        }
        fresh.updateVariables();
        // Checks the required constraints again, now against the values the fresh solve wrote.
        expectRequiredHold(system.m_required, step);
        const auto reference = violations(current);
        for (const auto& [priority, sum] : reference) {
            // The tolerance grows with the sum: a level whose violation totals 2000 may differ by
            // about 0.002. Both maps come from the same list, so each level has an entry in both.
            EXPECT_NEAR(incremental.at(priority), sum, 1e-6 * (1 + sum))
                << "priority " << priority << " at step " << step;
        }
    }
}

} // namespace
} // namespace kit
