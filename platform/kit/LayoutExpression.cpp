/*
 * Implements the expression arithmetic. Variables are shared handles compared by identity. The
 * operators append or scale terms without merging them, so a repeated variable keeps several terms
 * until reduced() combines them, and coefficientOf, valueNow and describe all work on the terms as
 * they stand.
 */
#include "platform/kit/LayoutExpression.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace kit {

namespace {

std::string formatExpressionNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

// Each construction allocates its own Data, so two variables are sameAs only when one handle was
// copied from the other, even when their names are equal.
Variable::Variable() : m_data(std::make_shared<Data>()) {}

Variable::Variable(std::string name, double value)
    : m_data(std::make_shared<Data>(Data{std::move(name), value})) {}

Expression::Expression(std::vector<Term> terms, double constant)
    : m_terms(std::move(terms)), m_constant(constant) {}

// The merge is quadratic and keeps first-seen order. Only sums that are exactly zero are dropped,
// and the constant is kept. For example, x + 2*y - x gives terms x:0 and y:2, so the result is
// 2*y.
Expression Expression::reduced() const {
    std::vector<Term> merged;
    merged.reserve(m_terms.size());
    for (const Term& term : m_terms) {
        bool found = false;
        for (Term& existing : merged) {
            if (existing.variable.sameAs(term.variable)) {
                existing.coefficient += term.coefficient;
                found = true;
                break;
            }
        }
        if (!found) {
            merged.push_back(term);
        }
    }
    std::erase_if(merged, [](const Term& term) { return term.coefficient == 0.0; });
    return Expression(std::move(merged), m_constant);
}

// Sums every occurrence, so it gives the right answer without reduced(); x + x - 3*x yields -1.
double Expression::coefficientOf(const Variable& variable) const {
    double sum = 0.0;
    for (const Term& term : m_terms) {
        if (term.variable.sameAs(variable)) {
            sum += term.coefficient;
        }
    }
    return sum;
}

double Expression::valueNow() const {
    double sum = m_constant;
    for (const Term& term : m_terms) {
        sum += term.coefficient * term.variable.value();
    }
    return sum;
}

// A leading minus has no spaces and unit coefficients are left out, so terms x:-1 and y:2 with
// constant -10 print "-x + 2 * y - 10". With no terms only the constant prints, so an empty
// expression is "0". An unreduced zero term prints as "+ 0 * x".
std::string Expression::describe() const {
    std::string text;
    for (const Term& term : m_terms) {
        const double magnitude = std::fabs(term.coefficient);
        if (text.empty()) {
            if (term.coefficient < 0) {
                text += "-";
            }
        } else {
            text += term.coefficient < 0 ? " - " : " + ";
        }
        if (magnitude != 1.0) {
            text += formatExpressionNumber(magnitude) + " * ";
        }
        text += term.variable.name().empty() ? std::string("_") : term.variable.name();
    }
    if (text.empty()) {
        return formatExpressionNumber(m_constant);
    }
    if (m_constant != 0.0) {
        text += m_constant < 0 ? " - " : " + ";
        text += formatExpressionNumber(std::fabs(m_constant));
    }
    return text;
}

// Concatenates the terms, so x + x holds two x terms until reduced().
Expression& Expression::operator+=(const Expression& other) {
    m_terms.insert(m_terms.end(), other.m_terms.begin(), other.m_terms.end());
    m_constant += other.m_constant;
    return *this;
}

// Appends negated copies instead of cancelling, so x - x keeps two terms whose coefficients sum to
// zero.
Expression& Expression::operator-=(const Expression& other) {
    m_terms.reserve(m_terms.size() + other.m_terms.size());
    for (const Term& term : other.m_terms) {
        m_terms.push_back(Term{term.variable, -term.coefficient});
    }
    m_constant -= other.m_constant;
    return *this;
}

Expression& Expression::operator*=(double factor) {
    for (Term& term : m_terms) {
        term.coefficient *= factor;
    }
    m_constant *= factor;
    return *this;
}

Expression operator+(Expression lhs, const Expression& rhs) {
    lhs += rhs;
    return lhs;
}

Expression operator-(Expression lhs, const Expression& rhs) {
    lhs -= rhs;
    return lhs;
}

Expression operator-(Expression operand) {
    operand *= -1.0;
    return operand;
}

Expression operator*(Expression lhs, double factor) {
    lhs *= factor;
    return lhs;
}

Expression operator*(double factor, Expression rhs) {
    rhs *= factor;
    return rhs;
}

// Multiplies by the reciprocal, so a divisor of 0 makes each nonzero coefficient and constant
// infinite and each zero one NaN.
Expression operator/(Expression lhs, double divisor) {
    lhs *= 1.0 / divisor;
    return lhs;
}

} // namespace kit
