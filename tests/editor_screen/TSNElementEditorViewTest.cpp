// The text input overlay: the keyboard frame, the keys of a desktop keyboard, a non-text
// element, the Done bar's height.

#include "tests/editor_screen/EditorScreenTestSupport.h"

#include "text/TSNDefaultElementText.h"

#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

namespace editorscreentest {
namespace {

// This fixture opens a bare TSNElementEditorView in the test window, with no editor controller
// behind it. It records each element passed to its completion in m_completed, so tests can count
// how often editing ended and with what.
class TSNElementEditorViewTest : public editortest::EditorTest {
protected:
    // Presents the overlay before editing starts and installs the completion before
    // startElementEditing, because a non-text element completes during that call.
    std::shared_ptr<TSNElementEditorView> open(const std::shared_ptr<TSNDrawableElementView>& element) {
        auto overlay = TSNElementEditorView::make();
        overlay->presentInView(m_window);
        overlay->setCompletion([this](const std::shared_ptr<TSNDrawableElementView>& edited) {
            m_completed.push_back(edited);
        });
        overlay->startElementEditing(element);
        runUntilIdle();
        return overlay;
    }
    // Builds a key event for key, with no modifiers unless some are given.
    static kit::KeyEvent keyEvent(kit::Key key, kit::KeyModifiers modifiers = {}) {
        kit::KeyEvent event;
        event.key = key;
        event.modifiers = modifiers;
        return event;
    }

    std::vector<std::shared_ptr<TSNDrawableElementView>> m_completed;
};

// Before any keyboard frame, the container is the 600-point window height minus the Done bar. A
// frame-change notification with no frame gives the full 600. A keyboard whose top is at 350
// leaves 350, and a frame starting below the window (y 900) leaves 600.
TEST_F(TSNElementEditorViewTest, TheInputEndsAboveTheKeyboardAndTakesTheFullHeightWithoutOne) {
    auto element = TSNTextElementView::make();
    const auto overlay = open(element);
    // On the desktop the "keyboard" is the Done bar at the bottom of the window.
    const double bar = overlay->doneButton()->frame().size.height;
    EXPECT_DOUBLE_EQ(overlay->editorContainer()->frame().size.height, 600 - bar);

    base::NotificationCenter::defaultCenter().post(kit::kKeyboardWillChangeFrameNotification);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(overlay->editorContainer()->frame().size.height, 600);

    overlay->layoutWithKeyboardFrame(gfx::Rect(0, 350, 400, 250));
    EXPECT_DOUBLE_EQ(overlay->editorContainer()->frame().size.height, 350);
    overlay->layoutWithKeyboardFrame(gfx::Rect(0, 900, 400, 250));
    EXPECT_DOUBLE_EQ(overlay->editorContainer()->frame().size.height, 600);
    overlay->donePressed();
}

// Escape puts the old text back and ends editing with one completion, removing the overlay and its
// first responder. Plain Return inserts a newline, and Ctrl+Return ends editing, keeping the typed
// text.
TEST_F(TSNElementEditorViewTest, EscapePutsTheTextBackAndCtrlReturnIsDone) {
    auto element = TSNTextElementView::make();
    element->setText("Old words");
    auto overlay = open(element);
    EXPECT_EQ(overlay->inputTextView()->text(), "Old words");
    overlay->inputTextView()->selectAll();
    overlay->inputTextView()->insertText("New");
    overlay->inputTextView()->keyDown(keyEvent(kit::Key::Escape));
    EXPECT_EQ(element->text(), "Old words");
    ASSERT_EQ(m_completed.size(), 1u);
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(overlay->inputTextView()->isFirstResponder());

    overlay = open(element);
    overlay->inputTextView()->selectAll();
    overlay->inputTextView()->insertText("Two");
    overlay->inputTextView()->keyDown(keyEvent(kit::Key::Return));
    overlay->inputTextView()->insertText("lines");
    EXPECT_EQ(overlay->inputTextView()->text(), "Two\nlines");
    kit::KeyModifiers control;
    control.control = true;
    overlay->inputTextView()->keyDown(keyEvent(kit::Key::Return, control));
    EXPECT_EQ(element->text(), "Two\nlines");
    EXPECT_EQ(m_completed.size(), 2u);
    // A second Done (a late click on the bar) does nothing.
    overlay->donePressed();
    EXPECT_EQ(m_completed.size(), 2u);
}

// Whitespace-only input " \n " trims to empty, so the element gets the default text back.
TEST_F(TSNElementEditorViewTest, TheDefaultTextComesBackWhenLeftEmpty) {
    auto element = TSNTextElementView::make();
    const auto overlay = open(element);
    EXPECT_TRUE(overlay->firstElementEditing());
    EXPECT_EQ(overlay->inputTextView()->text(), "");
    EXPECT_EQ(overlay->inputTextView()->font().size(), tsn_inputTextFontSize());
    overlay->inputTextView()->insertText(" \n ");
    overlay->donePressed();
    EXPECT_EQ(element->text(), TSNDefaultElementText());
}

// A box is not a text element, so its completion runs once inside open and the overlay is already
// removed.
TEST_F(TSNElementEditorViewTest, ANonTextElementEndsAtOnce) {
    const auto box = editortest::BoxElement::make({20, 20});
    const auto overlay = open(box);
    ASSERT_EQ(m_completed.size(), 1u);
    EXPECT_EQ(m_completed[0], box);
    EXPECT_FALSE(overlay->superview());
}

// make() alone, without presenting, already sizes the Done bar for the active profile.
TEST_F(TSNElementEditorViewTest, TheDoneBarIs55PointsOnAnIPhoneAnd65Elsewhere) {
    for (const auto& [profile, height] : {std::pair{"phone-667", 55.0}, std::pair{"pad", 65.0}}) {
        kit::ScopedDeviceProfile device(profile);
        EXPECT_DOUBLE_EQ(TSNElementEditorView::make()->doneButton()->frame().size.height, height);
    }
}

} // namespace
} // namespace editorscreentest
