/*
 * Tests the block-style constraint builder. makeConstraints, updateConstraints and
 * remakeConstraints each hand a ConstraintMaker for one view to a lambda, and the lambda's chained
 * calls become constraints that the builder activates and returns. The fixture puts a frameless
 * m_view and a 100 by 60 m_other under a 320 by 480 root, and every check reads frames after the
 * root's layoutIfNeeded pass.
 */
#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kit::ConstraintMaker;
using kit::View;

class LayoutConstraintMakerTest : public kittest::KitTest {
protected:
    LayoutConstraintMakerTest() {
        m_root = View::make({0, 0, 320, 480});
        m_view = View::make();
        m_other = View::make({0, 0, 100, 60});
        m_root->addSubview(m_view);
        m_root->addSubview(m_other);
    }
    void layout() { m_root->layoutIfNeeded(); }

    std::shared_ptr<View> m_root, m_view, m_other;
};

// Left is 0 + 8. Top is the bottom of m_other (60) + 4 = 64. Width is 100 * 0.5 = 50, and height
// is the constant 30.
TEST_F(LayoutConstraintMakerTest, MakeBuildsAndActivates) {
    const auto made = kit::makeConstraints(*m_view, [&](ConstraintMaker& make) {
        make.left().equalTo(m_root).offset(8);
        make.top().equalTo(m_other->bottomAnchor()).offset(4);
        make.width().equalTo(m_other).multipliedBy(0.5);
        make.height().equalTo(30);
    });
    EXPECT_FALSE(m_view->translatesAutoresizingMaskIntoConstraints());
    ASSERT_EQ(made.size(), 4u);
    for (const auto& c : made) {
        EXPECT_TRUE(c->isActive());
    }
    layout();
    EXPECT_EQ(m_view->frame(), gfx::Rect(8, 64, 50, 30));
}

TEST_F(LayoutConstraintMakerTest, EdgesInsetsSizeAndCenter) {
    kit::makeConstraints(*m_view, [&](ConstraintMaker& make) {
        // The insets are top 10, left 20, bottom 30, right 40. They give x 20, y 10, width 320 -
        // 20 - 40 = 260 and height 480 - 10 - 30 = 440.
        make.edges().equalTo(m_root).insets({10, 20, 30, 40});
    });
    layout();
    EXPECT_EQ(m_view->frame(), gfx::Rect(20, 10, 260, 440));

    // remake drops the edges constraints. A 100 by 50 view centred in 320 by 480 gets x (320 -
    // 100) / 2 = 110 and y (480 - 50) / 2 = 215.
    kit::remakeConstraints(*m_view, [&](ConstraintMaker& make) {
        make.size().equalTo(gfx::Size{100, 50});
        make.center().equalTo(m_root);
    });
    layout();
    EXPECT_EQ(m_view->frame(), gfx::Rect(110, 215, 100, 50));
}

TEST_F(LayoutConstraintMakerTest, UpdateChangesConstantsAndRemakeReplaces) {
    const auto made = kit::makeConstraints(*m_view, [&](ConstraintMaker& make) {
        make.left().equalTo(m_root).offset(8);
        make.top().equalTo(m_root);
        make.size().equalTo(gfx::Size{40, 40});
    });
    layout();
    // An update that matches an existing constraint changes its constant and returns that same
    // object: left is made[0], and width is made[2], because size() yields width then height. The
    // right constraint matches nothing and is added new. The root holds left, top and right, and
    // the frame becomes (50, 0, 60, 40).
    const auto updated = kit::updateConstraints(*m_view, [&](ConstraintMaker& make) {
        make.left().equalTo(m_root).offset(50);
        make.width().equalTo(60);
        make.right().lessThanOrEqualTo(m_root).priorityHigh(); // no match: installed
    });
    ASSERT_EQ(updated.size(), 3u);
    EXPECT_EQ(updated[0], made[0]);
    EXPECT_EQ(updated[1], made[2]);
    EXPECT_NE(updated[2], made[0]);
    EXPECT_EQ(m_root->constraints().size(), 3u); // left, top, right
    layout();
    EXPECT_EQ(m_view->frame(), gfx::Rect(50, 0, 60, 40));

    // remake deactivates everything made or updated before, including the added right constraint.
    // It installs the four edges to m_other, so the frame copies m_other's (0, 0, 100, 60).
    const auto remade = kit::remakeConstraints(
        *m_view, [&](ConstraintMaker& make) { make.edges().equalTo(m_other); });
    for (const auto& old : made) {
        EXPECT_FALSE(old->isActive());
    }
    EXPECT_FALSE(updated[2]->isActive());
    EXPECT_EQ(remade.size(), 4u);
    layout();
    EXPECT_EQ(m_view->frame(), gfx::Rect(0, 0, 100, 60));
}

} // namespace
