// The editor's one-time hints on every device, in a first session with the real panel column:
// each bubble lies inside the window, shows its whole text and keeps clear of what it points at
// (the column's buttons, the new element with its cross, the colour list).

#include "tests/editor_screen/EditorScreenTestSupport.h"

#include "app/TSNHintView.h"
#include "text/TSNColorToolView.h"
#include "text/TSNTextPanelView.h"
#include "tools/TSNColorManager.h"
#include "tools/TSNPanelElementView.h"
#include "tools/TSNSwitchView.h"
#include "tools/TSNToolsConfigurations.h"
#include "tools/column/TSNMenuPanelView.h"
#include "tools/column/TSNPanelEditorView.h"

#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Label.h"

#include <gtest/gtest.h>

namespace editorscreentest {
namespace {

class EditorHintsTest : public EditorScreenTest, public testing::WithParamInterface<const char*> {
protected:
    EditorHintsTest() {
        TSNToolsConfigurations::sharedConfigs().configs().clear();
        clearUserColours();
    }
    ~EditorHintsTest() override {
        TSNToolsConfigurations::sharedConfigs().configs().clear();
        clearUserColours();
    }

    static void clearUserColours() {
        auto& colours = TSNColorManager::sharedManager();
        while (colours.customColorsNumber() > 0) {
            colours.removeCustomColorAtIndex(0);
        }
    }

    gfx::Rect inWindow(const kit::View& view) const {
        return view.convertRectTo(view.bounds(), m_window.get());
    }

    /// The bubble (its dark text box and its arrow) inside the window, with its whole text, and
    /// overlapping none of `keepClear` (rectangles in the window).
    void expectClear(const TSNHintView& hint, const std::vector<gfx::Rect>& keepClear) {
        ASSERT_TRUE(hint.window());
        const gfx::Rect bubble = inWindow(*hint.textContainer());
        const gfx::Rect arrow = inWindow(*hint.arrow());
        EXPECT_EQ(m_window->bounds().intersection(bubble), bubble);
        EXPECT_EQ(m_window->bounds().intersection(arrow), arrow);
        const gfx::Rect label = hint.label()->frame();
        EXPECT_GE(label.height() + 0.5, hint.label()->sizeThatFits({label.width(), 0}).height);
        EXPECT_GE(label.width() + 0.5, hint.label()->sizeThatFits({label.width(), 0}).width);
        for (const gfx::Rect& control : keepClear) {
            EXPECT_TRUE(bubble.intersection(control).isEmpty())
                << "the bubble covers " << control.origin.x << "," << control.origin.y << " "
                << control.size.width << "x" << control.size.height;
        }
    }

    /// The visible panel buttons of a panel, in the window.
    std::vector<gfx::Rect> buttonsOf(const kit::View& panel) const {
        std::vector<gfx::Rect> found;
        std::function<void(const kit::View&)> walk = [&](const kit::View& view) {
            for (const auto& child : view.subviews()) {
                if (child->isHidden()) {
                    continue;
                }
                if (std::dynamic_pointer_cast<TSNPanelElementView>(child)) {
                    found.push_back(inWindow(*child));
                } else {
                    walk(*child);
                }
            }
        };
        walk(panel);
        return found;
    }

    kit::ScopedDeviceProfile m_profile{GetParam()};
};

TEST_P(EditorHintsTest, EveryHintKeepsClearOfWhatItPointsAt) {
    startSession(true);
    m_editor = TSNEditorViewController::make();
    m_editor->editImage(landscapePhoto());
    m_window = kit::Window::make(kit::Screen::main().bounds());
    m_window->makeKeyAndVisible();
    m_window->setRootViewController(m_editor);
    waitForPhoto(0);
    runFor(1);
    const auto column = m_editor->panelEditorView();
    ASSERT_TRUE(column);

    // The menu hint beside the column: Text, Art, Image and More stay whole and uncovered.
    {
        SCOPED_TRACE("the menu hint");
        const auto hint = column->presentedHintView();
        ASSERT_TRUE(hint);
        const auto buttons = buttonsOf(*column->menuPanel());
        EXPECT_GE(buttons.size(), 4u);
        expectClear(*hint, buttons);
    }

    // The first text hint above a new element: the element and its cross stay uncovered, and
    // so do the column's buttons beside the canvas.
    column->switchToMenuPanel();
    runFor(1);
    m_editor->panelEditorAddTextPressed();
    runFor(1);
    const auto element = canvas()->activeView();
    ASSERT_TRUE(element);
    {
        SCOPED_TRACE("the first text hint");
        const auto hint = canvas()->presentedHintView();
        ASSERT_TRUE(hint);
        auto keepClear = buttonsOf(*column);
        keepClear.push_back(inWindow(*element));
        keepClear.push_back(inWindow(*element->crossButton()));
        expectClear(*hint, keepClear);
    }

    // The colour tool open on the element; the next text hint comes when the first has had its
    // time, and the removal hint when a mixed colour is kept: neither covers the tool's list or
    // the text panel's buttons.
    TSNColorManager::sharedManager().addCustomColor(gfx::Color(0.1, 0.2, 0.9));
    column->startEditTextElement(element);
    runFor(1);
    column->textPanel()->callActionWithTitle("Color");
    runFor(1);
    const auto tool =
        std::dynamic_pointer_cast<TSNColorToolView>(column->textPanel()->presentedToolView());
    ASSERT_TRUE(tool);
    runFor(TSNHintView::kLifetime);
    auto keepClear = buttonsOf(*column->textPanel());
    keepClear.push_back(inWindow(*tool));
    {
        SCOPED_TRACE("the second text hint");
        const auto hint = canvas()->presentedHintView();
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->text(), "Rotate & Resize with two fingers");
        auto aroundElement = keepClear;
        aroundElement.push_back(inWindow(*element));
        aroundElement.push_back(inWindow(*element->crossButton()));
        expectClear(*hint, aroundElement);
    }
    tool->switchView()->switchToState(1, false);
    tool->switchView()->switchToState(0, false);
    m_window->layoutIfNeeded();
    {
        SCOPED_TRACE("the removal hint");
        const auto hint = tool->presentedHintView();
        ASSERT_TRUE(hint);
        expectClear(*hint, keepClear);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, EditorHintsTest,
                         testing::Values("phone-480", "phone-568", "phone-667", "phone-736", "pad"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
} // namespace editorscreentest
