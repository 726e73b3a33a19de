// The text panel and its tools on a real text element: font, alignment and spacing, colour.

#include "tests/tools/ToolsTestSupport.h"

#include "text/TSNAlignToolView.h"
#include "text/TSNColorToolView.h"
#include "text/TSNElementsConfigurations.h"
#include "text/TSNFontToolView.h"
#include "text/TSNTextElementView.h"
#include "text/TSNTextPanelView.h"

#include "analytics/ScopedRecordingAnalytics.h"
#include "app/TSNHintManager.h"
#include "app/TSNHintView.h"
#include "content/TSNFont.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/LayoutAnchor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Four fonts, one of them NoSuchFont-Regular, which the font tool is expected to drop; after that
// LobsterTwo sits at row 1 and Comfortaa-Regular at row 2, the rows the tests check and tap.
std::shared_ptr<TSNFontsCollection> fontList() {
    return TSNFontsCollection::fromJSONText(R"({"fonts": [
        {"font_name": "Roboto-Regular", "preview_text": "Roboto", "font_size": 20},
        {"font_name": "NoSuchFont-Regular", "preview_text": "Missing", "font_size": 20},
        {"font_name": "LobsterTwo", "preview_text": "Lobster Two", "font_size": 22},
        {"font_name": "Comfortaa-Regular", "preview_text": "Comfortaa", "font_size": 19}
    ]})");
}

/// The values of parameter `key` of every recorded event named `name`, in order.
std::vector<std::string> eventValues(const analytics::ScopedRecordingAnalytics& analytics,
                                     const std::string& name, const std::string& key) {
    // A call without the key still adds an empty string, so there is one value for each matching
    // event.
    std::vector<std::string> values;
    for (const auto& call : analytics.calls()) {
        if (call.name == name) {
            const auto found = call.parameters.find(key);
            values.push_back(found == call.parameters.end() ? "" : found->second);
        }
    }
    // One event reaches every configured service: keep each value once per send.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // std::unique collapses only adjacent equal values, so the same value sent twice in a row also
    // appears once.
    return values;
}

class TextToolsTest : public toolstest::ToolsTest {
protected:
    // Every test starts from a three-line element in LobsterTwo at 40, centred at (250, 300) in
    // the test window, so the font list finds it at row 1.
    TextToolsTest() {
        m_element = TSNTextElementView::make();
        m_element->setText("Three\nlines of\ntext");
        m_element->setFont(typeset::Font::named("LobsterTwo", 40));
        m_element->setCenter({250, 300});
        m_window->addSubview(m_element);
    }
    /// Shows `tool` as a panel would: beside the column, the full height.
    template <class T> std::shared_ptr<T> present(std::shared_ptr<T> tool) {
        // The tool is pointed at the fixture element, then placed at x 50, as wide as its
        // preferred width and 667 high.
        tool->editDrawableElement(m_element);
        show(tool, gfx::Rect(50, 0, tool->preferredWidth(), 667));
        return tool;
    }
    std::shared_ptr<TSNTextElementView> m_element;
};

TEST_F(TextToolsTest, TheFontListLeavesOutMissingFontsAndPicksOnlyTheFace) {
    const auto tool = present(TSNToolView::create<TSNFontToolView>(fontList()));
    // Three of the four entries survive, and the element's LobsterTwo is already selected at row
    // 1.
    ASSERT_EQ(tool->fonts().size(), 3u);
    EXPECT_EQ(tool->fonts()[1].fontName, "LobsterTwo");
    EXPECT_DOUBLE_EQ(tool->preferredWidth(), 180);
    const auto selected = tool->fontsTableView()->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->row, 1);

    // Each row shows its own sample picture once the worker has drawn it, and it is drawn once.
    const auto rowsShowSamples = [&tool] {
        for (const auto& cell : tool->fontsTableView()->visibleCells()) {
            const auto* fontCell = dynamic_cast<const TSNFontCell*>(cell.get());
            if (fontCell == nullptr || fontCell->fontLabel()->image().isNull()) {
                return false;
            }
        }
        return true;
    };
    // Runs the main run loop until every visible row shows its sample; the assertion fails if that
    // never happens.
    ASSERT_TRUE(base::RunLoop::main().runUntil(rowsShowSamples));
    // Counts recorded draws of the Lobster Two and Comfortaa samples; the same count after a
    // reload shows that no row was drawn again.
    const auto samplesOfTheList = [] {
        const auto drawn = TSNFontCell::samplesDrawnInOrderForTesting();
        return std::count_if(drawn.begin(), drawn.end(), [](const TSNFont& font) {
            return font.previewText == "Lobster Two" || font.previewText == "Comfortaa";
        });
    };
    const auto drawn = samplesOfTheList();
    tool->fontsTableView()->reloadData();
    runFor(0.1);
    EXPECT_TRUE(rowsShowSamples());
    EXPECT_EQ(samplesOfTheList(), drawn);

    // Row 2 is Comfortaa-Regular once the missing font is gone; the tap point is converted out of
    // the list's coordinates before the simulated finger uses it.
    const auto row = tool->fontsTableView()->rectForRow(kit::IndexPath(0, 2));
    m_fingers.tap(tool->fontsTableView()->convertPointTo({row.midX(), row.midY()}, nullptr));
    EXPECT_EQ(m_element->font().postScriptName(), "Comfortaa-Regular");
    // Picking a face keeps the element's size of 40.
    EXPECT_DOUBLE_EQ(m_element->font().size(), 40);
    EXPECT_EQ(TSNElementsConfigurations::sharedConfigs().activeFontName(), "Comfortaa-Regular");

    // Recording starts after the tap, so only what comes from didHide is seen: one event naming
    // the chosen font.
    analytics::ScopedRecordingAnalytics analytics;
    tool->didHide();
    EXPECT_EQ(eventValues(analytics, "Most Popular Font", "Font name"),
              std::vector<std::string>{"Comfortaa-Regular"});
}

TEST_F(TextToolsTest, AFontOutsideTheListSelectsNothing) {
    // Quicksand-Bold is not in the list, so no row is selected and the list stays at the top.
    m_element->setFont(typeset::Font::named("Quicksand-Bold", 30));
    const auto tool = present(TSNToolView::create<TSNFontToolView>(fontList()));
    EXPECT_FALSE(tool->fontsTableView()->indexPathForSelectedRow());
    EXPECT_DOUBLE_EQ(tool->fontsTableView()->contentOffset().y, 0);
}

TEST_F(TextToolsTest, TheFontInUseIsBroughtIntoViewWhereverItStandsInTheList) {
    // The full font file is used because the test needs more rows than fit in the tool at once.
    const auto fonts = TSNFontsCollection::fromFile(std::string(TSN_RESOURCES_DIR) + "/fonts.json");
    const auto installed = TSNToolView::create<TSNFontToolView>(fonts)->fonts();
    ASSERT_GT(installed.size(), 12u); // more rows than the tool shows at once
    // The selected row must be the font's index and lie wholly between the content offset and that
    // offset plus the list's visible height.
    const auto expectSelectedInView = [](TSNFontToolView& tool, std::size_t index) {
        const auto list = tool.fontsTableView();
        const auto selected = list->indexPathForSelectedRow();
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->row, static_cast<int>(index));
        const gfx::Rect row = list->rectForRow(*selected);
        EXPECT_GE(row.minY(), list->contentOffset().y);
        EXPECT_LE(row.maxY(), list->contentOffset().y + list->bounds().height());
    };
    // The first row, one near the top, the middle and the last, so the list has to scroll both
    // down and up.
    const std::vector<std::size_t> places{0, 4, installed.size() / 2, installed.size() - 1};
    for (const std::size_t index : places) {
        SCOPED_TRACE(installed[index].fontName);
        m_element->setFont(typeset::Font::named(installed[index].fontName, 30));
        const auto tool = present(TSNToolView::create<TSNFontToolView>(fonts));
        expectSelectedInView(*tool, index);
        // The open list follows another element, whatever its font's place in the list.
        for (const std::size_t other : places) {
            SCOPED_TRACE("then " + installed[other].fontName);
            const auto next = TSNTextElementView::make();
            next->setFont(typeset::Font::named(installed[other].fontName, 30));
            // Retargeting the open tool must move both the selection and the scroll, including
            // from a row to itself.
            tool->editDrawableElement(next);
            expectSelectedInView(*tool, other);
        }
        // Each tool is removed before the next is made, so tools do not pile up in the window.
        tool->removeFromSuperview();
    }
}

TEST_F(TextToolsTest, TheWheelGlidesTheFontListAndRunsOfNotchesAddUp) {
    const auto fonts = TSNFontsCollection::fromFile(std::string(TSN_RESOURCES_DIR) + "/fonts.json");
    const auto tool = present(TSNToolView::create<TSNFontToolView>(fonts));
    const auto list = tool->fontsTableView();
    // Starts from the top so the offsets below are absolute: one notch is 40 points.
    list->setContentOffset({0, 0});
    const gfx::Point over = centerOf(*list);
    m_fingers.scroll(over, 0, 40);
    runFor(0.05);
    // After 0.05 s the first notch has gone only part of the way, so the list glides rather than
    // jumps.
    const double midway = list->contentOffset().y;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 40); // still gliding
    // A second notch during the glide adds to the first: the target becomes 80, not 40.
    m_fingers.scroll(over, 0, 40);
    runFor(1);
    EXPECT_DOUBLE_EQ(list->contentOffset().y, 80);
    // Past the end it stops at the last row.
    for (int i = 0; i < 40; ++i) {
        m_fingers.scroll(over, 0, 40);
    }
    runFor(1);
    // Forty more notches ask for far more than the content holds, and the offset stops at the
    // range's maximum.
    EXPECT_DOUBLE_EQ(list->contentOffset().y, list->contentOffsetRange().maxY());
}

TEST_F(TextToolsTest, AlignmentRowsAndSpacingSlidersChangeTheElementAndAreReported) {
    // Recording starts before the tool opens, so selection and slider events are all caught.
    analytics::ScopedRecordingAnalytics analytics;
    // Alignment 2 shows as row 0, and tapping row 2 later gives alignment 0, reported as left: the
    // rows run opposite to the alignment values.
    m_element->setTextAlignment(2);
    auto tool = present(TSNToolView::create<TSNAlignToolView>());
    // A first opening is in the basic state 0, whose switch button offers Pro.
    EXPECT_EQ(tool->switchView()->state(), 0);
    EXPECT_EQ(tool->switchView()->switchButton()->titleLabel()->text(), "Pro");
    ASSERT_TRUE(tool->alignsTableView()->indexPathForSelectedRow());
    EXPECT_EQ(tool->alignsTableView()->indexPathForSelectedRow()->row, 0);
    // A new element's spacings load as 0 and loading changes nothing.
    EXPECT_NEAR(tool->lineSpacingSliderView()->value(), kTSNNothingValue, 1e-6);
    EXPECT_NEAR(m_element->lineSpacing(), kTSNNothingValue, 1e-12);

    const auto row = tool->alignsTableView()->rectForRow(kit::IndexPath(0, 2));
    m_fingers.tap(tool->alignsTableView()->convertPointTo({row.midX(), row.midY()}, nullptr));
    EXPECT_EQ(m_element->textAlignment(), 0);
    EXPECT_EQ(TSNElementsConfigurations::sharedConfigs().activeAlignment(), 0);

    // The professional pane: the bend three times, the line spacing once (snapping to 0).
    tool->switchView()->switchToState(1, false);
    // Only the last bend, -1, must remain on the element after three changes.
    for (const double bend : {0.3, -0.5, -1.0}) {
        tool->curveSliderView()->slider()->setValue(bend);
        tool->curveSliderView()->valueDidChanged();
    }
    EXPECT_DOUBLE_EQ(m_element->curve(), -1);
    // 0.03 is close enough to zero that the element's line spacing comes out exactly 0.
    tool->lineSpacingSliderView()->slider()->setValue(0.03);
    tool->lineSpacingSliderView()->valueDidChanged();
    EXPECT_DOUBLE_EQ(m_element->lineSpacing(), 0);
    tool->didHide();
    // The events read left, then Curve and Line Spacing once each, in the order the changes were
    // made.
    EXPECT_EQ(eventValues(analytics, "Most Popular Alignment", "Alignment"),
              (std::vector<std::string>{"left", "Curve", "Line Spacing"}));

    // The next opening shows the sliders, the button reading "Basic".
    tool = present(TSNToolView::create<TSNAlignToolView>());
    EXPECT_EQ(tool->switchView()->state(), 1);
    EXPECT_EQ(tool->switchView()->switchButton()->titleLabel()->text(), "Basic");
    EXPECT_DOUBLE_EQ(tool->curveSliderView()->value(), -1);
}

TEST_F(TextToolsTest, ThePickerColoursLiveAndLeavingItKeepsTheColour) {
    // A white element is found among the presets in section 1; section 0 holds user colours, of
    // which there are none yet.
    m_element->setColor(gfx::Color::white());
    auto tool = present(TSNToolView::create<TSNColorToolView>());
    EXPECT_EQ(tool->switchView()->state(), 0);
    EXPECT_EQ(TSNColorManager::sharedManager().customColorsNumber(), 0u);
    const auto white = tool->colorsTableView()->indexPathForSelectedRow();
    ASSERT_TRUE(white);
    EXPECT_EQ(white->section, 1);

    tool->switchView()->switchToState(1, false);
    // Hue 2/3 at lightness 0.5 mixes pure blue, which colours the element at once while the user
    // list stays empty.
    tool->colorPicker()->hueSlider()->setValue(2.0 / 3.0);
    tool->colorPicker()->lightSlider()->setValue(0.5);
    tool->colorPicker()->generateColor();
    EXPECT_TRUE(tsn_isEqualToColor(m_element->color(), gfx::Color(0, 0, 1, 1)));
    EXPECT_EQ(TSNColorManager::sharedManager().customColorsNumber(), 0u);

    // Back to the table: the mixed colour is the first user colour and the active colour.
    tool->switchView()->switchToState(0, false);
    // Leaving the picker is what stores the mixed colour: it becomes user colour 0 and the shared
    // active colour.
    ASSERT_EQ(TSNColorManager::sharedManager().customColorsNumber(), 1u);
    EXPECT_TRUE(tsn_isEqualToColor(TSNColorManager::sharedManager().customColors()[0],
                                   gfx::Color(0, 0, 1, 1)));
    EXPECT_TRUE(tsn_isEqualToColor(TSNElementsConfigurations::sharedConfigs().activeColor(),
                                   gfx::Color(0, 0, 1, 1)));
    // Back and forth without mixing adds nothing.
    tool->switchView()->switchToState(1, false);
    tool->switchView()->switchToState(0, false);
    EXPECT_EQ(TSNColorManager::sharedManager().customColorsNumber(), 1u);

    // A tap on a preset row colours the element.
    const auto row = tool->colorsTableView()->rectForRow(kit::IndexPath(1, 1));
    m_fingers.tap(tool->colorsTableView()->convertPointTo({row.midX(), row.midY()}, nullptr));
    EXPECT_TRUE(
        tsn_isEqualToColor(m_element->color(), TSNColorManager::sharedManager().colors()[1]));
}

TEST_F(TextToolsTest, TheHueSliderTakesADragRightAfterTheCustomPaneOpens) {
    // The pane slides in over 0.3 s; a person drags the slider as it comes.
    m_element->setColor(gfx::Color::white());
    auto tool = present(TSNToolView::create<TSNColorToolView>());
    ASSERT_EQ(tool->switchView()->state(), 0);
    // Both waits fall inside the 0.3 s slide, one early in it and one late.
    for (const double wait : {0.02, 0.15}) {
        SCOPED_TRACE(wait);
        // Each round starts from the basic pane with element and picker reset to white, so a hue
        // change can only come from the drag.
        tool->switchView()->switchToState(0, false);
        m_element->setColor(gfx::Color::white());
        tool->colorPicker()->setSelectedColor(gfx::Color::white());
        m_fingers.tap(centerOf(*tool->switchView()->switchButton()));
        runFor(wait);
        const auto hue = tool->colorPicker()->hueSlider();
        const double before = hue->value();
        const gfx::Rect track = hue->convertRectTo(hue->bounds(), nullptr);
        // Drags from 80 % to 30 % of the track's height in 8 steps over 0.15 s; the slider should
        // end near hue 0.7, and the value before the drag is printed on failure.
        m_fingers.drag({track.midX(), track.minY() + track.height() * 0.8},
                       {track.midX(), track.minY() + track.height() * 0.3}, 8, 0.15);
        runFor(0.5);
        EXPECT_EQ(tool->switchView()->state(), 1);
        EXPECT_NEAR(hue->value(), 0.7, 0.02) << "was " << before;
        EXPECT_FALSE(tsn_isEqualToColor(m_element->color(), gfx::Color::white()));
    }
}

TEST_F(TextToolsTest, TheRemovalHintShowsItsWholeBubbleBesideTheTool) {
    // A user colour is added first; with it, a trip to the picker and back presents the removal
    // hint.
    TSNColorManager::sharedManager().addCustomColor(gfx::Color(0, 0, 1, 1));
    auto tool = present(TSNToolView::create<TSNColorToolView>());
    tool->switchView()->switchToState(1, false);
    tool->switchView()->switchToState(0, false);
    const auto hint = tool->presentedHintView();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), "Long tap to delete");
    // Forces layout so the frames read below are final.
    m_window->layoutIfNeeded();
    const gfx::Rect bubble = hint->convertRectTo(hint->bounds(), nullptr);
    const gfx::Rect text = hint->label()->convertRectTo(hint->label()->bounds(), nullptr);
    // The text on its dark bubble, whole, on one line, beside the tool and inside the window.
    EXPECT_GE(text.width(), hint->label()->intrinsicContentSize().width - 0.5);
    EXPECT_NEAR(text.height(), hint->label()->intrinsicContentSize().height, 0.5);
    EXPECT_EQ(bubble.intersection(text), text);
    // The text container fills exactly the bubble's frame.
    EXPECT_EQ(hint->textContainer()->convertRectTo(hint->textContainer()->bounds(), nullptr),
              bubble);
    // The bubble starts right of the tool's right edge, all in window coordinates.
    EXPECT_GT(bubble.minX(), tool->convertRectTo(tool->bounds(), nullptr).maxX());
    EXPECT_EQ(m_window->bounds().intersection(bubble), bubble);
}

TEST_F(TextToolsTest, TheRemovalHintStaysWhileTheListMovesToTheMixedColour) {
    // As a person gets there: a preset in use, a colour mixed, then Presets. The list moves to
    // the new colour before the hint comes, so the hint stays until the list scrolls again.
    m_element->setColor(TSNColorManager::sharedManager().colors()[12]);
    auto tool = present(TSNToolView::create<TSNColorToolView>());
    // Each second-long run lets the animated switch and scroll finish before the next step.
    runFor(1);
    tool->switchView()->switchToState(1, true);
    runFor(1);
    tool->colorPicker()->hueSlider()->setValue(2.0 / 3.0);
    tool->colorPicker()->lightSlider()->setValue(0.5);
    tool->colorPicker()->generateColor();
    tool->switchView()->switchToState(0, true);
    runFor(1);
    const auto hint = tool->presentedHintView();
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->superview());
    // The manager still asks for the hint, so nothing has yet marked it as seen.
    EXPECT_TRUE(TSNHintManager::sharedManager()->needColorRemoveHint());
    // Any scroll of the list takes it away for good: one the list makes by itself (a glide
    // to a row) as well as a drag.
    const auto list = tool->colorsTableView();
    // A programmatic offset change counts as a scroll: the hint leaves its superview and the
    // manager stops asking for it.
    list->setContentOffset({0, list->contentOffset().y + 40});
    EXPECT_FALSE(hint->superview());
    EXPECT_FALSE(TSNHintManager::sharedManager()->needColorRemoveHint());
}

TEST_F(TextToolsTest, APickOfARowOutsideTheListsChangesNothing) {
    // The element and the shared configs hold different values, so a change to either one by a bad
    // pick would show.
    m_element->setColor(gfx::Color(0.2, 0.4, 0.6, 1));
    m_element->setTextAlignment(1);
    auto& configs = TSNElementsConfigurations::sharedConfigs();
    configs.setActiveColor(gfx::Color(0.7, 0.1, 0.1, 1));
    configs.setActiveFontName("Roboto-Regular");
    configs.setActiveAlignment(1);
    // All three tools are bound to the same element; presets is the number of preset colours, so
    // row presets is one past the last.
    const auto font = present(TSNToolView::create<TSNFontToolView>(fontList()));
    const auto align = present(TSNToolView::create<TSNAlignToolView>());
    const auto colour = present(TSNToolView::create<TSNColorToolView>());
    ASSERT_EQ(TSNColorManager::sharedManager().customColorsNumber(), 0u);
    const int presets = static_cast<int>(TSNColorManager::sharedManager().colorsNumber());

    struct Case {
        const char* what;
        TSNListToolView* tool;
        kit::TableView* list;
        kit::IndexPath path;
    };
    // With three fonts, row 3 is past the end; the user section is empty, so its row 0 is out of
    // range too.
    const Case cases[] = {
        {"font: before the first row", font.get(), font->fontsTableView().get(), {0, -1}},
        {"font: past the last row", font.get(), font->fontsTableView().get(), {0, 3}},
        {"font: a second section", font.get(), font->fontsTableView().get(), {1, 0}},
        {"alignment: past the last row", align.get(), align->alignsTableView().get(), {0, 3}},
        {"alignment: a negative section", align.get(), align->alignsTableView().get(), {-1, 0}},
        {"colour: an empty user section", colour.get(), colour->colorsTableView().get(), {0, 0}},
        {"colour: past the presets", colour.get(), colour->colorsTableView().get(), {1, presets}},
        {"colour: a third section", colour.get(), colour->colorsTableView().get(), {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls the selection handler directly, since these paths cannot be reached by a tap.
        c.tool->tableViewDidSelectRowAtIndexPath(*c.list, c.path);
        EXPECT_TRUE(tsn_isEqualToColor(m_element->color(), gfx::Color(0.2, 0.4, 0.6, 1)));
        EXPECT_EQ(m_element->textAlignment(), 1);
        EXPECT_EQ(m_element->font().postScriptName(), "LobsterTwo");
        EXPECT_TRUE(tsn_isEqualToColor(configs.activeColor(), gfx::Color(0.7, 0.1, 0.1, 1)));
        EXPECT_EQ(configs.activeFontName(), "Roboto-Regular");
        EXPECT_EQ(configs.activeAlignment(), 1);
    }
}

TEST_F(TextToolsTest, TheTextPanelOpensClosesAndRetargetsItsTools) {
    // Logs each delegate call, so the order and number of adds and backs can be compared.
    class Recorder : public TSNTextPanelDelegate {
    public:
        void textPanelAddPressed(TSNTextPanelView&) override { log.push_back("add"); }
        void textPanelBackPressed(TSNTextPanelView&) override { log.push_back("back"); }
        std::vector<std::string> log;
    };
    const auto recorder = std::make_shared<Recorder>();
    const auto panel = TSNPanelView::create<TSNTextPanelView>(fontList());
    panel->setDelegate(recorder);
    panel->setElementViewToEdit(m_element);
    showPanel(panel);
    const auto& elements = panel->allPanelElements();
    // Six panel entries; the taps use index 0 as Add, 1 as Font and 3 as Color.
    ASSERT_EQ(elements.size(), 6u);

    m_fingers.tap(centerOf(*elements[1])); // Font
    runFor(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<TSNFontToolView>(panel->presentedToolView()));
    m_fingers.tap(centerOf(*elements[3])); // Color swaps the tools
    runFor(0.5);
    const auto colour = std::dynamic_pointer_cast<TSNColorToolView>(panel->presentedToolView());
    ASSERT_TRUE(colour);
    // The selection marker sits level with the Color entry, compared in the panel's coordinates.
    EXPECT_DOUBLE_EQ(panel->selectionView()->frame().origin.y,
                     elements[3]->convertRectTo(elements[3]->bounds(), panel.get()).origin.y);

    // Another element activated on the canvas: the open tool follows it.
    const auto other = TSNTextElementView::make();
    // Changing the panel's element retargets the tool that is already open.
    panel->setElementViewToEdit(other);
    EXPECT_EQ(colour->elementToEdit(), other);

    m_fingers.tap(centerOf(*elements[0])); // Add closes the tool first
    runFor(0.5);
    // Add hides the open tool and reports exactly one add to the delegate.
    EXPECT_FALSE(panel->presentedToolView());
    EXPECT_EQ(recorder->log, std::vector<std::string>{"add"});

    // A double click on Add adds one text (a second one would hide exactly under it); a press
    // after a pause adds another.
    recorder->log.clear();
    // A one-second pause first, so the earlier add cannot count as the first click.
    runFor(1);
    m_fingers.tap(centerOf(*elements[0]));
    runFor(0.08);
    m_fingers.tap(centerOf(*elements[0]));
    runFor(0.5);
    EXPECT_EQ(recorder->log, std::vector<std::string>{"add"});
    // The second tap, 0.08 s after the first, was swallowed; this third one, 0.5 s after the
    // second and 0.58 s after the first, adds again.
    m_fingers.tap(centerOf(*elements[0]));
    runFor(0.5);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"add", "add"}));
}

TEST_F(TextToolsTest, PressesOfAddAreTimedByWhenTheyWereMade) {
    class Counter : public TSNTextPanelDelegate {
    public:
        void textPanelAddPressed(TSNTextPanelView&) override { ++adds; }
        void textPanelBackPressed(TSNTextPanelView&) override {}
        int adds = 0;
    };
    // madeAt is when a press happened and handledAt when the loop delivers it, both in seconds
    // after the case starts.
    struct Press {
        double madeAt;    // after the case's start
        double handledAt; // when the loop gets to it
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        int adds;
    };
    // Timing goes by madeAt: presses 0.15 s apart make one add even when handled 2 s later, while
    // presses 1 s apart handled together make two; 0.6 s apart is enough for a second add.
    const std::vector<Case> cases{
        {"a double click", {{0, 0.05}, {0.15, 0.2}}, 1},
        {"a double click queued behind a busy loop", {{0, 2}, {0.15, 2}}, 1},
        {"a double click whose second press waits for a slow add", {{0, 0.05}, {0.15, 2}}, 1},
        {"two presses a second apart, handled together", {{0, 2}, {1, 2}}, 2},
        {"two presses 0.6 s apart", {{0, 0.05}, {0.6, 0.65}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto counter = std::make_shared<Counter>();
        const auto panel = TSNPanelView::create<TSNTextPanelView>(fontList());
        panel->setDelegate(counter);
        showPanel(panel);
        const gfx::Point add = centerOf(*panel->allPanelElements()[0]);
        const double start = base::Clock::currentTime();
        for (const Press& press : c.presses) {
            // Waits until the press's handling time, then delivers a tap stamped with the time it
            // was made.
            m_fingers.wait(start + press.handledAt - base::Clock::currentTime());
            m_fingers.tapMadeAt(add, start + press.madeAt);
        }
        EXPECT_EQ(counter->adds, c.adds);
        // The panel is removed and the loop runs for a second, so the next case starts with a
        // fresh panel and no recent press.
        panel->removeFromSuperview();
        runFor(1);
    }
}

} // namespace
