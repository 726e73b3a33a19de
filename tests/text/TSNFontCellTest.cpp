// The font tool's samples: drawn on a worker, the rows on screen before those asked for ahead,
// and never on the main thread, so that a tap before they are all drawn is answered at once.

#include "tests/tools/ToolsTestSupport.h"

#include "text/TSNFontCell.h"
#include "text/TSNFontToolView.h"
#include "text/TSNTextElementView.h"

#include "content/TSNFont.h"
#include "platform/base/RunLoop.h"
#include "platform/typeset/FontRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Sample texts no other test uses, so that none of these samples is drawn already.
constexpr const char* kFontCellTestText = "Sample order";
constexpr std::size_t kFontCellTestFonts = 40;

class FontCellTest : public toolstest::ToolsTest {
protected:
    FontCellTest() {
        m_element = TSNTextElementView::make();
        m_element->setText("Text");
        m_element->setFont(typeset::Font::named("Roboto-Regular", 40));
        m_element->setCenter({250, 300});
        m_window->addSubview(m_element);
    }
    ~FontCellTest() override { TSNFontCell::holdSampleDrawingForTesting(false); }

    /// The samples of this test drawn so far, by font name, in the order they were drawn.
    static std::vector<std::string> drawnHere() {
        std::vector<std::string> names;
        for (const TSNFont& font : TSNFontCell::samplesDrawnInOrderForTesting()) {
            if (font.previewText == kFontCellTestText) {
                names.push_back(font.fontName);
            }
        }
        return names;
    }

    std::shared_ptr<TSNTextElementView> m_element;
};

TEST_F(FontCellTest, RowsOnScreenAreDrawnFirstAndATapBeforeThatDrawsNothingOnTheMainThread) {
    auto collection = std::make_shared<TSNFontsCollection>();
    for (const std::string& name : typeset::FontRegistry::shared().installedPostScriptNames()) {
        if (collection->fonts.size() < kFontCellTestFonts) {
            collection->fonts.push_back({name, kFontCellTestText, 20});
        }
    }
    // The text panel asks for every sample ahead; the tool opens before any is drawn.
    TSNFontCell::holdSampleDrawingForTesting(true);
    TSNFontCell::prewarmSamples(collection->fonts);
    const auto tool = TSNToolView::create<TSNFontToolView>(collection);
    tool->editDrawableElement(m_element);
    show(tool, gfx::Rect(50, 0, tool->preferredWidth(), 667));
    const auto table = tool->fontsTableView();
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_GT(tool->fonts().size(), visible.size()) << "more rows than the tool shows at once";

    // Rows wait empty; a tap picks its font at once and draws nothing.
    for (const auto& cell : table->visibleCells()) {
        EXPECT_TRUE(dynamic_cast<const TSNFontCell&>(*cell).fontLabel()->image().isNull());
    }
    const auto drawnBefore = TSNFontCell::sampleImagesDrawn();
    const auto row = table->rectForRow(visible[1]);
    m_fingers.tap(table->convertPointTo({row.midX(), row.midY()}, nullptr));
    EXPECT_EQ(m_element->font().postScriptName(),
              tool->fonts()[static_cast<std::size_t>(visible[1].row)].fontName);
    EXPECT_EQ(TSNFontCell::sampleImagesDrawn(), drawnBefore);
    EXPECT_TRUE(drawnHere().empty());

    TSNFontCell::holdSampleDrawingForTesting(false);
    ASSERT_TRUE(base::RunLoop::main().runUntil(
        [&tool] { return drawnHere().size() == tool->fonts().size(); }));
    runUntilIdle();

    std::set<std::string> onScreen;
    for (const auto& indexPath : visible) {
        onScreen.insert(tool->fonts()[static_cast<std::size_t>(indexPath.row)].fontName);
    }
    const auto order = drawnHere();
    const std::set<std::string> drawnFirst(order.begin(),
                                           order.begin() + static_cast<long>(onScreen.size()));
    EXPECT_EQ(drawnFirst, onScreen);
    for (const auto& cell : table->visibleCells()) {
        EXPECT_FALSE(dynamic_cast<const TSNFontCell&>(*cell).fontLabel()->image().isNull());
    }
}

} // namespace
