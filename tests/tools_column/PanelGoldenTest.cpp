// Golden pictures of the panel column: the menu, the text panel with the font tool open, and
// the colour tool's two panes, on the 667-point phone and on the pad.

#include "tests/tools/ToolsTestSupport.h"

#include "tools/column/TSNPanelEditorView.h"

#include "content/TSNFont.h"
#include "platform/base/RunLoop.h"
#include "text/TSNColorToolView.h"
#include "text/TSNFontCell.h"
#include "text/TSNFontToolView.h"
#include "text/TSNTextElementView.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test runs once per device profile, and the profile also names its golden file.
class PanelGoldenTest : public toolstest::ToolsTest,
                        public testing::WithParamInterface<const char*> {
protected:
    // A tinted backdrop holds a full-window column, plus a text element set in LobsterTwo 40 for
    // the text panel to edit.
    PanelGoldenTest() : ToolsTest(GetParam()) {
        m_backdrop = kit::View::make(m_window->bounds());
        m_backdrop->setBackgroundColor(gfx::Color(0.35, 0.45, 0.5, 1));
        m_window->addSubview(m_backdrop);
        const auto fonts =
            TSNFontsCollection::fromFile(std::string(TSN_RESOURCES_DIR) + "/fonts.json");
        m_column = TSNPanelEditorView::make(fonts, nullptr, nullptr);
        m_column->setFrame(m_window->bounds());
        m_backdrop->addSubview(m_column);
        m_window->layoutIfNeeded();
        runFor(1);
        m_element = TSNTextElementView::make();
        m_element->setText("Golden");
        m_element->setFont(typeset::Font::named("LobsterTwo", 40));
        m_element->setColor(gfx::Color(1, 0.84, 0.2, 1));
    }

    // Renders the left 320 points of the backdrop at scale 1 and compares them with the file
    // <name>_<profile>.png under the tools test data. The first second lets panel animations
    // finish.
    void expectPicture(const std::string& name) {
        runFor(1);
        // The column and the widest tool.
        const gfx::Rect area(0, 0, 320, m_window->bounds().size.height);
        const gfx::Image picture = m_backdrop->renderImage(area, 1);
        const auto result = kit::matchGolden(
            picture, std::string(TSN_TEST_DATA_DIR) + "/tools/" + name + "_" + GetParam() + ".png",
            kit::GoldenTolerance{});
        EXPECT_TRUE(result.matched) << result.message;
    }

    std::shared_ptr<kit::View> m_backdrop;
    std::shared_ptr<TSNPanelEditorView> m_column;
    std::shared_ptr<TSNTextElementView> m_element;
};

TEST_P(PanelGoldenTest, MenuPanel) {
    // Enabling restart adds the fifth menu row, so the picture includes it.
    m_column->setIsRestartEnabled(true);
    expectPicture("menu_panel");
}

TEST_P(PanelGoldenTest, TextPanelWithTheFontTool) {
    m_column->startEditTextElement(m_element);
    runFor(0.5);
    m_column->textPanel()->callActionWithTitle("Font");
    // The samples are drawn on a worker; the picture shows the rows once theirs have arrived.
    const auto tool =
        std::dynamic_pointer_cast<TSNFontToolView>(m_column->textPanel()->presentedToolView());
    ASSERT_TRUE(tool);
    // Waits until every visible row is a font cell with its sample image drawn; any other cell or
    // a missing image keeps it waiting.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&tool] {
        for (const auto& cell : tool->fontsTableView()->visibleCells()) {
            const auto* row = dynamic_cast<const TSNFontCell*>(cell.get());
            if (row == nullptr || row->fontLabel()->image().isNull()) {
                return false;
            }
        }
        return true;
    }));
    expectPicture("text_panel_font_tool");
}

TEST_P(PanelGoldenTest, ColourToolBothPanes) {
    // One custom colour gives the colour table a user row to draw.
    TSNColorManager::sharedManager().addCustomColor(gfx::Color(0.2, 0.6, 0.9, 1));
    m_column->startEditTextElement(m_element);
    runFor(0.5);
    m_column->textPanel()->callActionWithTitle("Color");
    expectPicture("colour_tool_table");
    const auto tool =
        std::dynamic_pointer_cast<TSNColorToolView>(m_column->textPanel()->presentedToolView());
    ASSERT_TRUE(tool);
    // Switching without animation flips the panes before the call returns, so the second picture
    // shows the picker pane.
    tool->switchView()->switchToState(1, false);
    expectPicture("colour_tool_picker");
}

// Every golden test runs on both the 667-point phone and the pad, and each needs its own picture.
INSTANTIATE_TEST_SUITE_P(Devices, PanelGoldenTest, testing::Values("phone-667", "pad"));

} // namespace
