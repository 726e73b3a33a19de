#pragma once

// The linear algebra of constraint layout: variables the solver computes and linear expressions
// over them, written with ordinary operators (`left + 2 * width - 10`).

#include <memory>
#include <string>
#include <vector>

namespace kit {

/// A quantity the constraint solver computes (an edge, a width...). A cheap handle: copies refer
/// to the same variable, and the solver writes the solved value into it on
/// ConstraintSolver::updateVariables. Main thread only, like the solver.
class Variable {
public:
    /// An unnamed variable with value 0.
    Variable();
    explicit Variable(std::string name, double value = 0.0);

    const std::string& name() const { return m_data->name; }

    /// The value written by the last ConstraintSolver::updateVariables (or by setValue). Edit
    /// variables start from this value.
    double value() const { return m_data->value; }
    void setValue(double value) { m_data->value = value; }

    /// Whether both handles refer to the same variable (== builds a constraint instead).
    bool sameAs(const Variable& other) const { return m_data == other.m_data; }

    /// A key that identifies the variable while a handle to it exists.
    const void* identity() const { return m_data.get(); }

private:
    struct Data {
        std::string name;
        double value = 0.0;
    };
    std::shared_ptr<Data> m_data;
};

/// coefficient * variable.
struct Term {
    Variable variable;
    double coefficient = 1.0;
};

/// constant + sum of coefficient * variable. Implicitly made from a number or a variable so that
/// the operators below read like the maths they stand for.
class Expression {
public:
    Expression(double constant = 0.0) : m_constant(constant) {}
    Expression(const Variable& variable) : m_terms{Term{variable, 1.0}} {}
    Expression(const Term& term) : m_terms{term} {}
    Expression(std::vector<Term> terms, double constant);

    const std::vector<Term>& terms() const { return m_terms; }
    double constant() const { return m_constant; }

    /// The same expression with the terms of each variable merged, in first-seen order, and
    /// terms whose coefficient cancelled to zero dropped.
    Expression reduced() const;

    /// The summed coefficient of a variable (0 when it does not occur).
    double coefficientOf(const Variable& variable) const;

    /// The expression evaluated with the variables' current values.
    double valueNow() const;

    /// Readable form, e.g. "x + 2 * y - 10"; unnamed variables print as "_".
    std::string describe() const;

    Expression& operator+=(const Expression& other);
    Expression& operator-=(const Expression& other);
    Expression& operator*=(double factor);

private:
    std::vector<Term> m_terms;
    double m_constant = 0.0;
};

Expression operator+(Expression lhs, const Expression& rhs);
Expression operator-(Expression lhs, const Expression& rhs);
Expression operator-(Expression operand);
Expression operator*(Expression lhs, double factor);
Expression operator*(double factor, Expression rhs);
Expression operator/(Expression lhs, double divisor);

} // namespace kit
