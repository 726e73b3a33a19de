/*
 * Tests the visual-format parser against a 320 by 480 root view. Formats are turned into
 * constraints and installed on the root, and layout is run. The tests then check either the
 * resulting frames or each constraint's constant, relation, priority and attribute. The fixture
 * holds three subviews named a, b and v and a metric table, and tests reach the views by those
 * names. Each malformed format must yield no constraints, an error text and a single error log
 * line.
 */
#include "platform/kit/VisualFormat.h"
#include "platform/kit/ConstraintLayoutEngine.h"
#include "platform/kit/LayoutConstraint.h"

#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::LayoutAttribute;
using kit::LayoutConstraint;
using kit::View;
using kit::VisualFormat;

class VisualFormatTest : public kittest::KitTest {
protected:
    VisualFormatTest() {
        m_root = View::make({0, 0, 320, 480});
        for (const char* name : {"a", "b", "v"}) {
            auto view = View::make();
            // Turned off so the frames the tests expect come from the installed constraints alone.
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            m_root->addSubview(view);
            m_views[name] = view;
        }
    }

    std::vector<std::shared_ptr<LayoutConstraint>> install(const std::string& format) {
        // The list is added to the root so layout() solves with it; parse(), used where only the
        // constraints are inspected, returns them inactive and uninstalled.
        auto list = VisualFormat::constraints(format, m_metrics, m_views);
        m_root->addConstraints(list);
        return list;
    }
    void layout() { m_root->layoutIfNeeded(); }
    const std::shared_ptr<View>& view(const char* name) { return m_views.at(name); }

    std::shared_ptr<View> m_root;
    VisualFormat::Views m_views;
    // One table serves as both constants and priorities: margin and tall are used as lengths,
    // while @weak gives a priority of 250.
    VisualFormat::Metrics m_metrics{{"margin", 12}, {"tall", 40}, {"weak", 250}};
};

TEST_F(VisualFormatTest, RowPinnedToTheSuperviewGivesExactFrames) {
    // Four constraints: leading 8, the gap of 10, b's width equal to a's, trailing 8. The width
    // 320 leaves 320 - 8 - 10 - 8 = 294 for two equal views, so each is 147 and b starts at x = 8
    // + 147 + 10 = 165.
    const auto h = install("H:|-(8)-[a]-(10)-[b(==a)]-(8)-|");
    ASSERT_EQ(h.size(), 4u);
    install("V:|-(margin)-[a(tall)]");
    // A bare dash to the superview uses the default of 20, as the SpacingsAndPredicates cases
    // show, so b sits at y 20 with its fixed height of 20.
    install("V:|-[b(==20)]");
    layout();
    EXPECT_EQ(view("a")->frame(), gfx::Rect(8, 12, 147, 40));
    EXPECT_EQ(view("b")->frame(), gfx::Rect(165, 20, 147, 20));
}

TEST_F(VisualFormatTest, FirstAndLastConstraintsShiftTheView) {
    const auto h = install("H:|-(0)-[v]-(0)-|");
    const auto v = install("V:|-(0)-[v]-(0)-|");
    ASSERT_EQ(h.size(), 2u);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(h.front()->firstAttribute(), LayoutAttribute::Leading);
    EXPECT_EQ(h.back()->firstAttribute(), LayoutAttribute::Trailing);
    EXPECT_EQ(v.front()->firstAttribute(), LayoutAttribute::Top);
    layout();
    EXPECT_EQ(view("v")->frame(), gfx::Rect(0, 0, 320, 480));
    // An offset added to the first constant and taken from the last moves the view along.
    h.front()->setConstant(h.front()->constant() + 30);
    h.back()->setConstant(h.back()->constant() - 30);
    v.front()->setConstant(5);
    layout();
    // Horizontally both edges moved by 30, so the width stays 320 and x becomes 30. Vertically
    // only the top moved, so the bottom stays at 480 and the height becomes 480 - 5 = 475.
    EXPECT_EQ(view("v")->frame(), gfx::Rect(30, 5, 320, 475));
}

TEST_F(VisualFormatTest, SpacingsAndPredicates) {
    struct Case {
        const char* format;
        std::vector<double> constants;
        std::vector<kit::Relation> relations;
        std::vector<double> priorities;
    };
    using R = kit::Relation;
    // Defaults seen here: 8 between siblings, 20 to the superview, 0 where views touch, and
    // priority 1000. A metric name can give a constant (margin is 12) or a priority (weak is 250).
    const Case cases[] = {
        {"[a]-[b]", {8}, {R::Equal}, {1000}},
        {"|-[a]-|", {20, 20}, {R::Equal, R::Equal}, {1000, 1000}},
        {"H:[a][b]|", {0, 0}, {R::Equal, R::Equal}, {1000, 1000}},
        {"V:|-4-[a]", {4}, {R::Equal}, {1000}},
        {"[a(>=50,<=100@750)]", {50, 100}, {R::GreaterOrEqual, R::LessOrEqual}, {1000, 750}},
        {"|-(>=margin@weak)-[a]", {12}, {R::GreaterOrEqual}, {250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto list = VisualFormat::parse(c.format, m_metrics, m_views);
        ASSERT_TRUE(list.error.empty()) << list.error;
        ASSERT_EQ(list.constraints.size(), c.constants.size());
        for (std::size_t i = 0; i < c.constants.size(); ++i) {
            EXPECT_EQ(list.constraints[i]->constant(), c.constants[i]);
            EXPECT_EQ(list.constraints[i]->relation(), c.relations[i]);
            EXPECT_EQ(list.constraints[i]->priority(), c.priorities[i]);
            EXPECT_FALSE(list.constraints[i]->isActive());
        }
    }
}

TEST_F(VisualFormatTest, ErrorsGiveNoConstraintsAndALogLine) {
    int errors = 0;
    // Counts only Error-level lines. Each format goes through both constraints() and parse(), yet
    // the total must equal the number of formats, so the two calls together log once per format.
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view) {
        errors += level == base::LogLevel::Error ? 1 : 0;
    });
    const char* bad[] = {
        "H:|-(0)-[nobody]-(0)-|",
        "[a]-(unknownMetric)-[b]",
        "[a",
        "[a]-(8-[b]",
        "[a]-(8)[b]",
        "|-(0)-",
        "[a(==ghost)]",
        "[a]x",
        "[a(==5@2000)]",
        "",
    };
    for (const char* format : bad) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(VisualFormat::constraints(format, m_metrics, m_views).empty());
        EXPECT_FALSE(VisualFormat::parse(format, m_metrics, m_views).error.empty());
    }
    EXPECT_EQ(errors, static_cast<int>(std::size(bad)));
    // "|" needs a superview.
    VisualFormat::Views loose{{"x", View::make()}};
    EXPECT_TRUE(VisualFormat::constraints("|[x]", m_metrics, loose).empty());
}

} // namespace
