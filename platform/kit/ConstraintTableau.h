#pragma once

// Building blocks of the constraint solver's simplex tableau: symbols, rows and the objective
// with its lexicographic (per-priority) weights. Used by ConstraintSolver only.

#include <cstdint>
#include <vector>

namespace kit::tableau {

/// Coefficients and constants closer to zero than this are treated as zero.
inline constexpr double kEpsilon = 1e-8;

inline bool nearZero(double value) {
    return value < kEpsilon && value > -kEpsilon;
}

enum class SymbolKind : std::uint8_t {
    Invalid,
    /// A user variable; unrestricted in sign.
    External,
    /// The slack of an inequality; >= 0.
    Slack,
    /// The error of a preference; >= 0 and weighted in the objective.
    Error,
    /// The marker of a required equality; fixed at 0, never chosen to enter the basis.
    Dummy,
};

/// A column of the tableau. Ids grow monotonically and order the symbols for the
/// anti-cycling rule.
struct Symbol {
    std::uint32_t id = 0;
    SymbolKind kind = SymbolKind::Invalid;

    bool isValid() const { return kind != SymbolKind::Invalid; }
    bool isExternal() const { return kind == SymbolKind::External; }
    /// Restricted symbols are >= 0.
    bool isRestricted() const { return kind != SymbolKind::External; }
    /// Symbols the simplex may bring into the basis.
    bool isPivotable() const { return kind == SymbolKind::Slack || kind == SymbolKind::Error; }

    friend bool operator==(Symbol a, Symbol b) { return a.id == b.id; }
};

struct Cell {
    Symbol symbol;
    double coefficient = 0.0;
};

/// constant + sum of coefficient * symbol, the cells sorted by symbol id, no zero cell. As a
/// tableau row it is the value of its basic symbol in terms of the parametric ones.
class Row {
public:
    explicit Row(double constant = 0.0) : m_constant(constant) {}

    double constant() const { return m_constant; }
    void setConstant(double constant) { m_constant = constant; }
    const std::vector<Cell>& cells() const { return m_cells; }

    double coefficientOf(Symbol symbol) const;
    bool contains(Symbol symbol) const;

    /// Adds coefficient * symbol.
    void add(Symbol symbol, double coefficient);
    /// Adds factor * other (cells and constant).
    void addRow(const Row& other, double factor);
    void remove(Symbol symbol);
    void negate();

    /// Reads the row as `0 = row` and rewrites it as the value of `symbol`, which must occur.
    void solveFor(Symbol symbol);
    /// Reads the row as `basic = row` and rewrites it as the value of `entering`, which must
    /// occur; `basic` becomes a cell.
    void solveFor(Symbol basic, Symbol entering);

    /// Replaces `symbol` by `row`; returns whether the symbol occurred.
    bool substitute(Symbol symbol, const Row& row);

private:
    std::vector<Cell>::iterator find(Symbol symbol);
    std::vector<Cell>::const_iterator find(Symbol symbol) const;

    double m_constant = 0.0;
    std::vector<Cell> m_cells;
};

/// A symbolic weight: one value per priority level, compared from the highest level down, so
/// that any amount at a higher level outweighs every amount at the lower ones. Parts are kept
/// sorted by level (highest first) and near-zero parts are dropped.
class SymbolicWeight {
public:
    struct Part {
        double level = 0.0;
        double value = 0.0;
    };

    SymbolicWeight() = default;
    SymbolicWeight(double level, double value);

    const std::vector<Part>& parts() const { return m_parts; }
    bool isZero() const { return m_parts.empty(); }
    /// Whether the weight is lexicographically below zero.
    bool isNegative() const { return !m_parts.empty() && m_parts.front().value < 0.0; }
    double valueAt(double level) const;

    /// Adds factor * other.
    void addScaled(const SymbolicWeight& other, double factor);
    /// Removes the parts at levels above `level`.
    void dropLevelsAbove(double level);

    /// Compares a * aFactor with b * bFactor: -1, 0 (equal within epsilon at every level), 1.
    static int compareScaled(const SymbolicWeight& a, double aFactor, const SymbolicWeight& b,
                             double bFactor);

private:
    std::vector<Part> m_parts;
};

/// The quantity the simplex minimises: a constant plus weighted parametric symbols.
class Objective {
public:
    struct Entry {
        Symbol symbol;
        SymbolicWeight weight;
    };

    const std::vector<Entry>& entries() const { return m_entries; }
    const SymbolicWeight& constant() const { return m_constant; }
    /// The weight of a symbol, or nullptr when it has none.
    const SymbolicWeight* weightOf(Symbol symbol) const;

    /// Adds factor * weight to the symbol's weight.
    void add(Symbol symbol, const SymbolicWeight& weight, double factor);
    /// Adds weight * row: each cell's coefficient scales the weight, and so does the constant.
    void addRow(const Row& row, const SymbolicWeight& weight);
    /// Replaces a (now basic) symbol by its row.
    void substitute(Symbol symbol, const Row& row);
    /// Adds factor * weight to the constant.
    void addToConstant(const SymbolicWeight& weight, double factor);
    void remove(Symbol symbol);
    void dropLevelsAbove(double level);

    /// The lowest-id non-dummy symbol whose weight is negative (the entering candidate under
    /// Bland's rule), or an invalid symbol when the objective is optimal.
    Symbol firstNegative() const;

private:
    std::vector<Entry>::iterator find(Symbol symbol);

    std::vector<Entry> m_entries;
    SymbolicWeight m_constant;
};

} // namespace kit::tableau
