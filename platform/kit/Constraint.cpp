/*
 * Builds constraints as shared data holding a reduced left-minus-right expression, a relation and
 * a priority. The module provides the priority range check, the relational operators and a
 * readable description.
 */
#include "platform/kit/Constraint.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace kit {

bool Strength::isValid(double priority) {
    // NaN, infinities, zero and negatives are rejected, and so is anything above 1000.
    return std::isfinite(priority) && priority > 0.0 && priority <= kRequired;
}

Constraint::Constraint(const Expression& expression, Relation relation, double priority)
    : m_data(std::make_shared<Data>(Data{expression.reduced(), relation, priority})) {}

Constraint Constraint::withPriority(double priority) const {
    // New shared data, so the solver treats the result as a different constraint from this one.
    return Constraint(m_data->expression, m_data->relation, priority);
}

void Constraint::setConstant(double constant) {
    // The stored constant is negated because the expression stands for `terms + c relation 0`:
    // setting 8 stores -8.
    m_data->expression = Expression(m_data->expression.terms(), -constant);
}

std::string Constraint::describe() const {
    const Expression& expression = m_data->expression;
    // The terms are printed with a zero constant, and the constant goes on the right side instead.
    std::string text = Expression(expression.terms(), 0.0).describe();
    switch (m_data->relation) {
    case Relation::Equal:
        text += " == ";
        break;
    case Relation::LessOrEqual:
        text += " <= ";
        break;
    case Relation::GreaterOrEqual:
        text += " >= ";
        break;
    }
    char buffer[64];
    // This turns a negative zero into 0, so "%g" prints "0" rather than "-0".
    std::snprintf(buffer, sizeof buffer, "%g", constant() == 0.0 ? 0.0 : constant());
    text += buffer;
    // Only preferences show their priority; required constraints print none.
    if (!isRequired()) {
        std::snprintf(buffer, sizeof buffer, " @%g", m_data->priority);
        text += buffer;
    }
    return text;
}

Constraint operator==(const Expression& lhs, const Expression& rhs) {
    return Constraint(lhs - rhs, Relation::Equal);
}

Constraint operator<=(const Expression& lhs, const Expression& rhs) {
    return Constraint(lhs - rhs, Relation::LessOrEqual);
}

Constraint operator>=(const Expression& lhs, const Expression& rhs) {
    return Constraint(lhs - rhs, Relation::GreaterOrEqual);
}

} // namespace kit
