/*
 * Provides the TextViewTest fixture and RecordingTextDelegate. The fixture's constructor installs
 * a headless backend as the application's backend, shows a 320 by 480 window and adds a 240 by 200
 * text view with the test face and the recording delegate. The helpers push keys or text through
 * that backend and then pump events, so each call returns after the text view has handled the
 * input. Members are initialized before the constructor body runs, so the backend and the delegate
 * exist when they are installed.
 */
#pragma once

// A visible window with one text view (Roboto 17) fed through the headless backend, and a
// delegate that logs what the text view tells it.

#include "KitTestSupport.h"

#include "platform/kit/HeadlessBackend.h"
#include "platform/kit/TextView.h"
#include "platform/kit/Window.h"
#include "platform/typeset/FontRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace kittest {

inline constexpr const char* kTextFace = "Roboto-Regular";

class RecordingTextDelegate : public kit::TextViewDelegate {
public:
    bool allowBegin = true;
    bool allowEnd = true;
    // The allow flags are the values the delegate returns from the matching should-callback, which
    // lets a test veto beginning, ending or a change.
    bool allowChange = true;
    std::vector<std::string> log;
    // Records each proposed change as the range to be replaced and its replacement text, in call
    // order.
    std::vector<std::pair<kit::TextRange, std::string>> changes;

    bool textViewShouldBeginEditing(kit::TextView&) override {
        log.push_back("shouldBegin");
        return allowBegin;
    }
    void textViewDidBeginEditing(kit::TextView&) override { log.push_back("didBegin"); }
    bool textViewShouldEndEditing(kit::TextView&) override {
        log.push_back("shouldEnd");
        return allowEnd;
    }
    void textViewDidEndEditing(kit::TextView&) override { log.push_back("didEnd"); }
    bool textViewShouldChangeTextInRangeReplacementText(kit::TextView&, kit::TextRange range,
                                                        const std::string& text) override {
        changes.emplace_back(range, text);
        log.push_back("shouldChange");
        return allowChange;
    }
    void textViewDidChange(kit::TextView&) override { log.push_back("didChange"); }
    void textViewDidChangeSelection(kit::TextView&) override {
        log.push_back("didChangeSelection");
    }

    // Counts how many times an entry appears in the log.
    int count(const std::string& entry) const {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }
};

class TextViewTest : public KitTest {
protected:
    // This runs before SetUp, so the view is built even when SetUp then skips the test because the
    // face is missing.
    TextViewTest() {
        kit::Application::shared().setBackend(m_backend);
        m_window = kit::Window::make(gfx::Rect(0, 0, 320, 480));
        m_window->makeKeyAndVisible();
        m_textView = kit::TextView::make(gfx::Rect(20, 40, 240, 200));
        m_textView->setFont(typeset::Font::named(kTextFace, 17));
        m_textView->setDelegate(m_delegate);
        m_window->addSubview(m_textView);
        runUntilIdle();
    }

    void SetUp() override {
        if (!typeset::FontRegistry::shared().isInstalled(kTextFace)) {
            GTEST_SKIP() << kTextFace << " is not installed";
        }
    }

    /// Injected input handled, then the run loop until idle.
    void pump() { kit::Application::shared().pumpEvents(); }

    void key(kit::Key key, kit::KeyModifiers modifiers = {}) {
        kit::KeyEvent event;
        event.key = key;
        event.modifiers = modifiers;
        m_backend->injectKey(event);
        pump();
    }
    // Sends the letter as a character key with Control, and Shift if asked.
    void command(char letter, bool shift = false) {
        kit::KeyEvent event;
        event.key = kit::Key::Character;
        event.characters = std::string(1, letter);
        event.modifiers.control = true;
        event.modifiers.shift = shift;
        m_backend->injectKey(event);
        pump();
    }
    void type(const std::string& text) {
        m_backend->injectText(text);
        pump();
    }
    /// Editing with `text` and the selection at `selection`; the delegate's log cleared.
    void startEditing(const std::string& text, kit::TextRange selection) {
        m_textView->setText(text);
        // ASSERT_TRUE in a void helper returns only from this helper, and the calling test carries
        // on.
        ASSERT_TRUE(m_textView->becomeFirstResponder());
        // The selection is set after becoming first responder.
        m_textView->setSelectedRange(selection);
        // The log and the list of changes are cleared last, so they hold only what the test itself
        // triggers.
        m_delegate->log.clear();
        m_delegate->changes.clear();
    }

    std::shared_ptr<kit::HeadlessBackend> m_backend = std::make_shared<kit::HeadlessBackend>();
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<kit::TextView> m_textView;
    std::shared_ptr<RecordingTextDelegate> m_delegate = std::make_shared<RecordingTextDelegate>();
};

} // namespace kittest
