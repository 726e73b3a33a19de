#pragma once

// The constraint layout behind View's ViewLayoutEngine hook. One engine (shared, installed
// into View on first use) keeps one incremental solver for every view tree; constraints
// between trees are refused, so trees never interact. Each view that takes part gets four
// variables: minX, minY, width and height of its untransformed frame in its superview.
//
// - Views that translate their autoresizing mask into constraints (the default) keep their
//   frames: the frame enters as four required equalities, updated when the frame changes.
// - Other views get their frames from the solution; an intrinsic content size adds
//   `size <= intrinsic` at the content hugging priority (250 by default) and
//   `size >= intrinsic` at the compression resistance priority (750 by default). The size is
//   read when the view joins and again on View::invalidateIntrinsicContentSize.
// - A required constraint that conflicts with the required constraints present is logged once,
//   naming the views, and kept at priority 999 instead (broken). Broken constraints are tried
//   as required again after other constraints go away.
// - A layout pass re-solves incrementally, then each laid-out view places its subviews with
//   the View setters (frame, or bounds size and center for transformed views), so frame
//   changes inside animation blocks animate.

#include "platform/kit/ConstraintSolver.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <array>
#include <memory>
#include <vector>

namespace kit {

enum class LayoutAxis { Horizontal = 0, Vertical = 1 };

/// What the engine keeps for one view (View::layoutState()).
class ViewLayoutState {
public:
    ViewLayoutState();

    Variable minX, minY, width, height;
    /// Whether the variables are in the solver.
    bool tracked = false;
    /// The mode the solver currently has for the view (pins or intrinsic size).
    bool translating = true;
    std::vector<Constraint> pins;
    std::array<double, 4> pinValues{};
    std::vector<Constraint> intrinsic;
    gfx::Size intrinsicSize{View::kNoIntrinsicMetric, View::kNoIntrinsicMetric};
    std::array<double, 2> hugging{Strength::kLow, Strength::kLow};
    std::array<double, 2> compression{Strength::kHigh, Strength::kHigh};

    /// Constraints installed on the view.
    std::vector<std::shared_ptr<LayoutConstraint>> installed;
    /// Constraints the maker made for the view (ConstraintMaker).
    std::vector<std::shared_ptr<LayoutConstraint>> made;
};

double contentHuggingPriority(const View& view, LayoutAxis axis);
void setContentHuggingPriority(View& view, LayoutAxis axis, double priority);
double contentCompressionResistancePriority(const View& view, LayoutAxis axis);
void setContentCompressionResistancePriority(View& view, LayoutAxis axis, double priority);

/// The view's state, made on first use.
ViewLayoutState& layoutStateOf(View& view);

class ConstraintLayoutEngine : public ViewLayoutEngine {
public:
    /// The engine, installed with View::setLayoutEngine when it is not yet.
    static ConstraintLayoutEngine& shared();

    /// `container` null: the nearest common ancestor of the items. False (logged) when refused.
    bool activate(const std::shared_ptr<LayoutConstraint>& constraint,
                  const std::shared_ptr<View>& container);
    void deactivate(const std::shared_ptr<LayoutConstraint>& constraint);
    void constantDidChange(LayoutConstraint& constraint);
    /// False (the caller keeps the old priority) when refused.
    bool priorityWillChange(LayoutConstraint& constraint, double priority);
    void huggingOrCompressionDidChange(View& view);

    /// Every active constraint.
    std::size_t activeConstraintCount() const { return m_active.size(); }
    /// How many times a constraint went into the solver so far (tests count a change's work).
    std::size_t solverAdditions() const { return m_solverAdditions; }
    SolverStats solverStats() const { return m_solver.stats(); }

    void layoutPassWillBegin(View& root) override;
    void layoutSubviews(View& view) override;
    void hierarchyDidChange(View& view) override;
    void intrinsicContentSizeDidChange(View& view) override;

private:
    struct Tracked {
        std::weak_ptr<View> view;
        std::shared_ptr<ViewLayoutState> state;
    };

    ViewLayoutState& track(View& view);
    void untrack(ViewLayoutState& state);
    void setMode(View& view, ViewLayoutState& state);
    void syncPins(View& view, ViewLayoutState& state);
    void syncIntrinsic(View& view, ViewLayoutState& state);
    void removeFromSolver(LayoutConstraint& constraint);
    /// Out of the solver now, or with the others of a prune when one runs.
    void removeSolverConstraint(const Constraint& constraint);
    /// The view a constraint's positions are measured in (the items' nearest common ancestor;
    /// the item for a size alone, its superview for a position alone); null when none.
    static const View* referenceOf(const LayoutConstraint& constraint);
    /// Adds at the constraint's priority; a conflicting required one is broken (logged when
    /// `logBreak`) and added at 999.
    bool addToSolver(LayoutConstraint& constraint, bool logBreak = true);
    void prune();
    void pruneGone();
    void retryBroken();
    void solveIfNeeded();
    void markDirty(const std::shared_ptr<View>& container);

    ConstraintSolver m_solver;
    std::vector<std::shared_ptr<LayoutConstraint>> m_active;
    std::vector<Tracked> m_tracked;
    bool m_dirty = false;
    bool m_retryBroken = false;
    std::size_t m_solverAdditions = 0;
    /// Solved since the last check for views whose frames differ from the solution.
    bool m_unplaced = false;
    /// While a prune runs: the solver constraints it takes out, removed together at its end.
    std::vector<Constraint>* m_leaving = nullptr;
};

} // namespace kit
