/*
 * Implements the tableau's sparse arithmetic. A Row keeps its cells sorted by symbol id with no
 * near-zero cell, so lookups are binary searches and combining two rows is a linear merge. A
 * SymbolicWeight keeps one value per priority level, highest level first. An Objective maps
 * symbols, sorted by id, to such weights and keeps a weighted constant. Substituting a symbol, in
 * a row or in the objective, removes its cell and adds the defining row scaled by the removed
 * coefficient. Every operation drops results within kEpsilon of zero, which keeps the no-zero
 * invariants after cancellation.
 */
#include "platform/kit/ConstraintTableau.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kit::tableau {

namespace {

// Comparator for std::lower_bound over cells sorted by id; it compares against a bare id, so no
// Symbol has to be built.
bool lessById(const Cell& cell, std::uint32_t id) {
    return cell.symbol.id < id;
}

// Merging two rows needs a destination; this buffer is swapped with the row's cells so the
// storage circulates instead of being allocated for every merge.
std::vector<Cell>& mergeBuffer() {
    // One buffer per thread. After the swap in addRow, the row's old storage becomes the buffer
    // for the next merge.
    thread_local std::vector<Cell> buffer;
    return buffer;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Row

std::vector<Cell>::iterator Row::find(Symbol symbol) {
    // Binary search is valid because every insertion keeps m_cells sorted by id. Returns end()
    // when the symbol is absent.
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), symbol.id, lessById);
    return it != m_cells.end() && it->symbol.id == symbol.id ? it : m_cells.end();
}

std::vector<Cell>::const_iterator Row::find(Symbol symbol) const {
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), symbol.id, lessById);
    return it != m_cells.end() && it->symbol.id == symbol.id ? it : m_cells.end();
}

double Row::coefficientOf(Symbol symbol) const {
    auto it = find(symbol);
    return it == m_cells.end() ? 0.0 : it->coefficient;
}

bool Row::contains(Symbol symbol) const {
    return find(symbol) != m_cells.end();
}

void Row::add(Symbol symbol, double coefficient) {
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), symbol.id, lessById);
    // Adding to an existing cell can cancel it. For example, x:2 plus x:-2 erases the cell rather
    // than storing 0.
    if (it != m_cells.end() && it->symbol.id == symbol.id) {
        it->coefficient += coefficient;
        if (nearZero(it->coefficient)) {
            m_cells.erase(it);
        }
    } else if (!nearZero(coefficient)) {
        // The lower_bound position keeps the cells sorted, and a negligible coefficient never
        // creates a cell.
        m_cells.insert(it, Cell{symbol, coefficient});
    }
}

void Row::addRow(const Row& other, double factor) {
    // The constant is scaled and added even when the other row has no cells.
    m_constant += factor * other.m_constant;
    if (other.m_cells.empty()) {
        return;
    }
    if (other.m_cells.size() == 1) {
        // A single cell goes through add(), a binary search plus insert, which avoids the full
        // merge.
        add(other.m_cells.front().symbol, factor * other.m_cells.front().coefficient);
        return;
    }
    std::vector<Cell>& merged = mergeBuffer();
    merged.clear();
    merged.reserve(m_cells.size() + other.m_cells.size());
    auto mine = m_cells.begin();
    auto theirs = other.m_cells.begin();
    // Two-pointer merge of both sorted lists. For example, mine {x:1, y:2} plus factor 2 times
    // {y:-1, z:3} gives {x:1, z:6}, because y becomes 2 + 2*(-1) = 0 and is dropped.
    while (mine != m_cells.end() || theirs != other.m_cells.end()) {
        if (theirs == other.m_cells.end() ||
            (mine != m_cells.end() && mine->symbol.id < theirs->symbol.id)) {
            // Own cells are copied unchanged; they are already nonzero.
            merged.push_back(*mine++);
        } else if (mine == m_cells.end() || theirs->symbol.id < mine->symbol.id) {
            const double coefficient = factor * theirs->coefficient;
            if (!nearZero(coefficient)) {
                merged.push_back(Cell{theirs->symbol, coefficient});
            }
            ++theirs;
        } else {
            const double coefficient = mine->coefficient + factor * theirs->coefficient;
            if (!nearZero(coefficient)) {
                merged.push_back(Cell{mine->symbol, coefficient});
            }
            ++mine;
            ++theirs;
        }
    }
    // The row takes the merged cells, and its previous vector becomes the buffer's storage.
    m_cells.swap(merged);
}

void Row::remove(Symbol symbol) {
    auto it = find(symbol);
    if (it != m_cells.end()) {
        m_cells.erase(it);
    }
}

void Row::negate() {
    // Negating changes no ids, so the cells stay sorted.
    m_constant = -m_constant;
    for (Cell& cell : m_cells) {
        cell.coefficient = -cell.coefficient;
    }
}

void Row::solveFor(Symbol symbol) {
    auto it = find(symbol);
    // Precondition: the symbol occurs in the row.
    assert(it != m_cells.end());
    // Solves 0 = c + a*s + rest as s = -c/a - rest/a. For example, 0 = 4 + 2s + x gives s = -2 -
    // 0.5x.
    const double factor = -1.0 / it->coefficient;
    m_cells.erase(it);
    m_constant *= factor;
    for (Cell& cell : m_cells) {
        cell.coefficient *= factor;
    }
}

void Row::solveFor(Symbol basic, Symbol entering) {
    // Rewrites basic = row as 0 = row - basic, then solves for entering. For example, b = 3 + 2e
    // gives e = -1.5 + 0.5b.
    add(basic, -1.0);
    solveFor(entering);
}

bool Row::substitute(Symbol symbol, const Row& row) {
    auto it = find(symbol);
    if (it == m_cells.end()) {
        // If the symbol is absent, the row is left untouched.
        return false;
    }
    const double coefficient = it->coefficient;
    m_cells.erase(it);
    // Adds coefficient * row in place of the symbol. For example, 1 + 3s with s = 2 + x becomes 7
    // + 3x.
    addRow(row, coefficient);
    return true;
}

// ---------------------------------------------------------------------------------------------
// SymbolicWeight

SymbolicWeight::SymbolicWeight(double level, double value) {
    // A zero value gives an empty weight, so isZero() holds.
    if (!nearZero(value)) {
        m_parts.push_back(Part{level, value});
    }
}

double SymbolicWeight::valueAt(double level) const {
    for (const Part& part : m_parts) {
        // Levels are matched by exact equality. A missing level counts as 0.
        if (part.level == level) {
            return part.value;
        }
    }
    return 0.0;
}

void SymbolicWeight::addScaled(const SymbolicWeight& other, double factor) {
    for (const Part& part : other.m_parts) {
        const double delta = factor * part.value;
        // Parts are few (one per priority in use), so a linear walk beats anything clever.
        auto it = m_parts.begin();
        // Walks past the higher levels to find the slot that keeps the parts in descending order.
        while (it != m_parts.end() && it->level > part.level) {
            ++it;
        }
        if (it != m_parts.end() && it->level == part.level) {
            it->value += delta;
            // A level whose sum cancels is removed, so isZero() and isNegative() only ever see
            // real parts.
            if (nearZero(it->value)) {
                m_parts.erase(it);
            }
        } else if (!nearZero(delta)) {
            m_parts.insert(it, Part{part.level, delta});
        }
    }
}

void SymbolicWeight::dropLevelsAbove(double level) {
    // Keeps the parts at or below the level.
    std::erase_if(m_parts, [level](const Part& part) { return part.level > level; });
}

int SymbolicWeight::compareScaled(const SymbolicWeight& a, double aFactor, const SymbolicWeight& b,
                                  double bFactor) {
    auto left = a.m_parts.begin();
    auto right = b.m_parts.begin();
    // Walks both part lists together in descending level order; a level missing on one side counts
    // as 0.
    while (left != a.m_parts.end() || right != b.m_parts.end()) {
        double level = 0.0;
        if (right == b.m_parts.end() || (left != a.m_parts.end() && left->level > right->level)) {
            level = left->level;
        } else {
            level = right->level;
        }
        double x = 0.0;
        double y = 0.0;
        if (left != a.m_parts.end() && left->level == level) {
            x = left->value * aFactor;
            ++left;
        }
        if (right != b.m_parts.end() && right->level == level) {
            y = right->value * bFactor;
            ++right;
        }
        // The highest level whose scaled values differ by more than epsilon decides. For example,
        // a = {1000:1, 1:5} and b = {1000:1, 1:2} tie at level 1000 and give 1 at level 1.
        if (!nearZero(x - y)) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Objective

std::vector<Objective::Entry>::iterator Objective::find(Symbol symbol) {
    // Returns the lower-bound position, which is also the insertion slot, so callers must check
    // the id before treating it as a match.
    auto it =
        std::lower_bound(m_entries.begin(), m_entries.end(), symbol.id,
                         [](const Entry& entry, std::uint32_t id) { return entry.symbol.id < id; });
    return it;
}

const SymbolicWeight* Objective::weightOf(Symbol symbol) const {
    auto it =
        std::lower_bound(m_entries.begin(), m_entries.end(), symbol.id,
                         [](const Entry& entry, std::uint32_t id) { return entry.symbol.id < id; });
    // The pointer refers into m_entries, so any later insert or erase on the objective can
    // invalidate it.
    return it != m_entries.end() && it->symbol.id == symbol.id ? &it->weight : nullptr;
}

void Objective::add(Symbol symbol, const SymbolicWeight& weight, double factor) {
    auto it = find(symbol);
    if (it != m_entries.end() && it->symbol.id == symbol.id) {
        it->weight.addScaled(weight, factor);
        // An entry whose weight cancels to zero is erased, so every stored entry carries a nonzero
        // weight.
        if (it->weight.isZero()) {
            m_entries.erase(it);
        }
        return;
    }
    SymbolicWeight scaled;
    scaled.addScaled(weight, factor);
    if (!scaled.isZero()) {
        // Inserting at the lower-bound position keeps the entries sorted by id.
        m_entries.insert(it, Entry{symbol, std::move(scaled)});
    }
}

void Objective::addRow(const Row& row, const SymbolicWeight& weight) {
    // The row's constant contributes weight * constant to the objective constant. For example, row
    // 5 + 2x - y adds 5w to the constant, 2w to x and -w to y.
    m_constant.addScaled(weight, row.constant());
    const std::vector<Cell>& cells = row.cells();
    // Short rows use per-entry add; longer rows do one linear merge into a new vector.
    if (cells.size() <= 2) {
        for (const Cell& cell : cells) {
            add(cell.symbol, weight, cell.coefficient);
        }
        return;
    }
    std::vector<Entry> merged;
    merged.reserve(m_entries.size() + cells.size());
    auto mine = m_entries.begin();
    auto theirs = cells.begin();
    while (mine != m_entries.end() || theirs != cells.end()) {
        if (theirs == cells.end() ||
            (mine != m_entries.end() && mine->symbol.id < theirs->symbol.id)) {
            merged.push_back(std::move(*mine++));
        } else if (mine == m_entries.end() || theirs->symbol.id < mine->symbol.id) {
            SymbolicWeight scaled;
            scaled.addScaled(weight, theirs->coefficient);
            if (!scaled.isZero()) {
                merged.push_back(Entry{theirs->symbol, std::move(scaled)});
            }
            ++theirs;
        } else {
            // A shared symbol accumulates the scaled weight, and the entry is dropped if the
            // weight cancels.
            mine->weight.addScaled(weight, theirs->coefficient);
            if (!mine->weight.isZero()) {
                merged.push_back(std::move(*mine));
            }
            ++mine;
            ++theirs;
        }
    }
    m_entries.swap(merged);
}

void Objective::substitute(Symbol symbol, const Row& row) {
    auto it = find(symbol);
    if (it == m_entries.end() || it->symbol.id != symbol.id) {
        return;
    }
    // The weight is moved out before the erase destroys the entry, then redistributed over the
    // row's symbols.
    SymbolicWeight weight = std::move(it->weight);
    m_entries.erase(it);
    addRow(row, weight);
}

void Objective::addToConstant(const SymbolicWeight& weight, double factor) {
    m_constant.addScaled(weight, factor);
}

void Objective::remove(Symbol symbol) {
    auto it = find(symbol);
    if (it != m_entries.end() && it->symbol.id == symbol.id) {
        m_entries.erase(it);
    }
}

void Objective::dropLevelsAbove(double level) {
    // Prunes the constant and every entry, then removes the entries that were left empty.
    m_constant.dropLevelsAbove(level);
    for (Entry& entry : m_entries) {
        entry.weight.dropLevelsAbove(level);
    }
    std::erase_if(m_entries, [](const Entry& entry) { return entry.weight.isZero(); });
}

Symbol Objective::firstNegative() const {
    for (const Entry& entry : m_entries) {
        // Entries are sorted by id, so the first match has the lowest id. isNegative() looks only
        // at the highest-level part.
        if (entry.symbol.kind != SymbolKind::Dummy && entry.weight.isNegative()) {
            return entry.symbol;
        }
    }
    return Symbol{};
}

} // namespace kit::tableau
