/*
 * Tests for TSNPanelView. They cover the row height on each device profile, the rows a centred
 * stack needs, the icon layout of a panel button, and how tool buttons open, swap and close their
 * tools. They also cover action buttons and the long-press removal offer of TSNColorToolCell.
 * RecordingPanelDelegate logs every width the panel announces, CountingTool counts its present and
 * hide calls, and ThreeToolPanel builds three tool buttons and one action button. The fixture
 * creates the panel, attaches the delegate and shows it before each test.
 */
#include "tests/tools/ToolsTestSupport.h"

#include "tools/TSNColorToolCell.h"
#include "tools/TSNPanelView.h"

#include "platform/kit/LayoutAnchor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingPanelDelegate : public TSNPanelViewDelegate {
public:
    // Logs each width the panel announces, in order.
    void panelViewWillTakeWidth(TSNPanelView&, double width) override { widths.push_back(width); }
    std::vector<double> widths;
};

class CountingTool : public TSNToolView {
public:
    void didPresent() override { ++presented; }
    void didHide() override { ++hidden; }
    int presented = 0;
    int hidden = 0;
};

/// A panel of three tool buttons and one plain action button.
class ThreeToolPanel : public TSNPanelView {
public:
    // Calls the base setup first, then hands all four buttons to setupWithElements at once. Each
    // tool button toggles a CountingTool. The action button logs whether it reads as selected each
    // time it runs.
    void setupContents() override {
        TSNPanelView::setupContents();
        std::vector<std::shared_ptr<kit::View>> views;
        for (const char* title : {"One", "Two", "Three"}) {
            auto element = TSNPanelElementView::elementWithIconName("add_icon.png", title);
            element->setRelatedToolClass(TSNToolView::factory<CountingTool>());
            element->setSelectionBlock(
                [this](TSNPanelElementView& button) { toggleRelatedTool(button, nullptr); });
            views.push_back(element);
        }
        auto action = TSNPanelElementView::elementWithIconName("add_icon.png", "Add");
        action->setSelectable(false);
        action->setSelectionBlock([this](TSNPanelElementView& button) {
            actions.push_back(button.isSelect());
        });
        views.push_back(action);
        setupWithElements(views);
    }
    std::vector<bool> actions;
};

class PanelViewTest : public toolstest::ToolsTest {
protected:
    PanelViewTest() {
        m_panel = TSNPanelView::create<ThreeToolPanel>();
        // The delegate is attached before the panel is shown, so any width announced while showing
        // is logged.
        m_panel->setPanelDelegate(m_delegate);
        showPanel(m_panel);
    }
    gfx::Point button(std::size_t index) const {
        // at() stops a bad index with an exception rather than reading past the end.
        return centerOf(*m_panel->allPanelElements().at(index));
    }
    std::shared_ptr<CountingTool> tool() const {
        // Null when no tool is open.
        return std::dynamic_pointer_cast<CountingTool>(m_panel->presentedToolView());
    }

    std::shared_ptr<RecordingPanelDelegate> m_delegate = std::make_shared<RecordingPanelDelegate>();
    std::shared_ptr<ThreeToolPanel> m_panel;
};

// The row height is the screen height split over the rows, capped at 90 on phones and 109 on the
// pad. For example, 568 / 7 ≈ 81.1 stays, while 667 / 7 ≈ 95.3 and 480 / 5 = 96 are capped at 90.
TEST(PanelRows, RowHeightIsCappedAndSharesTheScreen) {
    struct Case {
        const char* profile;
        std::size_t rows;
        double height;
    };
    const Case cases[] = {{"phone-568", 7, 568.0 / 7}, {"phone-667", 7, 90},
                          {"phone-480", 7, 480.0 / 7}, {"phone-480", 5, 90},
                          {"pad", 7, 109}};
    for (const auto& c : cases) {
        kit::ScopedDeviceProfile profile(c.profile);
        EXPECT_NEAR(TSNPanelView::rowHeightForCount(c.rows), c.height, 1e-9) << c.profile;
    }
}

TEST(PanelRows, TheCentredStackLeavesRoomForTheTallerOfTopAndBottom) {
    struct Case {
        std::size_t top, center, bottom, rows;
    };
    // The menu: More above Image, Text and Art, with or without Restart below.
    const Case cases[] = {{1, 3, 0, 5}, {1, 3, 1, 5}, {2, 3, 1, 7},
                          {7, 0, 0, 7}, {0, 4, 0, 4}, {3, 0, 2, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(TSNPanelView::rowsToFit(c.top, c.center, c.bottom), c.rows)
            << c.top << " " << c.center << " " << c.bottom;
    }
}

using PanelButtonTest = toolstest::ToolsTest;

// Where the row has room, a button's icon takes its share of the column's width. In a short row
// (seven rows on a landscape phone) the gap above the title shrinks first, then the icon, just
// enough for icon and title to keep kRowMargin clear of the row's edges: an icon kept at its
// share would push them into the neighbouring rows.
TEST_F(PanelButtonTest, TheIconShrinksInAShortRowAndKeepsClearOfTheRowsEdges) {
    struct Case {
        const char* profile;
        double row;
        bool shortRow;
    };
    const Case cases[] = {
        {"pad", 109, false},             // the pad's capped row
        {"phone-667", 90, false},        // a phone's capped row
        {"phone-667", 375.0 / 7, false}, // landscape, room for the whole icon
        {"phone-480", 320.0 / 7, true},  // the shortest row of a landscape phone
        {"phone-480", 36, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + ", row " + std::to_string(c.row));
        const kit::ScopedDeviceProfile profile(c.profile);
        const double width = TSNPanelView::columnWidth();
        const auto button = TSNPanelElementView::elementWithIconName("add_icon.png", "Add");
        button->setFrame(gfx::Rect(0, 0, width, c.row));
        button->layoutIfNeeded();
        const gfx::Rect icon =
            button->iconView()->convertRectTo(button->iconView()->bounds(), button.get());
        const gfx::Rect title =
            button->titleLabel()->convertRectTo(button->titleLabel()->bounds(), button.get());
        // The icon's full size when the row has room.
        const double share = width * TSNPanelElementView::kIconShare;
        EXPECT_NEAR(icon.size.width, icon.size.height, 1e-9);
        EXPECT_LE(icon.size.width, share + 1e-9);
        EXPECT_GE(icon.origin.y, TSNPanelElementView::kRowMargin - 1e-9);
        EXPECT_GE(title.origin.y - icon.maxY(), TSNPanelElementView::kMinTitleGap - 1e-9);
        EXPECT_LE(title.maxY(), c.row - TSNPanelElementView::kRowMargin + 1e-9);
        // A short row shrinks the icon just enough to keep the margin. So its top stays exactly at
        // kRowMargin; a larger offset would mean it shrank more than needed.
        if (c.shortRow) {
            EXPECT_LT(icon.size.width, share);
            EXPECT_NEAR(icon.origin.y, TSNPanelElementView::kRowMargin, 1e-9) << "shrunk too far";
        } else {
            EXPECT_NEAR(icon.size.width, share, 1e-9);
        }
    }
}

TEST_F(PanelViewTest, ButtonsOpenSwapAndCloseTheirTools) {
    // The bare column is 50 wide and has room for 90-high rows.
    EXPECT_DOUBLE_EQ(m_panel->frame().size.width, 50);
    EXPECT_DOUBLE_EQ(m_panel->allPanelElements()[1]->frame().size.height, 90);

    m_fingers.tap(button(0));
    runFor(0.5);
    const auto first = tool();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->presented, 1);
    // Opening a tool announces one width, the column plus the 65 points of tool.
    EXPECT_EQ(m_delegate->widths, std::vector<double>{65 + 50});
    EXPECT_TRUE(m_panel->allPanelElements()[0]->isSelect());
    EXPECT_DOUBLE_EQ(m_panel->toolContainer()->frame().origin.x, 50);
    // The 3-wide selection bar is aligned with the selected button's top.
    EXPECT_DOUBLE_EQ(m_panel->selectionView()->frame().size.width, 3);
    EXPECT_DOUBLE_EQ(m_panel->selectionView()->frame().origin.y,
                     m_panel->allPanelElements()[0]->convertRectTo(
                         m_panel->allPanelElements()[0]->bounds(), m_panel.get()).origin.y);

    // A touch on the open tool, right of the column, is inside the panel.
    EXPECT_TRUE(m_panel->pointInside({80, 300}, nullptr));

    // Another button swaps the tools in place.
    m_fingers.tap(button(1));
    runFor(0.5);
    ASSERT_TRUE(tool());
    EXPECT_NE(tool(), first);
    // Swapping hides the first tool once and keeps the container at the column's edge.
    EXPECT_EQ(first->hidden, 1);
    EXPECT_FALSE(m_panel->allPanelElements()[0]->isSelect());
    EXPECT_TRUE(m_panel->allPanelElements()[1]->isSelect());
    EXPECT_DOUBLE_EQ(m_panel->toolContainer()->frame().origin.x, 50);

    // The selected button again closes it.
    const auto second = tool();
    m_fingers.tap(button(1));
    runFor(0.5);
    EXPECT_FALSE(m_panel->presentedToolView());
    EXPECT_EQ(second->hidden, 1);
    // Closing announces the bare column width, empties the selection bar and gives up the area
    // right of the column.
    EXPECT_EQ(m_delegate->widths.back(), 50);
    EXPECT_DOUBLE_EQ(m_panel->selectionView()->frame().size.width, 0);
    EXPECT_FALSE(m_panel->pointInside({80, 300}, nullptr));
}

TEST_F(PanelViewTest, HidingWithoutAToolDoesNothingAndActionButtonsStayUnselected) {
    // With no tool open, hiding announces nothing.
    m_panel->hidePresentedTool();
    EXPECT_TRUE(m_delegate->widths.empty());

    m_fingers.tap(button(3));
    m_fingers.tap(button(3));
    // The action button is not selectable, so every tap records false.
    EXPECT_EQ(m_panel->actions, (std::vector<bool>{false, false}));

    // Runs the action whose title matches; an unknown title runs nothing.
    m_panel->callActionWithTitle("Add");
    EXPECT_EQ(m_panel->actions.size(), 3u);
    m_panel->callActionWithTitle("Nothing");
    EXPECT_EQ(m_panel->actions.size(), 3u);
}

// On a custom cell, a 1.5-second press offers removal once, and a tap half a second later removes
// it. After a further 3 seconds the offer has expired and a tap removes nothing. A preset cell
// makes no offer at all.
TEST_F(PanelViewTest, ALongPressOpensOneRemovalOfferThatATapUsesWithinThreeSeconds) {
    auto cell = std::make_shared<TSNColorToolCell>("cell");
    int offers = 0;
    int removals = 0;
    cell->setPrepareToRemoveBlock([&] { ++offers; });
    cell->setRemoveBlock([&] { ++removals; });
    cell->setColor(gfx::Color(0.2, 0.4, 0.6, 1));
    cell->setCustom(true);
    show(cell, gfx::Rect(100, 100, 65, 66));

    m_fingers.longPress(centerOf(*cell), 1.5);
    EXPECT_EQ(offers, 1);
    EXPECT_TRUE(cell->isOfferingRemoval());
    runFor(0.5);
    m_fingers.tap(centerOf(*cell));
    EXPECT_EQ(removals, 1);

    // After the offer's 3 seconds a tap removes nothing.
    runFor(3);
    EXPECT_FALSE(cell->isOfferingRemoval());
    m_fingers.tap(centerOf(*cell));
    EXPECT_EQ(removals, 1);

    // A preset ignores long presses.
    cell->setCustom(false);
    m_fingers.longPress(centerOf(*cell), 1.5);
    EXPECT_EQ(offers, 1);
}

} // namespace
