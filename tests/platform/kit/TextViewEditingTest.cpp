/*
 * Drives a text view's editing through the TextViewTest fixture: typed strings, keys with
 * modifiers, control-letter commands, and input-method composition and clipboard text supplied
 * through its backend. A value-parameterised suite replays sequences of Step values from a start
 * text and selection, then compares the final text and selectedRange. Selections are TextRange
 * {start, length} counted in code points. The other tests check delegate vetoes and the order of
 * delegate calls, marked text during composition and its commit or cancel, clipboard commands, and
 * switching editability while focused. Each test begins with startEditing, or with
 * becomeFirstResponder in the read-only case, before it sends any input.
 */
#include "TextViewTestSupport.h"

#include <functional>

namespace {

using kit::Key;
using kit::KeyModifiers;
using kit::TextRange;
using kittest::TextViewTest;

// Only the first of the four flags is set, and the tests use it as Shift. kControl sets only the
// second.
constexpr KeyModifiers kShift{true, false, false, false};
constexpr KeyModifiers kControl{false, true, false, false};

/// One input step of an editing sequence.
struct Step {
    // kind decides which fields the replay loop reads: text for Type and Command, key and
    // modifiers for Key.
    enum class Kind { Type, Key, Command } kind = Kind::Type;
    std::string text;
    Key key = Key::Unknown;
    KeyModifiers modifiers;
};

Step typed(std::string text) {
    return {Step::Kind::Type, std::move(text), Key::Unknown, {}};
}
Step pressed(Key key, KeyModifiers modifiers = {}) {
    return {Step::Kind::Key, {}, key, modifiers};
}
// The letter goes into text, which is all the replay loop reads for a Command step. The key and
// modifiers are filled in but not used there.
Step commandKey(char letter) {
    return {Step::Kind::Command, std::string(1, letter), Key::Character, kControl};
}

// selection and expectedSelection are {start, length}. For example, {1, 3} in "hello" covers
// "ell", so Backspace leaves "ho" with the caret at {1, 0}.
struct EditCase {
    const char* name;
    std::string text;
    TextRange selection;
    std::vector<Step> steps;
    std::string expectedText;
    TextRange expectedSelection;
};

class TextViewEditing : public TextViewTest, public ::testing::WithParamInterface<EditCase> {};

// Steps are applied in order, and only the end state is checked, so a case also covers moves
// between steps, such as the remembered column across two Down presses.
TEST_P(TextViewEditing, SequenceGivesTextAndSelection) {
    const EditCase& c = GetParam();
    startEditing(c.text, c.selection);
    for (const Step& step : c.steps) {
        switch (step.kind) {
        case Step::Kind::Type:
            type(step.text);
            break;
        case Step::Kind::Key:
            key(step.key, step.modifiers);
            break;
        case Step::Kind::Command:
            // commandKey always stores exactly one letter, so text[0] exists.
            command(step.text[0]);
            break;
        }
    }
    EXPECT_EQ(m_textView->text(), c.expectedText);
    EXPECT_EQ(m_textView->selectedRange(), c.expectedSelection);
}

// Positions count code points: "a👍🏽b" is a, thumbs up, skin tone, b.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TextViewEditing,
    ::testing::Values(
        EditCase{"TypingIntoEmptyText",
                 "",
                 {0, 0},
                 {typed("h"), typed("é"), typed("llo")},
                 "héllo",
                 {5, 0}},
        EditCase{"TypingInTheMiddle", "ac", {1, 0}, {typed("b")}, "abc", {2, 0}},
        EditCase{"BackspaceRemovesAnEmojiWithItsModifier",
                 "a👍🏽b",
                 {3, 0},
                 {pressed(Key::Backspace)},
                 "ab",
                 {1, 0}},
        EditCase{
            "BackspaceRemovesAFlagWhole", "x🇫🇷", {3, 0}, {pressed(Key::Backspace)}, "x", {1, 0}},
        EditCase{"BackspaceRemovesAJoinedFamilyWhole",
                 "a\U0001F468\u200D\U0001F469\u200D\U0001F467",
                 {6, 0},
                 {pressed(Key::Backspace)},
                 "a",
                 {1, 0}},
        EditCase{"BackspaceAtTheStartDoesNothing",
                 "ab",
                 {0, 0},
                 {pressed(Key::Backspace)},
                 "ab",
                 {0, 0}},
        EditCase{"DeleteRemovesTheEmojiAfterTheCaret",
                 "a😀b",
                 {1, 0},
                 {pressed(Key::Delete)},
                 "ab",
                 {1, 0}},
        EditCase{"BackspaceDeletesTheSelection",
                 "hello",
                 {1, 3},
                 {pressed(Key::Backspace)},
                 "ho",
                 {1, 0}},
        EditCase{"ArrowsStepOverAnEmojiAsOneCharacter",
                 "a😀b",
                 {0, 0},
                 {pressed(Key::Right), pressed(Key::Right), typed("x")},
                 "a😀xb",
                 {3, 0}},
        EditCase{"LeftCollapsesASelectionToItsStart",
                 "hello",
                 {1, 3},
                 {pressed(Key::Left)},
                 "hello",
                 {1, 0}},
        EditCase{"RightCollapsesASelectionToItsEnd",
                 "hello",
                 {1, 3},
                 {pressed(Key::Right)},
                 "hello",
                 {4, 0}},
        EditCase{"ShiftArrowsExtendThenTypingReplaces",
                 "hello world",
                 {0, 0},
                 {pressed(Key::Right, kShift), pressed(Key::Right, kShift),
                  pressed(Key::Right, kShift), typed("J")},
                 "Jlo world",
                 {1, 0}},
        EditCase{"ShiftLeftShrinksFromTheMovingEnd",
                 "hello",
                 {0, 0},
                 {pressed(Key::End, kShift), pressed(Key::Left, kShift)},
                 "hello",
                 {0, 4}},
        EditCase{"ControlArrowsMoveByWord",
                 "hello big world",
                 {0, 0},
                 {pressed(Key::Right, kControl), pressed(Key::Right, kControl)},
                 "hello big world",
                 {9, 0}},
        EditCase{"SelectAllThenTypeReplacesEverything",
                 "old text",
                 {2, 0},
                 {commandKey('a'), typed("new")},
                 "new",
                 {3, 0}},
        EditCase{"ReturnInsertsALineBreak", "ab", {1, 0}, {pressed(Key::Return)}, "a\nb", {2, 0}},
        EditCase{"HomeAndEndGoToTheLineEnds",
                 "one\ntwo",
                 {5, 0},
                 {pressed(Key::Home), typed("<"), pressed(Key::End), typed(">")},
                 "one\n<two>",
                 {9, 0}},
        EditCase{
            "ControlHomeAndEndGoToTheTextEnds",
            "one\ntwo",
            {5, 0},
            {pressed(Key::Home, kControl), typed("<"), pressed(Key::End, kControl), typed(">")},
            "<one\ntwo>",
            {9, 0}},
        // Down from x of "abcde|f" lands at the end of the short line, and the next Down goes
        // back to that x on the long line.
        EditCase{"UpAndDownKeepTheColumn",
                 "abcdef\nab\nabcdef",
                 {5, 0},
                 {pressed(Key::Down), pressed(Key::Down)},
                 "abcdef\nab\nabcdef",
                 {15, 0}},
        EditCase{"UpOnTheFirstLineGoesToTheStart",
                 "abc\nd",
                 {2, 0},
                 {pressed(Key::Up)},
                 "abc\nd",
                 {0, 0}},
        EditCase{"DownOnTheLastLineGoesToTheEnd",
                 "abc\ndef",
                 {5, 0},
                 {pressed(Key::Down)},
                 "abc\ndef",
                 {7, 0}},
        EditCase{"ShiftDownSelectsToTheNextLine",
                 "abc\ndef",
                 {1, 0},
                 {pressed(Key::Down, kShift)},
                 "abc\ndef",
                 {1, 4}},
        EditCase{"MalformedInputBecomesReplacementCharacters",
                 "",
                 {0, 0},
                 {typed(std::string("a\xff"))},
                 "a\xEF\xBF\xBD",
                 {2, 0}}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

TEST_F(TextViewTest, VetoedChangeLeavesTextAndSelectionAlone) {
    startEditing("hello", {1, 2});
    // With the veto on, every edit below must ask the delegate and then be dropped.
    m_delegate->allowChange = false;
    const auto steps = std::vector<std::function<void()>>{
        [&] { type("x"); },        [&] { key(Key::Return); }, [&] { key(Key::Backspace); },
        [&] { key(Key::Delete); }, [&] { command('x'); },     [&] { command('v'); },
    };
    // Filled before the steps so that paste proposes real text for the delegate to refuse.
    m_backend->setClipboardText("pasted");
    for (const auto& step : steps) {
        step();
        EXPECT_EQ(m_textView->text(), "hello");
        EXPECT_EQ(m_textView->selectedRange(), (TextRange{1, 2}));
    }
    // Six questions for six steps: each of the six inputs proposes a change against the {1, 2}
    // selection.
    EXPECT_EQ(m_delegate->count("shouldChange"), 6);
    EXPECT_EQ(m_delegate->count("didChange"), 0);
    EXPECT_EQ(m_delegate->count("didChangeSelection"), 0);
    // The delegate is asked with the selection and the new text.
    EXPECT_EQ(m_delegate->changes.front(), std::make_pair(TextRange{1, 2}, std::string("x")));
    EXPECT_EQ(m_delegate->changes.at(1).second, "\n");
}

TEST_F(TextViewTest, ChangeIsReportedOnlyWhenTheTextChanged) {
    int posted = 0;
    auto observer = base::NotificationCenter::defaultCenter().observe(
        kit::TextView::kTextDidChangeNotification,
        static_cast<const kit::TextView*>(m_textView.get()), [&](const auto&) { ++posted; });
    startEditing("ab", {1, 0});
    type("x");
    // One typed character gives these three delegate calls, in this order.
    EXPECT_EQ(m_delegate->log,
              (std::vector<std::string>{"shouldChange", "didChangeSelection", "didChange"}));
    // Nothing to delete before the start: no edit, no report.
    m_textView->setSelectedRange({0, 0});
    m_delegate->log.clear();
    // With the caret at 0, Backspace has nothing to remove, so the delegate is not even asked.
    key(Key::Backspace);
    EXPECT_TRUE(m_delegate->log.empty());
    // Code-set text and selection ask and tell nobody about changes.
    m_textView->setText("other");
    EXPECT_EQ(m_delegate->count("didChange"), 0);
    // Across the typed edit and setText, the notification was posted once in total.
    EXPECT_EQ(posted, 1);
    observer.dispose();
}

TEST_F(TextViewTest, CompositionIsShownMarkedAndCommittedThroughTheDelegate) {
    startEditing("ab", {1, 0});
    // Composition text and its cursor position within it: "ni" with cursor 2 puts the cursor after
    // the "i".
    m_backend->injectComposition("n", 1);
    pump();
    m_backend->injectComposition("ni", 2);
    pump();
    EXPECT_EQ(m_textView->text(), "ab"); // marked text is not text yet
    EXPECT_EQ(m_textView->markedText(), "ni");
    // The marked text takes the place of the caret at 1 and runs 2 code points.
    EXPECT_EQ(m_textView->markedTextRange(), (TextRange{1, 2}));
    EXPECT_TRUE(m_delegate->changes.empty());
    // The caret stands at the composition's cursor, and the backend's caret follows it.
    const gfx::Rect caret = m_textView->caretRectForPosition(1);
    const gfx::Rect inWindow = m_backend->textInputCaretRect();
    // The backend's caret must stand more than 5 points right of position 1, which shows it
    // follows the composition cursor inside the marked text rather than the insertion point.
    EXPECT_GT(inWindow.minX(), m_textView->convertRectTo(caret, nullptr).minX() + 5);

    m_backend->injectComposition("你", 1);
    pump();
    EXPECT_EQ(m_textView->markedText(), "你");
    // The input method ends the composition, then commits.
    m_backend->injectComposition("", 0);
    m_backend->injectText("你好");
    pump();
    EXPECT_EQ(m_textView->text(), "a你好b");
    // "你好" is inserted at 1 and is two code points long, so the caret lands at 3.
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{3, 0}));
    EXPECT_FALSE(m_textView->markedTextRange());
    ASSERT_EQ(m_delegate->changes.size(), 1u);
    // The delegate hears only the commit, measured against the caret at the start of the
    // composition. The intermediate "n", "ni" and "你" never reach it.
    EXPECT_EQ(m_delegate->changes[0], std::make_pair(TextRange{1, 0}, std::string("你好")));
    EXPECT_EQ(m_backend->textInputCaretRect(),
              m_textView->convertRectTo(m_textView->caretRectForPosition(3), nullptr));
    EXPECT_EQ(m_delegate->count("didChange"), 1);
}

TEST_F(TextViewTest, CancelledCompositionLeavesTheTextAsItWas) {
    startEditing("hello", {1, 3});
    m_backend->injectComposition("ka", 2);
    pump();
    // The marked text stands in place of the selection while composing.
    EXPECT_EQ(m_textView->markedTextRange(), (TextRange{1, 2}));
    key(Key::Backspace); // the input method's key, not ours
    m_backend->injectComposition("", 0);
    pump();
    EXPECT_EQ(m_textView->text(), "hello");
    // Cancelling brings back the selection from before the composition, not just a caret.
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{1, 3}));
    EXPECT_FALSE(m_textView->markedTextRange());
    EXPECT_TRUE(m_delegate->changes.empty());
}

TEST_F(TextViewTest, CommittedCompositionCanBeVetoed) {
    startEditing("ab", {2, 0});
    m_delegate->allowChange = false;
    m_backend->injectComposition("x", 1);
    m_backend->injectComposition("", 0);
    m_backend->injectText("X");
    pump();
    EXPECT_EQ(m_textView->text(), "ab");
    // The commit is refused, yet the marked text is still cleared.
    EXPECT_FALSE(m_textView->markedTextRange());
    EXPECT_EQ(m_delegate->count("didChange"), 0);
}

TEST_F(TextViewTest, CopyCutAndPasteGoThroughTheClipboard) {
    // {6, 5} selects "world".
    startEditing("hello world", {6, 5});
    command('c');
    EXPECT_EQ(m_backend->clipboardText(), "world");
    EXPECT_EQ(m_textView->text(), "hello world");
    command('x');
    EXPECT_EQ(m_backend->clipboardText(), "world");
    EXPECT_EQ(m_textView->text(), "hello ");
    // Home moves the caret to 0 in this single line, so the paste lands at the start and leaves
    // the caret after the five pasted code points.
    key(Key::Home);
    command('v');
    EXPECT_EQ(m_textView->text(), "worldhello ");
    EXPECT_EQ(m_textView->selectedRange(), (TextRange{5, 0}));
    // Outside line breaks arrive as \n.
    m_backend->setClipboardText("a\r\nb\rc");
    command('a');
    command('v');
    EXPECT_EQ(m_textView->text(), "a\nb\nc");
}

TEST_F(TextViewTest, ReadOnlyViewCopiesButDoesNotChange) {
    m_textView->setText("fixed");
    m_textView->setEditable(false);
    // A read-only view still takes focus, but it does not turn on the backend's text input.
    ASSERT_TRUE(m_textView->becomeFirstResponder());
    EXPECT_FALSE(m_backend->isTextInputActive());
    command('a');
    command('c');
    command('x');
    type("z");
    key(Key::Backspace);
    EXPECT_EQ(m_textView->text(), "fixed");
    // Select-all and copy still work. Cut, typing and Backspace leave the text alone and propose
    // no change.
    EXPECT_EQ(m_backend->clipboardText(), "fixed");
    EXPECT_TRUE(m_delegate->changes.empty());

    // Switching editing on and off while focused starts and ends the editor.
    m_textView->setEditable(true);
    EXPECT_TRUE(m_textView->isEditing());
    EXPECT_TRUE(m_backend->isTextInputActive());
    // Turning editing off while focused also gives up first responder and stops the backend's text
    // input.
    m_textView->setEditable(false);
    EXPECT_FALSE(m_textView->isEditing());
    EXPECT_FALSE(m_textView->isFirstResponder());
    EXPECT_FALSE(m_backend->isTextInputActive());
}

} // namespace
