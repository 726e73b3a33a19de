/*
 * Checks how a TextView takes and gives up first-responder status: text input on the headless
 * backend, begin and end notifications, the keyboard show and hide notifications with their
 * frames, the delegate's veto, caret blinking, and taps and drags that place the selection.
 * Counter subscribes to the default notification centre for the lifetime of a test, and the
 * fixture's backend and delegate log are read after each step to see what the text view did.
 */
#include "TextViewTestSupport.h"

#include "platform/base/Disposable.h"
#include "platform/kit/Fingers.h"

namespace {

using kit::TextRange;
using kit::TextView;
using kittest::TextViewTest;

/// Counts one notification, optionally from one sender, and keeps the last one's user info.
struct Counter {
    // The lambda captures this, so a Counter has to stay where it was constructed. Members are
    // initialized in declaration order and destroyed in reverse, so count and last exist before
    // the subscription starts and outlive it when it is disposed.
    Counter(const char* name, const void* object)
        : subscription(base::NotificationCenter::defaultCenter().observe(
              name, object, [this](const base::Notification& n) {
                  ++count;
                  last = n;
              })) {}
    int count = 0;
    base::Notification last;
    base::ScopedDisposable subscription;
};

// Notifications are filtered by the view's address, given as a pointer to the TextView rather than
// to the shared_ptr.
const void* sender(const std::shared_ptr<TextView>& view) {
    return static_cast<const TextView*>(view.get());
}

TEST_F(TextViewTest, EditingStartsAndStopsTextInputAndReportsOnlyTheViewThatEnds) {
    auto other = TextView::make(gfx::Rect(20, 260, 240, 100));
    m_window->addSubview(other);
    Counter beganFirst(TextView::kTextDidBeginEditingNotification, sender(m_textView));
    Counter endedFirst(TextView::kTextDidEndEditingNotification, sender(m_textView));
    Counter endedOther(TextView::kTextDidEndEditingNotification, sender(other));
    // A null object observes these keyboard notifications from any sender.
    Counter willShow(kit::kKeyboardWillShowNotification, nullptr);
    Counter willHide(kit::kKeyboardWillHideNotification, nullptr);

    ASSERT_TRUE(m_textView->becomeFirstResponder());
    EXPECT_TRUE(m_textView->isEditing());
    EXPECT_TRUE(m_backend->isTextInputActive());
    // The backend receives the caret rect in window coordinates, which is the conversion to
    // nullptr.
    EXPECT_EQ(m_backend->textInputCaretRect(),
              m_textView->convertRectTo(m_textView->caretRectForPosition(0), nullptr));
    EXPECT_EQ(beganFirst.count, 1);
    EXPECT_EQ(willShow.count, 1);
    // The delegate is asked before editing begins and told afterwards, in that order.
    EXPECT_EQ(m_delegate->log, (std::vector<std::string>{"shouldBegin", "didBegin"}));

    // Handing over to another text view ends this one only; the keyboard stays up.
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(m_textView->isEditing());
    EXPECT_EQ(endedFirst.count, 1);
    EXPECT_EQ(endedOther.count, 0);
    EXPECT_EQ(willHide.count, 0);
    // Focus passes directly to another text view, so text input stays active and no keyboard-hide
    // notification is posted.
    EXPECT_TRUE(m_backend->isTextInputActive());

    // Only when the last editor resigns does the keyboard hide and text input stop. The first
    // view's end count stays at 1.
    ASSERT_TRUE(other->resignFirstResponder());
    EXPECT_EQ(endedFirst.count, 1);
    EXPECT_EQ(endedOther.count, 1);
    EXPECT_EQ(willHide.count, 1);
    EXPECT_FALSE(m_backend->isTextInputActive());
}

TEST_F(TextViewTest, DelegateCanRefuseToBeginOrToEnd) {
    m_delegate->allowBegin = false;
    EXPECT_FALSE(m_textView->becomeFirstResponder());
    EXPECT_FALSE(m_textView->isFirstResponder());
    EXPECT_FALSE(m_backend->isTextInputActive());

    m_delegate->allowBegin = true;
    ASSERT_TRUE(m_textView->becomeFirstResponder());
    m_delegate->allowEnd = false;
    // With allowEnd false, resigning fails and editing continues with text input still active.
    EXPECT_FALSE(m_textView->resignFirstResponder());
    EXPECT_TRUE(m_textView->isEditing());
    EXPECT_TRUE(m_backend->isTextInputActive());

    // Leaving the window ends editing even so.
    Counter ended(TextView::kTextDidEndEditingNotification, sender(m_textView));
    // Removal from the window ends editing even though the delegate still refuses, and the end
    // notification is still posted once.
    m_textView->removeFromSuperview();
    EXPECT_FALSE(m_textView->isEditing());
    EXPECT_FALSE(m_backend->isTextInputActive());
    EXPECT_EQ(ended.count, 1);
}

TEST_F(TextViewTest, AccessoryViewSitsAboveTheWindowBottomAndSetsTheKeyboardFrame) {
    auto bar = kit::View::make(gfx::Rect(0, 0, 1, 55));
    m_textView->setInputAccessoryView(bar);
    Counter willShow(kit::kKeyboardWillShowNotification, nullptr);
    Counter didHide(kit::kKeyboardDidHideNotification, nullptr);

    ASSERT_TRUE(m_textView->becomeFirstResponder());
    EXPECT_EQ(bar->superview(), m_window);
    // The 55-point bar is placed at 480 - 55 = 425 in the 320 by 480 window, and its width of 1 is
    // replaced by the window's 320.
    EXPECT_EQ(bar->frame(), gfx::Rect(0, 425, 320, 55));
    ASSERT_EQ(willShow.count, 1);
    const auto* begin = willShow.last.value<gfx::Rect>(kit::kKeyboardFrameBeginUserInfoKey);
    const auto* end = willShow.last.value<gfx::Rect>(kit::kKeyboardFrameEndUserInfoKey);
    ASSERT_TRUE(begin && end);
    // The begin frame is the bar's frame just below the window, at y = 480. The end frame is where
    // it comes to rest, at 425.
    EXPECT_EQ(*begin, gfx::Rect(0, 480, 320, 55));
    EXPECT_EQ(*end, gfx::Rect(0, 425, 320, 55));
    EXPECT_TRUE(willShow.last.value<double>(kit::kKeyboardAnimationDurationUserInfoKey));

    ASSERT_TRUE(m_textView->resignFirstResponder());
    EXPECT_EQ(bar->superview(), nullptr);
    ASSERT_EQ(didHide.count, 1);
    // On hiding, the end frame returns to below the window, at y = 480.
    EXPECT_EQ(*didHide.last.value<gfx::Rect>(kit::kKeyboardFrameEndUserInfoKey),
              gfx::Rect(0, 480, 320, 55));
}

TEST_F(TextViewTest, CaretBlinksOnTheClockAndShowsAgainOnEachEdit) {
    m_textView->setText("abc");
    // The caret is hidden until the view edits.
    EXPECT_FALSE(m_textView->isCaretVisible());
    ASSERT_TRUE(m_textView->becomeFirstResponder());
    EXPECT_TRUE(m_textView->isCaretVisible());
    // The phases are half a second long. The caret is hidden at 0.5 s and shown again at 1.0 s.
    runFor(0.5);
    EXPECT_FALSE(m_textView->isCaretVisible());
    runFor(0.5);
    EXPECT_TRUE(m_textView->isCaretVisible());
    runFor(0.4);
    type("d"); // restarts the phase
    // The edit came 0.4 s into a visible phase. 0.4 s after the edit the caret is still shown, and
    // at 0.5 s after it (0.4 + 0.1) it hides. This shows that the edit restarted the phase.
    runFor(0.4);
    EXPECT_TRUE(m_textView->isCaretVisible());
    runFor(0.1);
    EXPECT_FALSE(m_textView->isCaretVisible());
    // A selection hides the caret; so does the end of editing.
    m_textView->setSelectedRange({0, 2});
    EXPECT_FALSE(m_textView->isCaretVisible());
    m_textView->setSelectedRange({1, 0});
    ASSERT_TRUE(m_textView->resignFirstResponder());
    // After resigning, a full second of blinking never shows the caret.
    runFor(1.0);
    EXPECT_FALSE(m_textView->isCaretVisible());
}

TEST_F(TextViewTest, TapPlacesTheCaretDoubleTapSelectsAWordDragSelects) {
    m_textView->setText("hello brave world");
    kit::Fingers fingers;
    // Turns a text position into the window point at its caret's centre, which is where Fingers
    // touch.
    auto inWindow = [&](std::size_t position) {
        return m_textView->convertRectTo(m_textView->caretRectForPosition(position), nullptr)
            .center();
    };
    // The tap also begins editing.
    fingers.tap(inWindow(3));
    EXPECT_TRUE(m_textView->isEditing());
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{3, 0}));

    // Waiting a second keeps the next gesture from counting as part of a multi-tap with the
    // previous one.
    fingers.wait(1.0);
    fingers.doubleTap(inWindow(8));
    // Position 8 is inside "brave", which spans 6 to 11, so a double tap there selects {6, 5}.
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{6, 5}));

    fingers.wait(1.0);
    fingers.drag(inWindow(1), inWindow(9));
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{1, 8}));
    // Dragging back over the start keeps the anchor.
    fingers.wait(1.0);
    fingers.drag(inWindow(9), inWindow(2));
    // The drag from 9 to 2 anchors at 9, so the selection runs from 2 up to 9, giving {2, 7}.
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{2, 7}));
}

TEST_F(TextViewTest, NeitherEditableNorSelectablePassesTouchesOn) {
    m_textView->setText("text");
    m_textView->setEditable(false);
    m_textView->setSelectable(false);
    EXPECT_FALSE(m_textView->canBecomeFirstResponder());
    kit::Fingers fingers;
    // (30, 20) lies inside the view's bounds, so the tap lands on the text view yet must not make
    // it first responder.
    fingers.tap(m_textView->convertPointTo({30, 20}, nullptr));
    EXPECT_FALSE(m_textView->isFirstResponder());
    EXPECT_FALSE(m_backend->isTextInputActive());
}

} // namespace
