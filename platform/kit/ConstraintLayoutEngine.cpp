/*
 * Turns views and their layout constraints into variables and linear constraints of one
 * ConstraintSolver, then writes the solved frames back into the views. Each tracked view gets
 * minX, minY, width and height variables, with minX and minY relative to its superview. A view
 * that translates its autoresizing mask is pinned to its current frame, and any other view gets
 * hugging and compression constraints from its intrinsic size. activate, deactivate,
 * constantDidChange and hierarchyDidChange edit the solver and set m_dirty. layoutPassWillBegin
 * prunes, syncs pins, retries broken constraints and solves, and layoutSubviews then places
 * constrained children.
 */
#include "platform/kit/ConstraintLayoutEngine.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

namespace kit {

namespace {

constexpr const char* kConstraintLayoutEngineLog = "kit.layout";
// The priority for broken required constraints and conflicting frame pins: just under
// Strength::kRequired, so they still outweigh kHigh and every lower preference.
constexpr double kBrokenPriority = 999.0;
// Solved and current frames closer than this count as equal, so rounding never triggers a
// re-placement.
constexpr double kTolerance = 1e-6;

/// The untransformed frame: bounds size placed around the center by the anchor point.
gfx::Rect alignmentRect(const View& view) {
    // For example, center (100, 50) with anchor (0.5, 0.5) and size 40 × 20 gives origin (80, 40).
    const gfx::Size size = view.bounds().size;
    const gfx::Point anchor = view.anchorPoint();
    const gfx::Point center = view.center();
    return {center.x - anchor.x * size.width, center.y - anchor.y * size.height, size.width,
            size.height};
}

bool nearlyEqual(const gfx::Rect& a, const gfx::Rect& b) {
    return std::fabs(a.origin.x - b.origin.x) <= kTolerance &&
           std::fabs(a.origin.y - b.origin.y) <= kTolerance &&
           std::fabs(a.size.width - b.size.width) <= kTolerance &&
           std::fabs(a.size.height - b.size.height) <= kTolerance;
}

// A negative solved width or height is placed as zero; the origin is kept as solved.
gfx::Rect solvedRect(const ViewLayoutState& state) {
    return {state.minX.value(), state.minY.value(), std::max(0.0, state.width.value()),
            std::max(0.0, state.height.value())};
}

// Every view on a's chain up to its root, a included, is recorded; the first view of b's chain
// found there is the nearest shared one. Views in separate trees yield null.
View* nearestCommonAncestor(View* a, View* b) {
    std::unordered_set<const View*> ancestors;
    for (auto v = a->sharedView(); v; v = v->superview()) {
        ancestors.insert(v.get());
    }
    for (auto v = b->sharedView(); v; v = v->superview()) {
        if (ancestors.count(v.get()) != 0) {
            return v.get();
        }
    }
    return nullptr;
}

} // namespace

ViewLayoutState::ViewLayoutState() = default;

// The state is created on first use and stored on the view.
ViewLayoutState& layoutStateOf(View& view) {
    if (!view.layoutState()) {
        view.setLayoutState(std::make_shared<ViewLayoutState>());
    }
    return *view.layoutState();
}

double contentHuggingPriority(const View& view, LayoutAxis axis) {
    const auto& state = view.layoutState();
    // With no state, a view reports the default hugging priority of Strength::kLow; compression
    // resistance defaults to kHigh.
    return state ? state->hugging[static_cast<std::size_t>(axis)] : Strength::kLow;
}

void setContentHuggingPriority(View& view, LayoutAxis axis, double priority) {
    // An invalid priority leaves the stored one unchanged.
    if (!Strength::isValid(priority)) {
        base::Log::warning(kConstraintLayoutEngineLog, "ignored an invalid content hugging priority");
        return;
    }
    layoutStateOf(view).hugging[static_cast<std::size_t>(axis)] = priority;
    // The intrinsic constraints are re-added with the new priority, but only for tracked views
    // that do not translate their frame.
    ConstraintLayoutEngine::shared().huggingOrCompressionDidChange(view);
}

double contentCompressionResistancePriority(const View& view, LayoutAxis axis) {
    const auto& state = view.layoutState();
    return state ? state->compression[static_cast<std::size_t>(axis)] : Strength::kHigh;
}

void setContentCompressionResistancePriority(View& view, LayoutAxis axis, double priority) {
    if (!Strength::isValid(priority)) {
        base::Log::warning(kConstraintLayoutEngineLog, "ignored an invalid compression resistance priority");
        return;
    }
    layoutStateOf(view).compression[static_cast<std::size_t>(axis)] = priority;
    ConstraintLayoutEngine::shared().huggingOrCompressionDidChange(view);
}

ConstraintLayoutEngine& ConstraintLayoutEngine::shared() {
    // One engine for the process. It is re-registered with View whenever View reports a different
    // engine.
    static const std::shared_ptr<ConstraintLayoutEngine> engine =
        std::make_shared<ConstraintLayoutEngine>();
    if (View::layoutEngine() != engine.get()) {
        View::setLayoutEngine(engine);
    }
    return *engine;
}

// --- Views ---------------------------------------------------------------------------------

ViewLayoutState& ConstraintLayoutEngine::track(View& view) {
    ViewLayoutState& state = layoutStateOf(view);
    // translating is set to the opposite of the view's flag, so setMode always sees a change and
    // installs either frame pins or intrinsic constraints.
    if (!state.tracked) {
        state.tracked = true;
        state.translating = !view.translatesAutoresizingMaskIntoConstraints();
        // The entry keeps the state reachable after the view has gone, so pruneGone can still
        // untrack it.
        m_tracked.push_back({view.sharedView(), view.layoutState()});
        setMode(view, state);
    }
    return state;
}

void ConstraintLayoutEngine::untrack(ViewLayoutState& state) {
    // Removal goes through removeSolverConstraint so that during prune these constraints join the
    // batch.
    for (const auto& c : state.pins) {
        removeSolverConstraint(c);
    }
    for (const auto& c : state.intrinsic) {
        removeSolverConstraint(c);
    }
    state.pins.clear();
    state.intrinsic.clear();
    state.tracked = false;
    m_dirty = true;
}

void ConstraintLayoutEngine::setMode(View& view, ViewLayoutState& state) {
    const bool translating = view.translatesAutoresizingMaskIntoConstraints();
    if (translating == state.translating) {
        return;
    }
    // Switching modes drops every pin and intrinsic constraint before the new mode's constraints
    // are added.
    state.translating = translating;
    m_dirty = true;
    for (const auto& c : state.pins) {
        static_cast<void>(m_solver.removeConstraint(c));
    }
    state.pins.clear();
    for (const auto& c : state.intrinsic) {
        static_cast<void>(m_solver.removeConstraint(c));
    }
    state.intrinsic.clear();
    if (!translating) {
        // The required frame pins are gone, so constraints broken against them may fit now.
        m_retryBroken = true;
        syncIntrinsic(view, state);
        return;
    }
    // Pins are required equalities to the current untransformed frame. A pin that conflicts is
    // added again at kBrokenPriority, so the frame still pulls without failing.
    const gfx::Rect r = alignmentRect(view);
    state.pinValues = {r.origin.x, r.origin.y, r.size.width, r.size.height};
    const std::array<Variable, 4> vars{state.minX, state.minY, state.width, state.height};
    for (std::size_t i = 0; i < 4; ++i) {
        Constraint pin(Expression(vars[i]) - state.pinValues[i], Relation::Equal);
        if (m_solver.addConstraint(pin).status == SolverStatus::Unsatisfiable) {
            base::Log::warning(kConstraintLayoutEngineLog, "the frame of " + describeView(view) +
                                                 " conflicts with its constraints; keeping "
                                                 "it below required");
            pin = pin.withPriority(kBrokenPriority);
            static_cast<void>(m_solver.addConstraint(pin));
        }
        state.pins.push_back(pin);
    }
}

void ConstraintLayoutEngine::syncPins(View& view, ViewLayoutState& state) {
    // Only translating views with their full set of four pins are synced.
    if (!state.translating || state.pins.size() != 4) {
        return;
    }
    const gfx::Rect r = alignmentRect(view);
    const std::array<double, 4> values{r.origin.x, r.origin.y, r.size.width, r.size.height};
    for (std::size_t i = 0; i < 4; ++i) {
        // The comparison is exact. Unchanged values cost no solver edit, and a non-finite frame
        // value leaves the old pin in place.
        if (values[i] == state.pinValues[i] || !std::isfinite(values[i])) {
            continue;
        }
        state.pinValues[i] = values[i];
        m_dirty = true;
        // The pin reads `var - value == 0`, so its constant is the new frame value.
        const auto result = m_solver.setConstant(state.pins[i], values[i]);
        if (result.status == SolverStatus::Unsatisfiable) {
            base::Log::warning(kConstraintLayoutEngineLog, "the frame of " + describeView(view) +
                                                 " conflicts with its constraints; keeping "
                                                 "it below required");
            // A pin whose new value conflicts is replaced by a pin of priority 999 with that
            // value.
            static_cast<void>(m_solver.removeConstraint(state.pins[i]));
            const std::array<Variable, 4> vars{state.minX, state.minY, state.width, state.height};
            state.pins[i] =
                Constraint(Expression(vars[i]) - values[i], Relation::Equal, kBrokenPriority);
            static_cast<void>(m_solver.addConstraint(state.pins[i]));
        }
    }
}

void ConstraintLayoutEngine::syncIntrinsic(View& view, ViewLayoutState& state) {
    for (const auto& c : state.intrinsic) {
        static_cast<void>(m_solver.removeConstraint(c));
    }
    state.intrinsic.clear();
    m_dirty = true;
    if (state.translating) {
        return;
    }
    // For example, an intrinsic width of 120 with hugging 250 and compression 750 weakly keeps
    // width ≤ 120 and more strongly keeps width ≥ 120.
    state.intrinsicSize = view.intrinsicContentSize();
    const std::array<double, 2> metrics{state.intrinsicSize.width, state.intrinsicSize.height};
    const std::array<Variable, 2> vars{state.width, state.height};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        // A negative, NaN or infinite metric means no intrinsic size on that axis, and no
        // constraint is added for it.
        if (!(metrics[axis] >= 0) || !std::isfinite(metrics[axis])) {
            continue;
        }
        const Constraint hug(Expression(vars[axis]) - metrics[axis], Relation::LessOrEqual,
                             state.hugging[axis]);
        const Constraint resist(Expression(vars[axis]) - metrics[axis], Relation::GreaterOrEqual,
                                state.compression[axis]);
        for (const auto& c : {hug, resist}) {
            // Only constraints the solver accepted are remembered, so later removals never name
            // unknown ones.
            if (m_solver.addConstraint(c)) {
                state.intrinsic.push_back(c);
            } else {
                base::Log::warning(kConstraintLayoutEngineLog,
                                   "could not add the intrinsic size of " + describeView(view));
            }
        }
    }
}

void ConstraintLayoutEngine::intrinsicContentSizeDidChange(View& view) {
    const auto& state = view.layoutState();
    // Views that are untracked or translate their frame have no intrinsic constraints, so nothing
    // changes for them.
    if (state && state->tracked && !state->translating) {
        syncIntrinsic(view, *state);
        markDirty(view.sharedView());
    }
}

void ConstraintLayoutEngine::huggingOrCompressionDidChange(View& view) {
    intrinsicContentSizeDidChange(view);
}

// --- Constraints ---------------------------------------------------------------------------

namespace {

// `track` lets addToSolver bring each view's mode and pins up to date as its variables are first
// used.
struct ExpressionBuilder {
    std::function<ViewLayoutState&(View&)> track;

    // Sums minX (or minY) of the view and each ancestor below the reference. A at 10 inside B at
    // 20 inside the reference gives A's left as 10 + 20 = 30. A null reference sums up to the
    // root.
    Expression origin(View& view, const View* reference, bool horizontal) const {
        Expression e;
        for (auto v = view.sharedView(); v && v.get() != reference; v = v->superview()) {
            ViewLayoutState& s = track(*v);
            e += horizontal ? s.minX : s.minY;
        }
        return e;
    }

    Expression attribute(View& view, LayoutAttribute attribute, const View* reference) const {
        ViewLayoutState& s = track(view);
        switch (attribute) {
        // Sizes need no reference: width and height are the same variables in any coordinate
        // space.
        case LayoutAttribute::Width:
            return s.width;
        case LayoutAttribute::Height:
            return s.height;
        case LayoutAttribute::Left:
        // Leading and trailing map to the same expressions as left and right.
        case LayoutAttribute::Leading:
            return origin(view, reference, true);
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
            return origin(view, reference, true) + s.width;
        case LayoutAttribute::CenterX:
            return origin(view, reference, true) + 0.5 * Expression(s.width);
        case LayoutAttribute::Top:
            return origin(view, reference, false);
        case LayoutAttribute::Bottom:
            return origin(view, reference, false) + s.height;
        case LayoutAttribute::CenterY:
            return origin(view, reference, false) + 0.5 * Expression(s.height);
        case LayoutAttribute::NotAnAttribute:
            break;
        }
        // NotAnAttribute yields an empty expression, so that side contributes nothing.
        return {};
    }
};

} // namespace

// With two items, positions are measured in their nearest shared view. With one item, a size
// attribute is measured in the item itself and a position in its superview. A missing item gives
// null.
const View* ConstraintLayoutEngine::referenceOf(const LayoutConstraint& c) {
    const auto first = c.firstItem();
    const auto second = c.secondItem();
    if (!first || (c.m_secondAttribute != LayoutAttribute::NotAnAttribute && !second)) {
        return nullptr;
    }
    if (second) {
        return nearestCommonAncestor(first.get(), second.get());
    }
    return isSizeAttribute(c.m_firstAttribute) ? first.get() : first->superview().get();
}

bool ConstraintLayoutEngine::addToSolver(LayoutConstraint& c, bool logBreak) {
    const auto first = c.firstItem();
    const auto second = c.secondItem();
    if (!first || (c.m_secondAttribute != LayoutAttribute::NotAnAttribute && !second)) {
        return false;
    }
    const View* reference = referenceOf(c);
    // Two items with no shared view cannot be expressed in one coordinate space.
    if (second && reference == nullptr) {
        return false;
    }
    // A view may have stopped (or started) translating its frame since it was tracked: the
    // maker turns the translation off just before it activates a view's first constraints.
    // Bring its mode and frame pins up to date first, so that stale pins of the old frame (a
    // zero frame, typically) are not taken for required constraints this one conflicts with.
    ExpressionBuilder build{[this](View& v) -> ViewLayoutState& {
        ViewLayoutState& state = track(v);
        setMode(v, state);
        syncPins(v, state);
        return state;
    }};
    Expression e = build.attribute(*first, c.m_firstAttribute, reference);
    if (second) {
        e -= build.attribute(*second, c.m_secondAttribute, reference) * c.m_multiplier;
    }
    e -= c.m_constant;
    const bool required = Strength::isRequired(c.m_priority);
    // A constraint already marked broken goes straight in at priority 999 instead of failing again
    // as required.
    const double priority = required && c.m_broken ? kBrokenPriority : c.m_priority;
    Constraint solverConstraint(e, c.m_relation, priority);
    auto result = m_solver.addConstraint(solverConstraint);
    // A required constraint that conflicts is marked broken and added once more at priority 999. A
    // preference that fails is not retried.
    if (result.status == SolverStatus::Unsatisfiable && required && !c.m_broken) {
        c.m_broken = true;
        if (logBreak) {
            base::Log::warning(kConstraintLayoutEngineLog,
                               "unable to satisfy " + c.describe() +
                                   " together with the required constraints present; breaking "
                                   "it (kept at priority 999)");
        }
        solverConstraint = Constraint(e, c.m_relation, kBrokenPriority);
        result = m_solver.addConstraint(solverConstraint);
    }
    if (!result) {
        base::Log::warning(kConstraintLayoutEngineLog, "could not add " + c.describe() + ": " + result.message);
        return false;
    }
    // The solver handle is stored so that removal, constant and priority changes can reach the
    // same solver constraint later.
    c.m_solverConstraint = solverConstraint;
    m_dirty = true;
    // Counts successful additions; the count is only incremented here.
    ++m_solverAdditions;
    return true;
}

void ConstraintLayoutEngine::removeSolverConstraint(const Constraint& constraint) {
    // While prune runs, removals are collected for one batched solver call instead of being made
    // one by one.
    if (m_leaving != nullptr) {
        m_leaving->push_back(constraint);
    } else {
        static_cast<void>(m_solver.removeConstraint(constraint));
    }
}

void ConstraintLayoutEngine::removeFromSolver(LayoutConstraint& c) {
    if (c.m_solverConstraint) {
        removeSolverConstraint(*c.m_solverConstraint);
        c.m_solverConstraint.reset();
        m_dirty = true;
    }
}

void ConstraintLayoutEngine::markDirty(const std::shared_ptr<View>& container) {
    m_dirty = true;
    if (container) {
        container->setNeedsLayout();
        if (const auto super = container->superview()) {
            super->setNeedsLayout();
        }
    }
}

bool ConstraintLayoutEngine::activate(const std::shared_ptr<LayoutConstraint>& c,
                                      const std::shared_ptr<View>& container) {
    if (!c || c->m_active) {
        return c != nullptr;
    }
    prune();
    const auto first = c->firstItem();
    const auto second = c->secondItem();
    if (!first || (c->m_secondAttribute != LayoutAttribute::NotAnAttribute && !second)) {
        base::Log::warning(kConstraintLayoutEngineLog, "cannot activate " + c->describe() + ": an item is gone");
        return false;
    }
    // A constraint with one item is hosted on that item.
    View* nca = second ? nearestCommonAncestor(first.get(), second.get()) : first.get();
    if (nca == nullptr) {
        const auto w1 = first->window();
        const auto w2 = second->window();
        const bool differentWindows = w1 && w2 && w1 != w2;
        base::Log::warning(kConstraintLayoutEngineLog,
                           "cannot activate " + c->describe() +
                               (differentWindows ? ": the views are in different windows"
                                                 : ": the views have no common ancestor"));
        return false;
    }
    std::shared_ptr<View> host = container ? container : nca->sharedView();
    // An explicit container must hold both items.
    if (container &&
        (!first->isDescendantOf(*container) || (second && !second->isDescendantOf(*container)))) {
        base::Log::warning(kConstraintLayoutEngineLog, "cannot install " + c->describe() + " on " +
                                             describeView(*container) +
                                             ": its items are not inside that view");
        return false;
    }
    // The flag is cleared so the first addition is tried as required.
    c->m_broken = false;
    if (!addToSolver(*c)) {
        return false;
    }
    c->m_active = true;
    c->m_container = host;
    // The constraint is listed both on its host and in m_active; deactivate removes it from both.
    layoutStateOf(*host).installed.push_back(c);
    m_active.push_back(c);
    markDirty(host);
    return true;
}

void ConstraintLayoutEngine::deactivate(const std::shared_ptr<LayoutConstraint>& c) {
    if (!c || !c->m_active) {
        return;
    }
    // This reference keeps the constraint alive while it is erased from the lists, even when `c`
    // names one of their elements.
    const auto keep = c;
    removeFromSolver(*c);
    c->m_active = false;
    c->m_broken = false;
    const auto host = c->m_container.lock();
    c->m_container.reset();
    if (host && host->layoutState()) {
        auto& list = host->layoutState()->installed;
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
    }
    m_active.erase(std::remove(m_active.begin(), m_active.end(), c), m_active.end());
    // Freed room may let broken required constraints fit, so they are retried on the next pass.
    m_retryBroken = true;
    markDirty(host);
}

void ConstraintLayoutEngine::constantDidChange(LayoutConstraint& c) {
    if (!c.m_active || !c.m_solverConstraint) {
        return;
    }
    // A conflicting constant is handled by removing and re-adding the constraint, which lets a
    // required one fall back to priority 999.
    const auto result = m_solver.setConstant(*c.m_solverConstraint, c.m_constant);
    if (result.status == SolverStatus::Unsatisfiable) {
        removeFromSolver(c);
        static_cast<void>(addToSolver(c));
    } else if (!result) {
        base::Log::warning(kConstraintLayoutEngineLog, "could not change the constant of " + c.describe() + ": " +
                                             result.message);
    }
    m_dirty = true;
    markDirty(c.m_container.lock());
}

// Returns whether the caller may store the new priority. Inactive constraints accept any valid
// value, and an active one cannot cross between required and optional.
bool ConstraintLayoutEngine::priorityWillChange(LayoutConstraint& c, double priority) {
    if (!Strength::isValid(priority)) {
        base::Log::warning(kConstraintLayoutEngineLog, "ignored an invalid priority for " + c.describe());
        return false;
    }
    if (!c.m_active) {
        return true;
    }
    if (Strength::isRequired(priority) != Strength::isRequired(c.m_priority)) {
        base::Log::warning(kConstraintLayoutEngineLog, "cannot move active " + c.describe() +
                                             " between required and optional; deactivate "
                                             "it first");
        return false;
    }
    // Required priorities are all 1000 after the validity check, so only preferences need a solver
    // change.
    if (!Strength::isRequired(priority) && c.m_solverConstraint) {
        const auto result = m_solver.setPriority(*c.m_solverConstraint, priority);
        if (!result) {
            base::Log::warning(kConstraintLayoutEngineLog, "could not change the priority of " + c.describe() +
                                                 ": " + result.message);
            return false;
        }
        markDirty(c.m_container.lock());
    }
    return true;
}

// --- Passes --------------------------------------------------------------------------------

void ConstraintLayoutEngine::prune() {
    // The constraints of views that went away (typically a whole screen) leave the solver
    // together, which costs no pivot for those that touch no view still there.
    std::vector<Constraint> leaving;
    // m_leaving points at a local vector only for the length of pruneGone.
    m_leaving = &leaving;
    pruneGone();
    m_leaving = nullptr;
    if (!leaving.empty()) {
        static_cast<void>(m_solver.removeConstraints(leaving));
    }
}

void ConstraintLayoutEngine::pruneGone() {
    std::vector<std::shared_ptr<LayoutConstraint>> gone;
    // Constraints are collected first because deactivate erases from m_active.
    for (const auto& c : m_active) {
        if (c->m_first.expired() || c->m_container.expired() ||
            (c->m_secondAttribute != LayoutAttribute::NotAnAttribute && c->m_second.expired())) {
            gone.push_back(c);
        }
    }
    for (const auto& c : gone) {
        deactivate(c);
    }
    // Expired views are untracked and dropped from m_tracked in the same pass.
    const auto end = std::remove_if(m_tracked.begin(), m_tracked.end(), [this](Tracked& t) {
        if (t.view.expired()) {
            untrack(*t.state);
            return true;
        }
        return false;
    });
    m_tracked.erase(end, m_tracked.end());
}

void ConstraintLayoutEngine::retryBroken() {
    m_retryBroken = false;
    // This iterates a copy because deactivate edits m_active.
    const auto active = m_active;
    for (const auto& c : active) {
        if (c->m_broken && Strength::isRequired(c->m_priority)) {
            removeFromSolver(*c);
            // Each broken required constraint is tried at full priority again, quietly. It is
            // broken anew if it still conflicts, and deactivated if it cannot be added at all.
            c->m_broken = false;
            if (!addToSolver(*c, false)) {
                deactivate(c);
            }
        }
    }
}

void ConstraintLayoutEngine::solveIfNeeded() {
    // The solver runs only after an edit. m_unplaced records that a new solution has yet to be
    // pushed to views.
    if (m_dirty) {
        m_solver.updateVariables();
        m_dirty = false;
        m_unplaced = true;
    }
}

void ConstraintLayoutEngine::layoutPassWillBegin(View& root) {
    static_cast<void>(root);
    if (m_tracked.empty()) {
        return;
    }
    // Dead views go first, then each tracked view's mode and frame pins catch up with changes made
    // since the last pass.
    prune();
    for (const auto& t : m_tracked) {
        const auto view = t.view.lock();
        if (!view) {
            continue;
        }
        setMode(*view, *t.state);
        syncPins(*view, *t.state);
    }
    if (m_retryBroken) {
        retryBroken();
    }
    solveIfNeeded();
    if (!m_unplaced) {
        return;
    }
    // A new solution: every view whose frame differs gets placed by its superview's layout.
    // Frames set by hand are left alone until the solution changes again.
    m_unplaced = false;
    // Only superviews of constrained views whose frame differs from the solution are asked to lay
    // out.
    for (const auto& t : m_tracked) {
        const auto view = t.view.lock();
        if (!view || t.state->translating) {
            continue;
        }
        if (!nearlyEqual(solvedRect(*t.state), alignmentRect(*view))) {
            if (const auto super = view->superview()) {
                super->setNeedsLayout();
            }
        }
    }
}

void ConstraintLayoutEngine::layoutSubviews(View& view) {
    if (m_tracked.empty()) {
        return;
    }
    // A frame set on the view itself before its layout is pinned now, so its children are solved
    // against it.
    if (const auto& own = view.layoutState(); own && own->tracked && own->translating) {
        syncPins(view, *own);
    }
    if (m_retryBroken) {
        retryBroken();
    }
    solveIfNeeded();
    const auto children = view.subviews();
    for (const auto& child : children) {
        const auto& state = child->layoutState();
        // The live flag is checked too, since setMode may not have run since the view changed
        // modes.
        if (!state || !state->tracked || state->translating ||
            child->translatesAutoresizingMaskIntoConstraints()) {
            continue;
        }
        const gfx::Rect r = solvedRect(*state);
        // A non-finite solution is not applied; a frame already at the solution is left as it is.
        if (!r.isFinite() || nearlyEqual(r, alignmentRect(*child))) {
            continue;
        }
        // By bounds and center (a transformed view keeps its transform), never by a frame
        // setter that a view may have given meanings of its own.
        const gfx::Rect placed = r.standardized();
        const gfx::Rect b = child->bounds();
        // Bounds change only when the size differs, which keeps the bounds origin.
        if (!(b.size == placed.size)) {
            child->setBounds({b.origin, placed.size});
        }
        const gfx::Point anchor = child->anchorPoint();
        // This inverts alignmentRect: placed (80, 40, 40 × 20) with anchor (0.5, 0.5) gives center
        // (100, 50).
        child->setCenter({placed.origin.x + anchor.x * placed.size.width,
                          placed.origin.y + anchor.y * placed.size.height});
    }
}

namespace {

/// The views of `view`'s subtree (itself included) that the engine tracks.
void collectTracked(const View& view, std::unordered_set<const View*>& found) {
    // Recurses through the whole subtree, the root included.
    if (const auto& state = view.layoutState(); state && state->tracked) {
        found.insert(&view);
    }
    for (const auto& subview : view.subviews()) {
        collectTracked(*subview, found);
    }
}

} // namespace

void ConstraintLayoutEngine::hierarchyDidChange(View& view) {
    // With no active constraints, no move can affect any.
    if (m_active.empty()) {
        return;
    }
    // The constraints on views of the moved subtree. Every view an active constraint is on is
    // tracked (it was added to the solver), so a subtree without a tracked view, like most views
    // added, has none.
    std::unordered_set<const View*> moved;
    collectTracked(view, moved);
    if (moved.empty()) {
        return;
    }
    std::vector<std::shared_ptr<LayoutConstraint>> affected;
    for (const auto& c : m_active) {
        const auto first = c->firstItem();
        const auto second = c->secondItem();
        // Constraints with an item in the moved subtree may now span different ancestors.
        if ((first && moved.contains(first.get())) || (second && moved.contains(second.get()))) {
            affected.push_back(c);
        }
    }
    bool changed = false;
    for (const auto& c : affected) {
        const auto first = c->firstItem();
        const auto second = c->secondItem();
        const auto host = c->container();
        // Still hosted means both items are still inside the constraint's container.
        const bool stillHosted = first && host && first->isDescendantOf(*host) &&
                                 (c->m_secondAttribute == LayoutAttribute::NotAnAttribute ||
                                  (second && second->isDescendantOf(*host)));
        // A constraint measured inside the moved subtree (its reference view is the subtree's
        // root or below) reads the same variables wherever the subtree goes: removing and
        // adding it again cost a screen's whole set of constraints on every push and pop.
        const View* reference = stillHosted ? referenceOf(*c) : nullptr;
        if (reference != nullptr && (reference == &view || reference->isDescendantOf(view))) {
            continue;
        }
        changed = true;
        // Others are removed and re-added against their new ancestors; those no longer hosted, or
        // that can no longer be added, are deactivated.
        removeFromSolver(*c);
        if (!stillHosted || !addToSolver(*c)) {
            deactivate(c);
        }
    }
    if (changed) {
        // The superview may be null; markDirty then only sets m_dirty.
        markDirty(view.superview());
    }
}

} // namespace kit
