#pragma once

// The full-screen overlay in which the user types the text of a text element: the screen
// behind is blurred dark, a large centred white text view in the element's typeface holds the
// text above the keyboard (on the desktop: above the Done bar, which stands at the bottom of
// the window while typing), and Done writes the trimmed text back into the element and closes
// the overlay.
//
// Keys, as a desktop user expects: typing, the input method, selection, the clipboard and
// caret moves are the text view's own; Return starts a new line (captions have several);
// Ctrl+Return (or Super+Return) is Done; Escape closes the overlay and puts back the text the
// element had when it opened (then runs the completion like Done, so an element that was
// created empty is removed by the editor).

#include "editor/TSNDrawableElementView.h"

#include "platform/base/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/TextView.h"
#include "platform/kit/View.h"
#include "platform/kit/VisualEffectView.h"

#include <functional>
#include <memory>
#include <string>

class TSNTextElementView;

/// The text view of the overlay; it turns Escape and Ctrl+Return into the overlay's actions.
class TSNInputTextView : public kit::TextView {
public:
    using KeyHandler = std::function<bool(const kit::KeyEvent&)>;

    static std::shared_ptr<TSNInputTextView> make();
    /// Run first for every key; true when it handled the key.
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }
    void keyDown(const kit::KeyEvent& event) override;

private:
    KeyHandler m_keyHandler;
};

/// UITextView(TSNElements): the overlay's text view: accent caret, clear background, white
/// centred text, dark keyboard, no autocorrection or spell checking, "Roboto-Regular" at 47
/// points (39 on a pad).
std::shared_ptr<TSNInputTextView> tsn_inputTextView();
/// The text view's point size: 39 on a pad, 47 otherwise.
double tsn_inputTextFontSize();

/// UIView(TSNKeyboardFrame): the keyboard's end frame from a keyboard notification (its begin
/// frame when the end frame is zero), converted into `view`'s coordinates; the zero rectangle
/// when the notification carries no frame.
gfx::Rect tsn_getRectFromKeyboardNotification(const kit::View& view,
                                              const base::Notification& notification);
/// The animation duration of a keyboard notification, 0.25 s when missing or 0.
double tsn_keyboardAnimationDurationWithNotification(const base::Notification& notification);

class TSNElementEditorView : public kit::View {
public:
    using Completion = std::function<void(const std::shared_ptr<TSNDrawableElementView>&)>;

    static std::shared_ptr<TSNElementEditorView> make();
    TSNElementEditorView();
    ~TSNElementEditorView() override;

    bool firstElementEditing() const { return m_firstElementEditing; }
    const std::shared_ptr<TSNDrawableElementView>& elementToEdit() const { return m_elementToEdit; }
    /// The element when it is a text element, else null.
    std::shared_ptr<TSNTextElementView> textElementToEdit() const;
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    const std::shared_ptr<kit::View>& editorContainer() const { return m_editorContainer; }
    const std::shared_ptr<kit::VisualEffectView>& translucencyView() const {
        return m_translucencyView;
    }
    const std::shared_ptr<TSNInputTextView>& inputTextView() const { return m_inputTextView; }
    const std::shared_ptr<kit::Button>& doneButton() const { return m_doneButton; }

    /// Adds the overlay to `view` filling it and lays `view` out at once.
    void presentInView(const std::shared_ptr<kit::View>& view);
    /// Opens the text of `element` for typing; a non-text element ends at once (donePressed).
    void startElementEditing(const std::shared_ptr<TSNDrawableElementView>& element);
    /// Writes the trimmed text back (the default text again when it started as the default
    /// and is left empty), removes the overlay, runs the completion, ends typing. Runs once.
    void donePressed();
    /// Puts back the text the element had when editing began, then donePressed.
    void cancelPressed();

    /// The text view's area ends at the keyboard's top edge (within the overlay); a zero
    /// rectangle (no on-screen keyboard) gives the full height.
    void layoutWithKeyboardFrame(const gfx::Rect& keyboardFrame);
    /// Centres a short text vertically and shows the last lines of a long one.
    void configureTextInsets();

private:
    void setupTransluency();
    void setupEditorContainer();
    void setupInputTextView();
    void setupDone();
    void changeFrameKeyboard(const base::Notification& notification);
    bool handleKey(const kit::KeyEvent& event);

    bool m_firstElementEditing = false;
    bool m_done = false;
    std::string m_originalText;
    std::shared_ptr<TSNDrawableElementView> m_elementToEdit;
    Completion m_completion;
    std::shared_ptr<kit::View> m_editorContainer;
    std::shared_ptr<kit::LayoutConstraint> m_containerHeight;
    std::shared_ptr<kit::VisualEffectView> m_translucencyView;
    std::shared_ptr<TSNInputTextView> m_inputTextView;
    std::shared_ptr<kit::Button> m_doneButton;
    base::NotificationCenter::ObserverToken m_keyboardObserver = 0;
};
