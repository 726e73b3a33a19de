/*
 * Tests layout by constraints: anchors build constraints, and activation installs each on a view
 * that holds both items. The shared ConstraintLayoutEngine solves them on layoutIfNeeded or on a
 * window pass and writes frames. Along the way the tests cover priorities against intrinsic sizes,
 * broken and refused constraints (with warnings logged under "kit.layout"), changes to the view
 * tree, and the pruning of dropped trees. The fixture is a 320 by 480 root plus a log sink whose
 * captured lines the tests count.
 */
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/ConstraintLayoutEngine.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/ViewAnimation.h"
#include "platform/kit/Window.h"

#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kit::LayoutConstraint;
using kit::View;

/// A view with an intrinsic size, like a one-line label.
class LabelView : public View {
public:
    // Reports m_size, which is 60 by 20 until setSize. setSize calls
    // invalidateIntrinsicContentSize so that the next pass measures the new size.
    gfx::Size intrinsicContentSize() const override { return m_size; }
    void setSize(gfx::Size size) {
        m_size = size;
        invalidateIntrinsicContentSize();
    }

private:
    gfx::Size m_size{60, 20};
};

class LayoutConstraintTest : public kittest::KitTest {
protected:
    LayoutConstraintTest() { m_root = View::make({0, 0, 320, 480}); }

    // Turns off frame translation before adding the view, so its constraints decide where it goes.
    std::shared_ptr<View> addChild(std::shared_ptr<View> view = nullptr) {
        if (!view) {
            view = View::make();
        }
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        m_root->addSubview(view);
        return view;
    }

    void layout() { m_root->layoutIfNeeded(); }

    std::shared_ptr<View> m_root;
    std::vector<std::string> m_lines;
    // Collects warnings and worse in the "kit.layout" category while the fixture lives. m_lines is
    // declared first, so it is built before the sink and destroyed after it.
    base::ScopedLogSink m_sink{
        [this](base::LogLevel level, std::string_view category, std::string_view message) {
            if (level >= base::LogLevel::Warning && category == "kit.layout") {
                m_lines.emplace_back(message);
            }
        }};
};

// Adds required constraints putting v's left and top at super's plus x and y.
void pinTopLeft(const std::shared_ptr<View>& v, const std::shared_ptr<View>& super, double x,
                double y) {
    LayoutConstraint::activate({v->leftAnchor().constraintEqualTo(super->leftAnchor(), x),
                                v->topAnchor().constraintEqualTo(super->topAnchor(), y)});
}

// The root width is 320. a's width is 0.5 * 320 - 10 = 150. b's leading edge is 10 + 150 + 8 =
// 168. b's top must be at least 65 and at least 100, so it is 100. b's width lies between 30 and
// 0.25 * 150 = 37.5, and its height is 2 * 40 = 80.
TEST_F(LayoutConstraintTest, AnchorsWithRelationsMultipliersAndConstants) {
    const auto a = addChild();
    const auto b = addChild();
    pinTopLeft(a, m_root, 10, 20);
    LayoutConstraint::activate({
        a->widthAnchor().constraintEqualTo(m_root->widthAnchor(), 0.5, -10), // 150
        a->heightAnchor().constraintEqualToConstant(40),
        b->leadingAnchor().constraintEqualTo(a->trailingAnchor(), 8),            // 168
        b->topAnchor().constraintGreaterThanOrEqualTo(a->bottomAnchor(), 5),     // >= 65
        b->topAnchor().constraintGreaterThanOrEqualTo(m_root->topAnchor(), 100), // wins
        b->widthAnchor().constraintLessThanOrEqualTo(a->widthAnchor(), 0.25, 0), // <= 37.5
        b->widthAnchor().constraintGreaterThanOrEqualToConstant(30),
        b->heightAnchor().constraintEqualTo(a->heightAnchor(), 2, 0), // 80
    });
    // Make b's width determined: as wide as allowed.
    auto wide = b->widthAnchor().constraintEqualToConstant(1000);
    // The low-priority 1000 pulls b's width up to its 37.5 maximum, so the width is fully
    // determined.
    wide->setPriority(kit::Strength::kLow);
    wide->setActive(true);
    layout();
    EXPECT_EQ(a->frame(), gfx::Rect(10, 20, 150, 40));
    EXPECT_EQ(b->frame(), gfx::Rect(168, 100, 37.5, 80));
}

// outer is 200 by 100 centred in 320 by 480, which gives (60, 190). inner's left is the root's
// left + 70, which is 70 - 60 = 10 in outer's coordinates. Its bottom is 100 - 10 = 90 within
// outer, so its y is 90 - 30 = 60.
TEST_F(LayoutConstraintTest, CentersAndNestedViewsUseTheirSuperviewsCoordinates) {
    const auto outer = addChild();
    const auto inner = View::make();
    inner->setTranslatesAutoresizingMaskIntoConstraints(false);
    outer->addSubview(inner);
    LayoutConstraint::activate({
        outer->centerXAnchor().constraintEqualTo(m_root->centerXAnchor()),
        outer->centerYAnchor().constraintEqualTo(m_root->centerYAnchor()),
        outer->widthAnchor().constraintEqualToConstant(200),
        outer->heightAnchor().constraintEqualToConstant(100),
        // Constrained to the root, across the outer view.
        inner->leftAnchor().constraintEqualTo(m_root->leftAnchor(), 70),
        inner->bottomAnchor().constraintEqualTo(outer->bottomAnchor(), -10),
        inner->widthAnchor().constraintEqualToConstant(20),
        inner->heightAnchor().constraintEqualToConstant(30),
    });
    layout();
    EXPECT_EQ(outer->frame(), gfx::Rect(60, 190, 200, 100));
    EXPECT_EQ(inner->frame(), gfx::Rect(10, 60, 20, 30));
}

TEST_F(LayoutConstraintTest, ChangingAConstantMovesTheViewsOnTheNextPass) {
    const auto a = addChild();
    const auto b = addChild();
    auto left = a->leftAnchor().constraintEqualTo(m_root->leftAnchor(), 10);
    auto width = a->widthAnchor().constraintEqualToConstant(50);
    LayoutConstraint::activate({left, width, a->topAnchor().constraintEqualTo(m_root->topAnchor()),
                                a->heightAnchor().constraintEqualToConstant(10),
                                b->leftAnchor().constraintEqualTo(a->rightAnchor(), 5),
                                b->topAnchor().constraintEqualTo(a->bottomAnchor()),
                                b->widthAnchor().constraintEqualTo(a->widthAnchor()),
                                b->heightAnchor().constraintEqualToConstant(10)});
    layout();
    // b's left is a's right + 5 = 10 + 50 + 5 = 65, and its top is a's bottom at 10.
    EXPECT_EQ(b->frame(), gfx::Rect(65, 10, 50, 10));
    left->setConstant(30);
    width->setConstant(80);
    // Changing a constant marks the root as needing layout, but frames move only on the next pass.
    // After it, b's left is 30 + 80 + 5 = 115.
    EXPECT_TRUE(m_root->needsLayout());
    layout();
    EXPECT_EQ(a->frame(), gfx::Rect(30, 0, 80, 10));
    EXPECT_EQ(b->frame(), gfx::Rect(115, 10, 80, 10));
}

TEST_F(LayoutConstraintTest, PreferenceLosesToRequiredMaximumAndPrioritiesChange) {
    const auto a = addChild();
    pinTopLeft(a, m_root, 0, 0);
    auto preferred = a->widthAnchor().constraintEqualToConstant(300);
    preferred->setPriority(kit::Strength::kHigh);
    auto other = a->widthAnchor().constraintEqualToConstant(100);
    other->setPriority(kit::Strength::kLow);
    LayoutConstraint::activate({preferred, other,
                                a->widthAnchor().constraintLessThanOrEqualToConstant(200),
                                a->heightAnchor().constraintEqualToConstant(10)});
    layout();
    // The required maximum of 200 beats the high preference for 300.
    EXPECT_DOUBLE_EQ(a->frame().size.width, 200);
    // The low one now outranks the high one.
    other->setPriority(800);
    layout();
    EXPECT_DOUBLE_EQ(a->frame().size.width, 100);
    // Moving an active constraint between optional and required is refused.
    other->setPriority(kit::Strength::kRequired);
    EXPECT_DOUBLE_EQ(other->priority(), 800);
    EXPECT_FALSE(m_lines.empty());
}

// The existing comments give hugging as 250 and compression resistance as 750. The stretch at
// kMedium beats hugging, while the height, with nothing else on it, hugs 20. At 200 the stretch
// loses to hugging, and the width goes back to the intrinsic 60.
TEST_F(LayoutConstraintTest, IntrinsicSizeHugsAndResistsCompression) {
    const auto label = std::make_shared<LabelView>();
    addChild(label);
    auto left = label->leftAnchor().constraintEqualTo(m_root->leftAnchor());
    auto top = label->topAnchor().constraintEqualTo(m_root->topAnchor());
    auto stretch = label->widthAnchor().constraintEqualToConstant(200);
    stretch->setPriority(kit::Strength::kMedium); // beats hugging (250)
    LayoutConstraint::activate({left, top, stretch});
    layout();
    EXPECT_EQ(label->frame(), gfx::Rect(0, 0, 200, 20)); // height hugs, width stretched
    stretch->setPriority(200);                           // now hugging wins
    layout();
    EXPECT_DOUBLE_EQ(label->frame().size.width, 60);
    // Squeezing below the intrinsic width at 500 loses to compression resistance (750)...
    auto squeeze = label->widthAnchor().constraintEqualToConstant(30);
    squeeze->setPriority(kit::Strength::kMedium);
    squeeze->setActive(true);
    layout();
    EXPECT_DOUBLE_EQ(label->frame().size.width, 60);
    // ...until the view's resistance is lowered.
    kit::setContentCompressionResistancePriority(*label, kit::LayoutAxis::Horizontal, 400);
    layout();
    EXPECT_DOUBLE_EQ(label->frame().size.width, 30);
    squeeze->setActive(false);
    // With squeeze gone and the stretch at 200 still below hugging, the frame follows the new
    // intrinsic size.
    label->setSize({90, 24});
    layout();
    EXPECT_EQ(label->frame(), gfx::Rect(0, 0, 90, 24));
}

// The frame view keeps frame translation on. Constraints read its frame but cannot move it, even
// with its own width constraint. The follower's top is 50 + 30 + 4 = 84.
TEST_F(LayoutConstraintTest, TranslatingViewsKeepFramesAndNeighboursFollowThem) {
    const auto fixed = View::make({40, 50, 100, 30}); // translates its frame
    m_root->addSubview(fixed);
    const auto follower = addChild();
    LayoutConstraint::activate({
        follower->leadingAnchor().constraintEqualTo(fixed->leadingAnchor()),
        follower->topAnchor().constraintEqualTo(fixed->bottomAnchor(), 4),
        follower->widthAnchor().constraintEqualTo(fixed->widthAnchor()),
        follower->heightAnchor().constraintEqualToConstant(10),
        // Tries to move the fixed view: may not.
        fixed->widthAnchor().constraintGreaterThanOrEqualToConstant(0),
    });
    layout();
    EXPECT_EQ(fixed->frame(), gfx::Rect(40, 50, 100, 30));
    EXPECT_EQ(follower->frame(), gfx::Rect(40, 84, 100, 10));
    fixed->setFrame({10, 10, 60, 20});
    // The test marks the root before the pass. The follower then follows the new frame to y 10 +
    // 20 + 4 = 34.
    m_root->setNeedsLayout();
    layout();
    EXPECT_EQ(fixed->frame(), gfx::Rect(10, 10, 60, 20));
    EXPECT_EQ(follower->frame(), gfx::Rect(10, 34, 60, 10));
}

TEST_F(LayoutConstraintTest, SuperviewResizeReachesConstrainedSubviews) {
    const auto a = addChild();
    LayoutConstraint::activate({a->leadingAnchor().constraintEqualTo(m_root->leadingAnchor(), 8),
                                a->trailingAnchor().constraintEqualTo(m_root->trailingAnchor(), -8),
                                a->topAnchor().constraintEqualTo(m_root->topAnchor()),
                                a->bottomAnchor().constraintEqualTo(m_root->bottomAnchor())});
    layout();
    // The width is 320 - 8 - 8 = 304. After the resize it becomes 200 - 16 = 184, and the height
    // is 100.
    EXPECT_EQ(a->frame(), gfx::Rect(8, 0, 304, 480));
    m_root->setFrame({0, 0, 200, 100});
    layout();
    EXPECT_EQ(a->frame(), gfx::Rect(8, 0, 184, 100));
}

TEST_F(LayoutConstraintTest, UnsatisfiableConstraintIsLoggedOnceAndBroken) {
    const auto a = addChild();
    a->setTag(7);
    pinTopLeft(a, m_root, 0, 0);
    LayoutConstraint::activate({a->widthAnchor().constraintEqualToConstant(100),
                                a->heightAnchor().constraintEqualToConstant(10)});
    auto conflict = a->widthAnchor().constraintEqualToConstant(150);
    // The conflicting required 150 still activates, but it is marked broken. One warning is
    // logged, naming the view through its tag, and the width stays 100.
    conflict->setActive(true);
    EXPECT_TRUE(conflict->isActive());
    EXPECT_TRUE(conflict->isBroken());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_NE(m_lines[0].find("tag = 7"), std::string::npos) << m_lines[0];
    layout();
    EXPECT_DOUBLE_EQ(a->frame().size.width, 100);
    // A later constant change of a required constraint that conflicts breaks it as well.
    auto max = a->widthAnchor().constraintLessThanOrEqualToConstant(200);
    max->setActive(true);
    // Lowering the maximum to 50 conflicts with the required 100, so this constraint breaks too.
    max->setConstant(50);
    EXPECT_TRUE(max->isBroken());
    layout();
    EXPECT_DOUBLE_EQ(a->frame().size.width, 100);
}

TEST_F(LayoutConstraintTest, DeactivationRestoresThePreviousLayout) {
    const auto a = addChild();
    pinTopLeft(a, m_root, 0, 0);
    LayoutConstraint::activate({a->widthAnchor().constraintEqualToConstant(100),
                                a->heightAnchor().constraintEqualToConstant(10)});
    layout();
    const gfx::Rect before = a->frame();
    // move asks for a top of 30 and conflicts with the required pin at 0.
    auto move = a->topAnchor().constraintEqualTo(m_root->topAnchor(), 30);
    // Conflicts with the required top pin: broken while both are there.
    move->setActive(true);
    EXPECT_TRUE(move->isBroken());
    // pins is a copy, so deactivating inside the loop does not change the list being walked.
    const auto pins = m_root->constraints();
    ASSERT_FALSE(pins.empty());
    EXPECT_EQ(m_root->constraints().back(), move);
    // Deactivating the original top pin lets the broken constraint become required again.
    for (const auto& c : pins) {
        if (c->firstAttribute() == kit::LayoutAttribute::Top && c != move) {
            c->setActive(false);
        }
    }
    // Once the top pin is gone, the next pass no longer treats move as broken and applies y 30.
    layout();
    EXPECT_FALSE(move->isBroken());
    EXPECT_DOUBLE_EQ(a->frame().origin.y, 30);
    move->setActive(false);
    pinTopLeft(a, m_root, 0, 0);
    layout();
    EXPECT_EQ(a->frame(), before);
    const auto installed = m_root->constraints();
    // A deactivated constraint is removed from the root's list entirely.
    EXPECT_EQ(std::count(installed.begin(), installed.end(), move), 0);
}

TEST_F(LayoutConstraintTest, InstallationAndRefusals) {
    const auto a = addChild();
    const auto loose = View::make();
    // No common ancestor.
    auto c = a->leftAnchor().constraintEqualTo(loose->leftAnchor());
    c->setActive(false);
    c->setActive(true);
    EXPECT_FALSE(c->isActive());
    // Different windows.
    const auto w1 = std::make_shared<kit::Window>(gfx::Rect{0, 0, 100, 100});
    const auto w2 = std::make_shared<kit::Window>(gfx::Rect{0, 0, 100, 100});
    const auto v1 = View::make();
    const auto v2 = View::make();
    w1->addSubview(v1);
    w2->addSubview(v2);
    // Cleared so that the count below sees only the cross-window refusal.
    m_lines.clear();
    auto across = v1->topAnchor().constraintEqualTo(v2->topAnchor());
    across->setActive(true);
    EXPECT_FALSE(across->isActive());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_NE(m_lines[0].find("different windows"), std::string::npos);
    // Installed on the nearest common ancestor, or on the view asked.
    auto width = a->widthAnchor().constraintEqualToConstant(10);
    width->setActive(true);
    // A constraint on one view's width alone is installed on that view itself.
    EXPECT_EQ(width->container(), a);
    EXPECT_EQ(a->constraints().size(), 1u);
    auto left = a->leftAnchor().constraintEqualTo(m_root->leftAnchor());
    m_root->addConstraint(left);
    EXPECT_TRUE(left->isActive());
    EXPECT_EQ(m_root->constraints().back(), left);
    m_root->removeConstraint(left);
    EXPECT_FALSE(left->isActive());
    // A view that does not hold both items refuses.
    auto outside = a->leftAnchor().constraintEqualTo(m_root->leftAnchor());
    // a does not hold m_root, so a refuses a constraint that names it.
    a->addConstraint(outside);
    EXPECT_FALSE(outside->isActive());
    // Removing a view from its superview drops the constraints that cross the cut.
    auto cross = a->topAnchor().constraintEqualTo(m_root->topAnchor());
    cross->setActive(true);
    // Removal drops cross, which joins a to the root, but keeps width, which lies on a alone.
    a->removeFromSuperview();
    EXPECT_FALSE(cross->isActive());
    EXPECT_TRUE(width->isActive());
    // Also when the view cut off holds the constrained one deeper down and has none itself; an
    // unconstrained view coming and going leaves the constraints alone.
    const auto holder = View::make();
    m_root->addSubview(holder);
    const auto deep = View::make();
    holder->addSubview(deep);
    auto reach = deep->topAnchor().constraintEqualTo(m_root->topAnchor());
    reach->setActive(true);
    const auto passing = View::make();
    // passing has no constraints, so adding and removing it leaves reach active. Removing holder
    // drops reach, even though the constraint is on deep below it.
    holder->addSubview(passing);
    passing->removeFromSuperview();
    EXPECT_TRUE(reach->isActive());
    holder->removeFromSuperview();
    EXPECT_FALSE(reach->isActive());
}

TEST_F(LayoutConstraintTest, WindowPassPlacesConstrainedViewsBeforeDrawing) {
    const auto window = std::make_shared<kit::Window>(gfx::Rect{0, 0, 200, 100});
    const auto a = View::make();
    a->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(a);
    LayoutConstraint::activate({a->centerXAnchor().constraintEqualTo(window->centerXAnchor()),
                                a->centerYAnchor().constraintEqualTo(window->centerYAnchor()),
                                a->widthAnchor().constraintEqualTo(window->widthAnchor(), 0.5, 0),
                                a->heightAnchor().constraintEqualToConstant(20)});
    // The window pass places a before drawing. Its width is 0.5 * 200 = 100, and centring gives x
    // (200 - 100) / 2 = 50 and y (100 - 20) / 2 = 40.
    window->layoutAndDisplayIfNeeded();
    EXPECT_EQ(a->frame(), gfx::Rect(50, 40, 100, 20));
}

TEST_F(LayoutConstraintTest, LayoutInsideAnAnimationBlockAnimatesTheFrames) {
    const auto a = addChild();
    auto left = a->leftAnchor().constraintEqualTo(m_root->leftAnchor(), 10);
    LayoutConstraint::activate({left, a->topAnchor().constraintEqualTo(m_root->topAnchor()),
                                a->widthAnchor().constraintEqualToConstant(50),
                                a->heightAnchor().constraintEqualToConstant(50)});
    layout();
    ASSERT_FALSE(a->layer()->hasAnimations());
    left->setConstant(110);
    // A pass inside the animation block sets the final frame at once and leaves animations on the
    // layer.
    kit::ViewAnimation::animate(0.3, [&] { layout(); });
    EXPECT_EQ(a->frame(), gfx::Rect(110, 0, 50, 50)); // the model is final at once
    EXPECT_TRUE(a->layer()->hasAnimations());
}

TEST_F(LayoutConstraintTest, AMovedViewTreeKeepsWhatIsMeasuredInsideItAndMeasuresTheRestAgain) {
    auto& engine = kit::ConstraintLayoutEngine::shared();
    // A framed panel holds a and b, placed inside it; c follows a from outside the panel.
    const auto panel = View::make({0, 0, 200, 100});
    const auto other = View::make({40, 200, 200, 100});
    m_root->addSubview(panel);
    m_root->addSubview(other);
    const auto a = View::make();
    const auto b = View::make();
    for (const auto& v : {a, b}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        panel->addSubview(v);
    }
    const auto c = addChild();
    // a sits 10 and 5 into the panel. b follows 5 to the right, at 10 + 50 + 5 = 65. c copies a's
    // left but sits in the root, so it reads a's position across the panel.
    LayoutConstraint::activate({a->leftAnchor().constraintEqualTo(panel->leftAnchor(), 10),
                                a->topAnchor().constraintEqualTo(panel->topAnchor(), 5),
                                a->widthAnchor().constraintEqualToConstant(50),
                                a->heightAnchor().constraintEqualToConstant(20),
                                b->leftAnchor().constraintEqualTo(a->rightAnchor(), 5),
                                b->topAnchor().constraintEqualTo(a->topAnchor()),
                                b->widthAnchor().constraintEqualToConstant(30),
                                b->heightAnchor().constraintEqualTo(a->heightAnchor()),
                                c->leftAnchor().constraintEqualTo(a->leftAnchor()),
                                c->topAnchor().constraintEqualTo(m_root->topAnchor(), 300),
                                c->widthAnchor().constraintEqualToConstant(10),
                                c->heightAnchor().constraintEqualToConstant(10)});
    layout();
    EXPECT_EQ(b->frame(), gfx::Rect(65, 5, 30, 20));
    EXPECT_EQ(c->frame(), gfx::Rect(10, 300, 10, 10));
    // Moved within the tree: only c's constraint reads positions across the move.
    const std::size_t beforeMove = engine.solverAdditions();
    other->addSubview(panel);
    // Moving the panel under other re-adds to the solver only c's constraint, which reaches across
    // the move. c's left becomes other's 40 + the panel's 0 + a's 10 = 50, while a and b keep
    // their places inside the panel.
    EXPECT_EQ(engine.solverAdditions() - beforeMove, 1u);
    layout();
    EXPECT_EQ(a->frame(), gfx::Rect(10, 5, 50, 20));
    EXPECT_EQ(b->frame(), gfx::Rect(65, 5, 30, 20));
    EXPECT_EQ(c->frame(), gfx::Rect(50, 300, 10, 10));
    // Cut off and put back: c's constraint crosses the cut and goes; the panel's own stay as
    // they are.
    const std::size_t beforeCut = engine.solverAdditions();
    panel->removeFromSuperview();
    m_root->addSubview(panel);
    // Cutting the panel off drops c's constraint, and putting it back adds nothing to the solver.
    // After the move to (100, 100), a sits at 100 + 10 and 100 + 5 in root coordinates.
    EXPECT_EQ(engine.solverAdditions(), beforeCut);
    panel->setFrame({100, 100, 200, 100});
    layout();
    EXPECT_EQ(b->frame(), gfx::Rect(65, 5, 30, 20));
    EXPECT_EQ(a->convertRectTo(a->bounds(), m_root.get()), gfx::Rect(110, 105, 50, 20));
}

TEST_F(LayoutConstraintTest, DroppedViewTreesLeaveTheEngine) {
    auto& engine = kit::ConstraintLayoutEngine::shared();
    // A view that stays, laid out by constraints.
    const auto kept = addChild(std::make_shared<LabelView>());
    pinTopLeft(kept, m_root, 10, 20);
    layout();
    // Counts taken with only kept laid out, for comparison after the dropped tree is pruned.
    const std::size_t before = engine.activeConstraintCount();
    const kit::SolverStats stats = engine.solverStats();
    {
        // A screen of its own: a tree with intrinsic sizes, preferences and frames pinned.
        auto root = View::make({0, 0, 100, 100});
        auto child = View::make();
        auto label = std::make_shared<LabelView>();
        for (const auto& view : {child, std::static_pointer_cast<View>(label)}) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(view);
        }
        LayoutConstraint::activate({child->leftAnchor().constraintEqualTo(root->leftAnchor()),
                                    child->widthAnchor().constraintEqualToConstant(10),
                                    label->leftAnchor().constraintEqualTo(child->rightAnchor()),
                                    label->topAnchor().constraintEqualTo(root->topAnchor())});
        const auto wide = label->widthAnchor().constraintEqualToConstant(90);
        wide->setPriority(500);
        wide->setActive(true);
        root->layoutIfNeeded();
        // The four constraints activated together plus the preference make 5. The preference at
        // 500 beats hugging, so the label is 90 wide at x 10, the right edge of the 10-wide child.
        EXPECT_EQ(engine.activeConstraintCount(), before + 5);
        EXPECT_EQ(label->frame(), gfx::Rect(10, 0, 90, 20)) << "the preference beats hugging";
    }
    // The inner root and its views were released at the end of the block. The next pass prunes
    // them, so the constraint count and the solver's rows and variables all return to their
    // earlier values.
    m_root->setNeedsLayout();
    layout();
    EXPECT_EQ(engine.activeConstraintCount(), before);
    EXPECT_EQ(engine.solverStats().rows, stats.rows);
    EXPECT_EQ(engine.solverStats().variables, stats.variables);
    // The view that stays keeps its place and still follows its constraints.
    EXPECT_EQ(kept->frame(), gfx::Rect(10, 20, 60, 20));
    std::static_pointer_cast<LabelView>(kept)->setSize({80, 30});
    layout();
    EXPECT_EQ(kept->frame(), gfx::Rect(10, 20, 80, 30));
}

// A view that outlives its screen keeps its own constraints when the screen's views that were
// constrained to it leave together with the next prune.
TEST_F(LayoutConstraintTest, AViewThatOutlivesItsScreenKeepsItsConstraints) {
    // Runs with 1, 2 and 3 siblings sized from kept. The screen is released with kept still
    // inside, and each run checks that kept's own width and height constraints survive the prune.
    for (const int siblings : {1, 2, 3}) {
        SCOPED_TRACE(siblings);
        const auto kept = View::make();
        kept->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto width = kept->widthAnchor().constraintEqualToConstant(100);
        // These constraints lie on kept alone, so they are installed on kept itself, before it has
        // a superview.
        LayoutConstraint::activate({width, kept->heightAnchor().constraintEqualToConstant(10)});
        {
            auto screen = View::make({0, 0, 320, 480});
            screen->addSubview(kept);
            pinTopLeft(kept, screen, 0, 0);
            std::vector<std::shared_ptr<View>> dropped;
            for (int i = 0; i < siblings; ++i) {
                auto sibling = View::make();
                sibling->setTranslatesAutoresizingMaskIntoConstraints(false);
                screen->addSubview(sibling);
                pinTopLeft(sibling, screen, 0, 20.0 * (i + 1));
                LayoutConstraint::activate(
                    {sibling->widthAnchor().constraintEqualTo(kept->widthAnchor()),
                     sibling->heightAnchor().constraintEqualTo(kept->heightAnchor())});
                dropped.push_back(sibling);
            }
            screen->layoutIfNeeded();
            ASSERT_EQ(kept->frame(), gfx::Rect(0, 0, 100, 10));
            // The last sibling is pinned at y 20 * siblings and copies kept's 100 by 10 size.
            ASSERT_EQ(dropped.back()->frame(), gfx::Rect(0, 20.0 * siblings, 100, 10));
        }
        // The screen went with kept still inside: the next pass prunes it and its views.
        m_root->setNeedsLayout();
        layout();
        m_root->addSubview(kept);
        pinTopLeft(kept, m_root, 10, 20);
        layout();
        EXPECT_EQ(kept->frame(), gfx::Rect(10, 20, 100, 10));
        // The surviving width constraint still drives the frame, changing it from 100 to 150.
        width->setConstant(150);
        layout();
        EXPECT_EQ(kept->frame(), gfx::Rect(10, 20, 150, 10));
        // Taking kept out leaves the root holding no view from this run when the next one starts.
        kept->removeFromSuperview();
    }
}

// Under a scale of 2, the constraints set the bounds size and the centre. The bounds stay 40 by
// 20, and the centre is the pinned corner (10, 10) plus half the size (20, 10), that is (30, 20).
TEST_F(LayoutConstraintTest, TransformedViewsGetBoundsAndCenter) {
    const auto a = addChild();
    a->setTransform(gfx::AffineTransform::makeScale(2, 2));
    pinTopLeft(a, m_root, 10, 10);
    LayoutConstraint::activate({a->widthAnchor().constraintEqualToConstant(40),
                                a->heightAnchor().constraintEqualToConstant(20)});
    layout();
    EXPECT_EQ(a->bounds().size, gfx::Size(40, 20));
    EXPECT_EQ(a->center(), gfx::Point(30, 20));
}

} // namespace
