#include "platform/kit/ConstraintSolver.h"

#include "platform/base/Log.h"
#include "platform/kit/ConstraintTableau.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// How the solver works.
//
// Every constraint becomes one tableau row `0 = constant + sum(coefficient * symbol)` over
// restricted (>= 0) helper symbols and unrestricted user variables:
//   required  e == 0   ->  e - dummy           (the dummy is pinned at 0)
//   required  e >= 0   ->  e - slack
//   preferred e >= 0   ->  e - slack + error   (objective += priority-weight * error)
//   preferred e == 0   ->  e - plus + minus    (objective += weight * (plus + minus))
// (`e <= 0` is first turned into `-e >= 0`.) The first helper listed is the constraint's marker.
//
// The tableau keeps every row solved for one basic symbol in terms of the parametric (non-basic)
// ones, whose value is 0. Two invariants hold throughout:
//  - feasibility: every restricted basic symbol has a constant >= 0;
//  - rows of restricted basic symbols, and the objective, only mention restricted symbols;
//    user variables that are not basic only occur in rows of user variables.
// A new row is solved for a user variable when it has one; otherwise for a new helper with a
// negative coefficient (after flipping the row so its constant is >= 0), which keeps the
// tableau feasible; otherwise an artificial variable is minimised first (phase one).
//
// The objective uses symbolic weights: one level per priority, compared from the highest level
// down, so preferences of a higher priority strictly dominate. The primal simplex (after adding
// or removing) and the dual simplex (after a constant moves) both break ties by the lowest
// symbol id (Bland's rule), which rules out cycling; an iteration cap guards against numerical
// trouble all the same.
//
// A constant changes incrementally: since the marker appears in the original row with
// coefficient -1, shifting the row's constant by d is the same as renaming marker to
// (marker - d), which only moves row constants: the marker's own row when it is basic, or every
// row that mentions it by -coefficient * d. Rows that turn negative are repaired by the dual
// simplex.

namespace kit {

using tableau::Cell;
using tableau::nearZero;
using tableau::Objective;
using tableau::Row;
using tableau::Symbol;
using tableau::SymbolicWeight;
using tableau::SymbolKind;

namespace {

constexpr std::size_t kDefaultIterationLimit = 10000;
// The level of the phase-one objective, above every priority.
constexpr double kArtificialLevel = 2.0 * Strength::kRequired;
constexpr const char* kConstraintSolverLog = "kit.layout";

std::string formatSolverNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

SolverResult failure(SolverStatus status, std::string message) {
    return SolverResult{status, std::move(message)};
}

bool isFinite(const Expression& expression) {
    if (!std::isfinite(expression.constant())) {
        return false;
    }
    for (const Term& term : expression.terms()) {
        if (!std::isfinite(term.coefficient)) {
            return false;
        }
    }
    return true;
}

struct TableauRow {
    Symbol basic;
    Row row;
};

// The rows with an index from basic symbol to position, the objective and the rows waiting for
// the dual simplex. A value type, so that a risky change can be undone by restoring a copy.
struct Tableau {
    std::vector<TableauRow> rows;
    std::unordered_map<std::uint32_t, std::size_t> positions;
    Objective objective;
    std::vector<Symbol> infeasible;

    Row* rowFor(Symbol symbol) {
        auto it = positions.find(symbol.id);
        return it == positions.end() ? nullptr : &rows[it->second].row;
    }

    const Row* rowFor(Symbol symbol) const {
        auto it = positions.find(symbol.id);
        return it == positions.end() ? nullptr : &rows[it->second].row;
    }

    bool isBasic(Symbol symbol) const { return positions.count(symbol.id) != 0; }

    void insertRow(Symbol basic, Row row) {
        positions[basic.id] = rows.size();
        rows.push_back(TableauRow{basic, std::move(row)});
    }

    Row takeRow(Symbol basic) {
        auto it = positions.find(basic.id);
        const std::size_t position = it->second;
        positions.erase(it);
        Row row = std::move(rows[position].row);
        if (position + 1 != rows.size()) {
            rows[position] = std::move(rows.back());
            positions[rows[position].basic.id] = position;
        }
        rows.pop_back();
        return row;
    }

    // Keeps a restricted row feasible: noise just below zero is rounded up, a real deficit is
    // queued for the dual simplex.
    void checkFeasible(TableauRow& entry) {
        if (!entry.basic.isRestricted() || entry.row.constant() >= 0.0) {
            return;
        }
        if (entry.row.constant() > -tableau::kEpsilon) {
            entry.row.setConstant(0.0);
        } else {
            infeasible.push_back(entry.basic);
        }
    }

    void substituteEverywhere(Symbol symbol, const Row& row) {
        for (TableauRow& entry : rows) {
            if (entry.row.substitute(symbol, row)) {
                checkFeasible(entry);
            }
        }
        objective.substitute(symbol, row);
    }

    // Exchanges a basic and a parametric symbol.
    void pivot(Symbol leaving, Symbol entering) {
        Row row = takeRow(leaving);
        row.solveFor(leaving, entering);
        substituteEverywhere(entering, row);
        insertRow(entering, std::move(row));
    }

    // Drops a parametric symbol from every row (fixing it at 0).
    void removeColumn(Symbol symbol) {
        for (TableauRow& entry : rows) {
            entry.row.remove(symbol);
        }
        objective.remove(symbol);
    }
};

struct VariableEntry {
    Variable variable;
    Symbol symbol;
    std::size_t uses = 0;
};

struct ConstraintEntry {
    explicit ConstraintEntry(const Constraint& added)
        : constraint(added), constant(added.constant()), priority(added.priority()) {}

    Constraint constraint;
    Symbol marker;
    Symbol other;
    // The constant the tableau currently holds (Constraint::constant form).
    double constant = 0.0;
    // -1 when the row was negated to turn `<=` into `>=`.
    double sign = 1.0;
    // The priority the objective currently weighs the error symbols with.
    double priority = Strength::kRequired;
};

struct EditEntry {
    Variable variable;
    Constraint constraint;
};

SymbolicWeight weightFor(double priority, double factor = 1.0) {
    return SymbolicWeight(priority, factor);
}

} // namespace

struct ConstraintSolver::State {
    Tableau tableau;
    std::unordered_map<const void*, VariableEntry> variables;
    std::unordered_map<const void*, ConstraintEntry> constraints;
    std::unordered_map<const void*, EditEntry> edits;
    std::uint32_t nextId = 1;
    std::size_t iterationLimit = kDefaultIterationLimit;

    Symbol makeSymbol(SymbolKind kind) { return Symbol{nextId++, kind}; }

    Symbol symbolFor(const Variable& variable, std::vector<const void*>& created) {
        auto it = variables.find(variable.identity());
        if (it != variables.end()) {
            return it->second.symbol;
        }
        const Symbol symbol = makeSymbol(SymbolKind::External);
        variables.emplace(variable.identity(), VariableEntry{variable, symbol, 0});
        created.push_back(variable.identity());
        return symbol;
    }

    // Forgets variables met for the first time by a constraint that was then refused.
    void forget(const std::vector<const void*>& created) {
        for (const void* key : created) {
            variables.erase(key);
        }
    }

    // The constraint as a row over parametric symbols, with its helpers (see the top).
    Row makeRow(const Constraint& constraint, ConstraintEntry& entry,
                std::vector<const void*>& created) {
        const Expression& expression = constraint.expression();
        Row row(expression.constant());
        for (const Term& term : expression.terms()) {
            const Symbol symbol = symbolFor(term.variable, created);
            if (nearZero(term.coefficient)) {
                continue;
            }
            if (const Row* basicRow = tableau.rowFor(symbol)) {
                row.addRow(*basicRow, term.coefficient);
            } else {
                row.add(symbol, term.coefficient);
            }
        }
        const bool required = constraint.isRequired();
        const double priority = constraint.priority();
        switch (constraint.relation()) {
        case Relation::LessOrEqual:
        case Relation::GreaterOrEqual: {
            if (constraint.relation() == Relation::LessOrEqual) {
                row.negate();
                entry.sign = -1.0;
            }
            entry.marker = makeSymbol(SymbolKind::Slack);
            row.add(entry.marker, -1.0);
            if (!required) {
                entry.other = makeSymbol(SymbolKind::Error);
                row.add(entry.other, 1.0);
                tableau.objective.add(entry.other, weightFor(priority), 1.0);
            }
            break;
        }
        case Relation::Equal:
            if (required) {
                entry.marker = makeSymbol(SymbolKind::Dummy);
                row.add(entry.marker, -1.0);
            } else {
                entry.marker = makeSymbol(SymbolKind::Error);
                entry.other = makeSymbol(SymbolKind::Error);
                row.add(entry.marker, -1.0);
                row.add(entry.other, 1.0);
                tableau.objective.add(entry.marker, weightFor(priority), 1.0);
                tableau.objective.add(entry.other, weightFor(priority), 1.0);
            }
            break;
        }
        if (row.constant() < 0.0) {
            row.negate();
        }
        return row;
    }

    // The symbol a new row can be solved for without losing feasibility, if any.
    static Symbol chooseSubject(const Row& row, const ConstraintEntry& entry) {
        for (const Cell& cell : row.cells()) {
            if (cell.symbol.isExternal()) {
                return cell.symbol;
            }
        }
        if (entry.marker.isPivotable() && row.coefficientOf(entry.marker) < 0.0) {
            return entry.marker;
        }
        if (entry.other.isPivotable() && row.coefficientOf(entry.other) < 0.0) {
            return entry.other;
        }
        return Symbol{};
    }

    static bool onlyDummies(const Row& row) {
        for (const Cell& cell : row.cells()) {
            if (cell.symbol.kind != SymbolKind::Dummy) {
                return false;
            }
        }
        return true;
    }

    // Primal simplex: lowers the objective while keeping the tableau feasible.
    SolverResult optimize() {
        for (std::size_t iteration = 0;; ++iteration) {
            const Symbol entering = tableau.objective.firstNegative();
            if (!entering.isValid()) {
                return {};
            }
            if (iteration >= iterationLimit) {
                return iterationLimitReached("optimising");
            }
            Symbol leaving;
            double bestRatio = 0.0;
            for (const TableauRow& entry : tableau.rows) {
                if (!entry.basic.isRestricted()) {
                    continue;
                }
                const double coefficient = entry.row.coefficientOf(entering);
                if (coefficient >= 0.0) {
                    continue;
                }
                const double ratio = entry.row.constant() / -coefficient;
                if (!leaving.isValid() || ratio < bestRatio ||
                    (ratio == bestRatio && entry.basic.id < leaving.id)) {
                    bestRatio = ratio;
                    leaving = entry.basic;
                }
            }
            if (!leaving.isValid()) {
                // The objective is bounded below by zero, so this means broken numerics.
                base::Log::error(kConstraintSolverLog, "constraint solver: unbounded objective");
                return failure(SolverStatus::InternalError,
                               "the objective became unbounded (numerical trouble)");
            }
            tableau.pivot(leaving, entering);
        }
    }

    // Dual simplex: repairs rows whose constant went negative while keeping the objective
    // optimal. Unsatisfiable when a row cannot be repaired (required constraints conflict).
    SolverResult dualOptimize() {
        static const SymbolicWeight kZero;
        std::size_t iteration = 0;
        while (!tableau.infeasible.empty()) {
            const Symbol leaving = tableau.infeasible.back();
            tableau.infeasible.pop_back();
            Row* row = tableau.rowFor(leaving);
            if (row == nullptr || row->constant() >= 0.0) {
                continue;
            }
            if (row->constant() > -tableau::kEpsilon) {
                row->setConstant(0.0);
                continue;
            }
            Symbol entering;
            const SymbolicWeight* bestWeight = nullptr;
            double bestCoefficient = 0.0;
            for (const Cell& cell : row->cells()) {
                if (!cell.symbol.isPivotable() || cell.coefficient <= 0.0) {
                    continue;
                }
                const SymbolicWeight* weight = tableau.objective.weightOf(cell.symbol);
                if (weight == nullptr) {
                    weight = &kZero;
                }
                int order = -1;
                if (entering.isValid()) {
                    order = SymbolicWeight::compareScaled(*weight, 1.0 / cell.coefficient,
                                                          *bestWeight, 1.0 / bestCoefficient);
                }
                if (order < 0 || (order == 0 && cell.symbol.id < entering.id)) {
                    entering = cell.symbol;
                    bestWeight = weight;
                    bestCoefficient = cell.coefficient;
                }
            }
            if (!entering.isValid()) {
                tableau.infeasible.push_back(leaving);
                return failure(SolverStatus::Unsatisfiable,
                               "the required constraints cannot all be satisfied");
            }
            if (iteration++ >= iterationLimit) {
                tableau.infeasible.push_back(leaving);
                return iterationLimitReached("repairing after a constant change");
            }
            tableau.pivot(leaving, entering);
        }
        return {};
    }

    SolverResult iterationLimitReached(const char* during) {
        std::string message = std::string("constraint solver gave up after ") +
                              std::to_string(iterationLimit) + " pivots " + during;
        base::Log::error(kConstraintSolverLog, message);
        return failure(SolverStatus::IterationLimit, std::move(message));
    }

    // Phase one for a row that has no safe subject: minimise an artificial variable equal to
    // the row; the constraint is satisfiable when it reaches zero.
    SolverResult addWithArtificialVariable(const Row& row) {
        const Symbol artificial = makeSymbol(SymbolKind::Slack);
        tableau.insertRow(artificial, row);
        tableau.objective.addRow(row, SymbolicWeight(kArtificialLevel, 1.0));
        SolverResult result = optimize();
        if (!result) {
            return result;
        }
        const Row* artificialRow = tableau.rowFor(artificial);
        const double residual = artificialRow != nullptr ? artificialRow->constant() : 0.0;
        if (!nearZero(residual)) {
            return failure(SolverStatus::Unsatisfiable,
                           "conflicts with the required constraints already added");
        }
        if (artificialRow != nullptr) {
            Row remaining = tableau.takeRow(artificial);
            if (!remaining.cells().empty()) {
                Symbol entering = remaining.cells().front().symbol;
                for (const Cell& cell : remaining.cells()) {
                    if (cell.symbol.isPivotable()) {
                        entering = cell.symbol;
                        break;
                    }
                }
                remaining.solveFor(artificial, entering);
                tableau.substituteEverywhere(entering, remaining);
                tableau.insertRow(entering, std::move(remaining));
            }
        }
        tableau.removeColumn(artificial);
        tableau.objective.dropLevelsAbove(Strength::kRequired);
        return {};
    }

    SolverResult add(const Constraint& constraint) {
        ConstraintEntry entry(constraint);
        std::vector<const void*> created;
        Row row = makeRow(constraint, entry, created);

        Symbol subject = chooseSubject(row, entry);
        if (!subject.isValid() && onlyDummies(row)) {
            if (!nearZero(row.constant())) {
                forget(created);
                return failure(SolverStatus::Unsatisfiable,
                               "conflicts with the required constraints already added: " +
                                   constraint.describe());
            }
            // Redundant with required equalities already present.
            subject = entry.marker;
        }
        if (subject.isValid()) {
            row.solveFor(subject);
            tableau.substituteEverywhere(subject, row);
            tableau.insertRow(subject, std::move(row));
        } else {
            Tableau backup = tableau;
            SolverResult result = addWithArtificialVariable(row);
            if (!result) {
                tableau = std::move(backup);
                forget(created);
                result.message += ": " + constraint.describe();
                return result;
            }
        }

        for (const Term& term : constraint.expression().terms()) {
            ++variables.at(term.variable.identity()).uses;
        }
        const ConstraintEntry& stored =
            constraints.emplace(constraint.identity(), std::move(entry)).first->second;
        SolverResult result = optimize();
        if (!result) {
            // Leave the solver without the constraint, as promised for any refusal.
            const ConstraintEntry copy = stored;
            constraints.erase(constraint.identity());
            (void)remove(copy);
        }
        return result;
    }

    // Makes a helper symbol of a removed constraint basic and drops its row, keeping the tableau
    // feasible: the leaving row is chosen by the ratio rules, restricted rows first.
    void eliminate(Symbol symbol) {
        if (tableau.isBasic(symbol)) {
            tableau.takeRow(symbol);
            return;
        }
        Symbol leaving;
        if (symbol.kind == SymbolKind::Dummy) {
            // A redundant required equality that leans on this one takes over its role.
            for (const TableauRow& entry : tableau.rows) {
                if (entry.basic.kind == SymbolKind::Dummy && entry.row.contains(symbol) &&
                    (!leaving.isValid() || entry.basic.id < leaving.id)) {
                    leaving = entry.basic;
                }
            }
        }
        for (int pass = 0; pass < 2 && !leaving.isValid(); ++pass) {
            double bestRatio = 0.0;
            for (const TableauRow& entry : tableau.rows) {
                if (!entry.basic.isRestricted()) {
                    continue;
                }
                const double coefficient = entry.row.coefficientOf(symbol);
                if (pass == 0 ? coefficient >= 0.0 : coefficient <= 0.0) {
                    continue;
                }
                const double ratio = entry.row.constant() / std::fabs(coefficient);
                if (!leaving.isValid() || ratio < bestRatio ||
                    (ratio == bestRatio && entry.basic.id < leaving.id)) {
                    bestRatio = ratio;
                    leaving = entry.basic;
                }
            }
        }
        if (!leaving.isValid()) {
            for (const TableauRow& entry : tableau.rows) {
                if (entry.row.contains(symbol) &&
                    (!leaving.isValid() || entry.basic.id < leaving.id)) {
                    leaving = entry.basic;
                }
            }
        }
        if (leaving.isValid()) {
            tableau.pivot(leaving, symbol);
            tableau.takeRow(symbol);
        }
        tableau.objective.remove(symbol);
    }

    // Adds factor * the weight of a priority to the error symbols of a constraint.
    void weighErrors(const ConstraintEntry& entry, double priority, double factor) {
        for (const Symbol helper : {entry.marker, entry.other}) {
            if (helper.kind != SymbolKind::Error) {
                continue;
            }
            if (const Row* row = tableau.rowFor(helper)) {
                tableau.objective.addRow(*row, weightFor(priority, factor));
            } else {
                tableau.objective.add(helper, weightFor(priority), factor);
            }
        }
    }

    // Takes a constraint (already unregistered) out of the tableau.
    SolverResult remove(const ConstraintEntry& entry) {
        weighErrors(entry, entry.priority, -1.0);
        eliminate(entry.marker);
        if (entry.other.isValid()) {
            eliminate(entry.other);
        }
        for (const Term& term : entry.constraint.expression().terms()) {
            auto it = variables.find(term.variable.identity());
            if (it == variables.end() || --it->second.uses != 0) {
                continue;
            }
            // No constraint mentions the variable any more: project it out.
            eliminate(it->second.symbol);
            variables.erase(it);
        }
        SolverResult result = optimize();
        if (result && !tableau.infeasible.empty()) {
            result = dualOptimize();
        }
        return result;
    }

    // Takes constraints (already unregistered) out of the tableau together. Variables and
    // constraints that share no variable with a constraint outside `entries` form components
    // of the constraint graph of their own, and a tableau row never mixes the symbols of two
    // components: a row is an equality the constraints imply, and one that mixed them would
    // tie parametric symbols of one component to each other alone, which no tableau row does
    // (each row holds its own basic symbol). So their rows, their objective entries and their
    // variables can go without a pivot, and the rest of the tableau stays optimal.
    // Which constraints are private is settled before anything leaves: a constraint is private
    // when each of its variables is used by leaving constraints alone. The others leave one by
    // one first; after that, the variables of the private ones are used by private ones alone,
    // so those form components of their own as above.
    SolverResult removeTogether(std::vector<ConstraintEntry> entries) {
        std::unordered_map<const void*, std::size_t> listed;
        for (const ConstraintEntry& entry : entries) {
            for (const Term& term : entry.constraint.expression().terms()) {
                ++listed[term.variable.identity()];
            }
        }
        const auto sharesWithRest = [&](const ConstraintEntry& entry) {
            for (const Term& term : entry.constraint.expression().terms()) {
                const auto it = variables.find(term.variable.identity());
                if (it == variables.end() || it->second.uses != listed[term.variable.identity()]) {
                    return true;
                }
            }
            return false;
        };
        // Told apart before any removal: a removal lowers the uses of what it shared, and the
        // next constraint on a kept variable would look private and drop the kept one's row.
        std::vector<ConstraintEntry> shared;
        std::vector<ConstraintEntry> apart;
        for (ConstraintEntry& entry : entries) {
            (sharesWithRest(entry) ? shared : apart).push_back(std::move(entry));
        }
        SolverResult result;
        for (const ConstraintEntry& entry : shared) {
            const SolverResult removed = remove(entry);
            if (result && !removed) {
                result = removed;
            }
        }
        if (apart.empty()) {
            return result;
        }
        std::unordered_set<std::uint32_t> symbols;
        for (const ConstraintEntry& entry : apart) {
            symbols.insert(entry.marker.id);
            if (entry.other.isValid()) {
                symbols.insert(entry.other.id);
            }
            for (const Term& term : entry.constraint.expression().terms()) {
                symbols.insert(variables.at(term.variable.identity()).symbol.id);
            }
        }
        for (const ConstraintEntry& entry : apart) {
            // Their errors leave the objective's constant as remove() would take them out.
            for (const Symbol helper : {entry.marker, entry.other}) {
                if (helper.kind != SymbolKind::Error) {
                    continue;
                }
                if (const Row* row = tableau.rowFor(helper)) {
                    tableau.objective.addToConstant(weightFor(entry.priority), -row->constant());
                }
            }
            for (const Term& term : entry.constraint.expression().terms()) {
                const auto it = variables.find(term.variable.identity());
                if (it != variables.end() && --it->second.uses == 0) {
                    variables.erase(it);
                }
            }
        }
        std::vector<TableauRow> kept;
        kept.reserve(tableau.rows.size());
        tableau.positions.clear();
        for (TableauRow& entry : tableau.rows) {
            if (symbols.count(entry.basic.id) == 0) {
                tableau.positions[entry.basic.id] = kept.size();
                kept.push_back(std::move(entry));
            }
        }
        tableau.rows = std::move(kept);
        for (const std::uint32_t id : symbols) {
            tableau.objective.remove(Symbol{id, SymbolKind::External});
        }
        return result;
    }

    // Moves the constant of a constraint in the solver by deltaConstant (see the top).
    // `applied` tells whether the tableau now holds the new constant.
    SolverResult shiftConstant(const ConstraintEntry& entry, double deltaConstant, bool& applied) {
        applied = false;
        const Symbol marker = entry.marker;
        // The change of the row's own constant: the row holds `lhs - rhs` (negated for <=),
        // and the constraint's constant sits on the right.
        const double delta = -entry.sign * deltaConstant;

        auto shifted = [&](const TableauRow& row) -> std::optional<double> {
            if (row.basic == marker) {
                return row.row.constant() + delta;
            }
            const double coefficient = row.row.coefficientOf(marker);
            if (coefficient == 0.0) {
                return std::nullopt;
            }
            return row.row.constant() - coefficient * delta;
        };

        bool needsRepair = false;
        for (const TableauRow& row : tableau.rows) {
            const std::optional<double> constant = shifted(row);
            if (!constant) {
                continue;
            }
            if (row.basic.kind == SymbolKind::Dummy && !nearZero(*constant)) {
                // A required equality that was redundant with this one would break.
                return failure(SolverStatus::Unsatisfiable,
                               "the new constant conflicts with other required constraints");
            }
            if (row.basic.isRestricted() && *constant <= -tableau::kEpsilon) {
                needsRepair = true;
            }
        }

        applied = true;
        std::optional<Tableau> backup;
        if (needsRepair && entry.constraint.isRequired()) {
            backup = tableau;
        }
        for (TableauRow& row : tableau.rows) {
            if (const std::optional<double> constant = shifted(row)) {
                row.row.setConstant(*constant);
                tableau.checkFeasible(row);
            }
        }
        if (!tableau.isBasic(marker)) {
            if (const SymbolicWeight* weight = tableau.objective.weightOf(marker)) {
                tableau.objective.addToConstant(SymbolicWeight(*weight), -delta);
            }
        }
        SolverResult result = dualOptimize();
        if (!result && backup) {
            tableau = std::move(*backup);
            applied = false;
        }
        return result;
    }
};

const char* solverStatusName(SolverStatus status) {
    switch (status) {
    case SolverStatus::Ok:
        return "ok";
    case SolverStatus::DuplicateConstraint:
        return "duplicate constraint";
    case SolverStatus::UnknownConstraint:
        return "unknown constraint";
    case SolverStatus::Unsatisfiable:
        return "unsatisfiable";
    case SolverStatus::InvalidPriority:
        return "invalid priority";
    case SolverStatus::InvalidValue:
        return "invalid value";
    case SolverStatus::DuplicateEditVariable:
        return "duplicate edit variable";
    case SolverStatus::UnknownEditVariable:
        return "unknown edit variable";
    case SolverStatus::IterationLimit:
        return "iteration limit";
    case SolverStatus::InternalError:
        return "internal error";
    }
    return "?";
}

ConstraintSolver::ConstraintSolver() : m_state(std::make_unique<State>()) {}
ConstraintSolver::~ConstraintSolver() = default;
ConstraintSolver::ConstraintSolver(ConstraintSolver&&) noexcept = default;
ConstraintSolver& ConstraintSolver::operator=(ConstraintSolver&&) noexcept = default;

SolverResult ConstraintSolver::addConstraint(const Constraint& constraint) {
    State& state = *m_state;
    if (state.constraints.count(constraint.identity()) != 0) {
        return failure(SolverStatus::DuplicateConstraint,
                       "constraint already added: " + constraint.describe());
    }
    if (!Strength::isValid(constraint.priority())) {
        return failure(SolverStatus::InvalidPriority,
                       "priority must be in (0, 1000]: " + constraint.describe());
    }
    if (!isFinite(constraint.expression())) {
        return failure(SolverStatus::InvalidValue,
                       "constraint with a non-finite number: " + constraint.describe());
    }
    return state.add(constraint);
}

SolverResult ConstraintSolver::removeConstraint(const Constraint& constraint) {
    State& state = *m_state;
    auto it = state.constraints.find(constraint.identity());
    if (it == state.constraints.end()) {
        return failure(SolverStatus::UnknownConstraint,
                       "constraint not in the solver: " + constraint.describe());
    }
    const ConstraintEntry entry = std::move(it->second);
    state.constraints.erase(it);
    return state.remove(entry);
}

SolverResult ConstraintSolver::removeConstraints(const std::vector<Constraint>& constraints) {
    State& state = *m_state;
    std::vector<ConstraintEntry> entries;
    entries.reserve(constraints.size());
    for (const Constraint& constraint : constraints) {
        auto it = state.constraints.find(constraint.identity());
        if (it == state.constraints.end()) {
            continue;
        }
        entries.push_back(std::move(it->second));
        state.constraints.erase(it);
    }
    return state.removeTogether(std::move(entries));
}

bool ConstraintSolver::hasConstraint(const Constraint& constraint) const {
    return m_state->constraints.count(constraint.identity()) != 0;
}

std::size_t ConstraintSolver::constraintCount() const {
    return m_state->constraints.size() - m_state->edits.size();
}

SolverResult ConstraintSolver::setConstant(const Constraint& constraint, double constant) {
    State& state = *m_state;
    auto it = state.constraints.find(constraint.identity());
    if (it == state.constraints.end()) {
        return failure(SolverStatus::UnknownConstraint,
                       "constraint not in the solver: " + constraint.describe());
    }
    if (!std::isfinite(constant)) {
        return failure(SolverStatus::InvalidValue, "constant is not a finite number");
    }
    ConstraintEntry& entry = it->second;
    const double delta = constant - entry.constant;
    if (delta == 0.0) {
        return {};
    }
    bool applied = false;
    SolverResult result = state.shiftConstant(entry, delta, applied);
    if (applied) {
        entry.constant = constant;
        entry.constraint.setConstant(constant);
    }
    if (result.status == SolverStatus::Unsatisfiable) {
        result.message +=
            ": " + entry.constraint.describe() + " with constant " + formatSolverNumber(constant);
    }
    return result;
}

SolverResult ConstraintSolver::setPriority(const Constraint& constraint, double priority) {
    State& state = *m_state;
    auto it = state.constraints.find(constraint.identity());
    if (it == state.constraints.end()) {
        return failure(SolverStatus::UnknownConstraint,
                       "constraint not in the solver: " + constraint.describe());
    }
    ConstraintEntry& entry = it->second;
    if (!Strength::isValid(priority) || Strength::isRequired(priority) ||
        Strength::isRequired(entry.priority)) {
        return failure(SolverStatus::InvalidPriority,
                       "only a preference can change its priority, to another in (0, 1000): " +
                           entry.constraint.describe());
    }
    if (priority == entry.priority) {
        return {};
    }
    state.weighErrors(entry, entry.priority, -1.0);
    state.weighErrors(entry, priority, 1.0);
    entry.priority = priority;
    entry.constraint.setPriority(priority);
    return state.optimize();
}

SolverResult ConstraintSolver::addEditVariable(const Variable& variable, double priority) {
    State& state = *m_state;
    if (state.edits.count(variable.identity()) != 0) {
        return failure(SolverStatus::DuplicateEditVariable,
                       "variable already has an edit: " + variable.name());
    }
    if (!Strength::isValid(priority) || Strength::isRequired(priority)) {
        return failure(SolverStatus::InvalidPriority,
                       "an edit needs a priority in (0, 1000): " + variable.name());
    }
    if (!std::isfinite(variable.value())) {
        return failure(SolverStatus::InvalidValue,
                       "edit variable with a non-finite value: " + variable.name());
    }
    Constraint constraint(Expression(variable) - variable.value(), Relation::Equal, priority);
    SolverResult result = addConstraint(constraint);
    if (result) {
        state.edits.emplace(variable.identity(), EditEntry{variable, constraint});
    }
    return result;
}

SolverResult ConstraintSolver::removeEditVariable(const Variable& variable) {
    State& state = *m_state;
    auto it = state.edits.find(variable.identity());
    if (it == state.edits.end()) {
        return failure(SolverStatus::UnknownEditVariable,
                       "variable has no edit: " + variable.name());
    }
    const Constraint constraint = it->second.constraint;
    state.edits.erase(it);
    return removeConstraint(constraint);
}

bool ConstraintSolver::hasEditVariable(const Variable& variable) const {
    return m_state->edits.count(variable.identity()) != 0;
}

SolverResult ConstraintSolver::suggestValue(const Variable& variable, double value) {
    State& state = *m_state;
    auto it = state.edits.find(variable.identity());
    if (it == state.edits.end()) {
        return failure(SolverStatus::UnknownEditVariable,
                       "variable has no edit: " + variable.name());
    }
    return setConstant(it->second.constraint, value);
}

void ConstraintSolver::updateVariables() {
    const Tableau& tableau = m_state->tableau;
    for (auto& [key, entry] : m_state->variables) {
        const Row* row = tableau.rowFor(entry.symbol);
        entry.variable.setValue(row != nullptr ? row->constant() : 0.0);
    }
}

SolverStats ConstraintSolver::stats() const {
    SolverStats stats;
    stats.rows = m_state->tableau.rows.size();
    for (const TableauRow& entry : m_state->tableau.rows) {
        stats.cells += entry.row.cells().size();
    }
    stats.variables = m_state->variables.size();
    return stats;
}

void ConstraintSolver::reset() {
    const std::size_t limit = m_state->iterationLimit;
    m_state = std::make_unique<State>();
    m_state->iterationLimit = limit;
}

void ConstraintSolver::setIterationLimit(std::size_t limit) {
    m_state->iterationLimit = limit;
}

} // namespace kit
