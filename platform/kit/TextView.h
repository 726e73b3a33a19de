#pragma once

// An editable, scrollable multi-line text view (the stand-in for the phone's text view), edited
// with the keyboard and an input method.
//
// Positions and ranges (selectedRange, markedTextRange, caretRectForPosition, firstRectForRange,
// the delegate's change range...) count code points of the text, as typeset::AttributedString
// does: a character above U+FFFF (an emoji) is one position and no range can split it. Caret
// moves, Backspace and Delete go by whole grapheme clusters (an emoji with its modifiers, a
// flag, a letter with its combining marks).
//
// Geometry: like a scroll view, the bounds origin is the content offset, so rectangles answered
// by the view (caret, ranges, lines) are in its bounds space, which is the content's space. The
// text sits inside the content at textContainerInset, with lineFragmentPadding on each side of
// every line; it wraps at the bounds width less those. contentSize is the bounds width by the
// text height plus the container insets; contentInset adds room around it for scrolling. The
// view clips to its bounds and scrolls the caret into view (when scrollEnabled).
//
// Editing: a tap places the caret (and makes an editable view the first responder), a double
// tap selects a word, a drag selects. Keys: typing arrives as text input (committed text from
// the keyboard or the input method); Backspace, Delete, Return (a line break, offered to the
// delegate like any other change), Left/Right (by character, Ctrl by word), Up/Down (by line,
// keeping the x position), Home/End (line start/end; with Ctrl the text's), Shift extends the
// selection, Ctrl+A selects all, Ctrl+C/X/V copy, cut and paste through the application's
// clipboard. An input method's composition (marked text) is shown underlined in place of the
// selection and replaced as it changes; its committed text then replaces the selection through
// the delegate like typing; a cancelled composition leaves the text as it was. Marked text is
// not part of text() until committed.
//
// Every user edit asks the delegate's textViewShouldChangeTextInRangeReplacementText first (a
// veto leaves text and selection untouched); after a real change textViewDidChange runs and
// kTextDidChangeNotification is posted. Setting text, attributedText or selectedRange from code
// asks nobody.
//
// First responder: becoming it starts the backend's text input at the caret (the backend's
// caret rectangle then follows the caret), shows the input view and the input accessory view
// at the bottom of the window (the desktop has no on-screen keyboard, so the "keyboard" is as
// high as those two), posts the keyboard notifications below with the keyboard frame, tells
// the delegate and posts kTextDidBeginEditingNotification. Resigning reverses it and posts
// kTextDidEndEditingNotification with this view as the object (only for the view that ends).
// The object of the text notifications is the TextView itself (a `const TextView*`): observers
// that want one view pass static_cast<const kit::TextView*>(view) as the object.
// Handing the first responder from one editable text view to another keeps the keyboard up.
//
// The caret blinks on base::Clock (0.5 s on, 0.5 s off) and is shown whenever it moves or the
// text changes. The text is redrawn only when the text, selection, marked text, geometry or
// colours change; blinking only shows and hides the caret.
//
// Main thread only.

#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/kit/TextViewLayout.h"
#include "platform/kit/View.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Font.h"

#include <memory>
#include <optional>
#include <string>

namespace kit {

class TextView;

using TextRange = typeset::TextRange;

// Keyboard notifications (posted on the default centre, object nullptr). The user info holds the
// keyboard's frames as gfx::Rect in screen points under kKeyboardFrameBeginUserInfoKey and
// kKeyboardFrameEndUserInfoKey, the animation duration (double, seconds) and the animation curve
// (int) under the keys below.
inline constexpr const char* kKeyboardWillShowNotification = "kit.KeyboardWillShow";
inline constexpr const char* kKeyboardDidShowNotification = "kit.KeyboardDidShow";
inline constexpr const char* kKeyboardWillHideNotification = "kit.KeyboardWillHide";
inline constexpr const char* kKeyboardDidHideNotification = "kit.KeyboardDidHide";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "kit.KeyboardWillChangeFrame";
inline constexpr const char* kKeyboardDidChangeFrameNotification = "kit.KeyboardDidChangeFrame";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "kit.KeyboardFrameBegin";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "kit.KeyboardFrameEnd";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "kit.KeyboardAnimationDuration";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "kit.KeyboardAnimationCurve";

enum class KeyboardAppearance { Default, Dark, Light };
enum class ReturnKeyType { Default, Go, Join, Next, Route, Search, Send, Done, Continue };
enum class TextAutocorrectionType { Default, No, Yes };
enum class TextSpellCheckingType { Default, No, Yes };

/// What a text view tells its delegate. Every message is optional (the defaults allow and do
/// nothing).
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;

    virtual bool textViewShouldBeginEditing(TextView& textView) {
        static_cast<void>(textView);
        return true;
    }
    virtual void textViewDidBeginEditing(TextView& textView) { static_cast<void>(textView); }
    virtual bool textViewShouldEndEditing(TextView& textView) {
        static_cast<void>(textView);
        return true;
    }
    virtual void textViewDidEndEditing(TextView& textView) { static_cast<void>(textView); }
    /// Asked before every user edit: `range` (code points of text()) is to be replaced by
    /// `replacement` (UTF-8). False refuses the edit.
    virtual bool textViewShouldChangeTextInRangeReplacementText(TextView& textView, TextRange range,
                                                                const std::string& replacement) {
        static_cast<void>(textView);
        static_cast<void>(range);
        static_cast<void>(replacement);
        return true;
    }
    /// After a user edit changed the text.
    virtual void textViewDidChange(TextView& textView) { static_cast<void>(textView); }
    virtual void textViewDidChangeSelection(TextView& textView) { static_cast<void>(textView); }
};

/// A line of the laid-out text: its characters (without the line break) and its rectangle
/// (bounds space; the used width, empty lines 0 wide).
struct TextLineRect {
    TextRange range;
    gfx::Rect rect;
};

class TextView : public View {
public:
    static constexpr const char* kTextDidBeginEditingNotification =
        "kit.TextViewTextDidBeginEditing";
    static constexpr const char* kTextDidChangeNotification = "kit.TextViewTextDidChange";
    static constexpr const char* kTextDidEndEditingNotification = "kit.TextViewTextDidEndEditing";

    /// Half a blink period: the caret is shown this long, then hidden this long.
    static constexpr double kCaretBlinkInterval = 0.5;
    static constexpr double kCaretWidth = 2;
    /// The font of a text view nobody gave one (the phone's 12-point default).
    static constexpr double kDefaultFontSize = 12;
    /// How long the keyboard notifications say the keyboard moves.
    static constexpr double kKeyboardAnimationDuration = 0.25;

    static std::shared_ptr<TextView> make(const gfx::Rect& frame = {});

    explicit TextView(const gfx::Rect& frame = {});
    ~TextView() override;

    // --- Text and attributes -----------------------------------------------------------------
    std::string text() const { return m_text.string(); }
    /// Replaces the text (with the view's font, colour and alignment); the caret goes to the
    /// end and a composition in progress is dropped.
    void setText(const std::string& text);
    const typeset::AttributedString& attributedText() const { return m_text; }
    void setAttributedText(const typeset::AttributedString& text);

    const typeset::Font& font() const { return m_font; }
    /// Applies to the whole text and to typing.
    void setFont(const typeset::Font& font);
    const gfx::Color& textColor() const { return m_textColor; }
    void setTextColor(const gfx::Color& color);
    typeset::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(typeset::TextAlignment alignment);
    /// The attributes of typed text (they follow the character before the caret).
    const typeset::TextAttributes& typingAttributes() const { return m_typingAttributes; }
    void setTypingAttributes(const typeset::TextAttributes& attributes);

    bool isEditable() const { return m_editable; }
    /// Not editable: ends editing (the view stays selectable if it is). Editable again while
    /// the first responder: begins editing.
    virtual void setEditable(bool editable);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    /// The editor's state: the first responder of an editable view.
    bool isEditing() const { return m_editing; }

    // --- Keyboard state (kept for the caller; the desktop keyboard ignores it) ---------------
    KeyboardAppearance keyboardAppearance() const { return m_keyboardAppearance; }
    void setKeyboardAppearance(KeyboardAppearance value) { m_keyboardAppearance = value; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType value) { m_returnKeyType = value; }
    TextAutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(TextAutocorrectionType value) { m_autocorrection = value; }
    TextSpellCheckingType spellCheckingType() const { return m_spellChecking; }
    void setSpellCheckingType(TextSpellCheckingType value) { m_spellChecking = value; }

    // --- Insets, scrolling and size ----------------------------------------------------------
    /// Room between the content's edges and the text; (8, 0, 8, 0) by default.
    const gfx::EdgeInsets& textContainerInset() const { return m_containerInset; }
    void setTextContainerInset(const gfx::EdgeInsets& inset);
    /// Room at each end of every line inside the container; 5 by default.
    double lineFragmentPadding() const { return m_lineFragmentPadding; }
    void setLineFragmentPadding(double padding);
    const gfx::EdgeInsets& contentInset() const { return m_contentInset; }
    void setContentInset(const gfx::EdgeInsets& inset);
    gfx::Point contentOffset() const { return bounds().origin; }
    /// Scrolls (any offset is taken as given; the caret scrolling keeps within the content).
    virtual void setContentOffset(gfx::Point offset);
    gfx::Size contentSize() const { return m_contentSize; }
    /// The view sets it after each layout of its text; subclasses may adjust.
    virtual void setContentSize(gfx::Size size);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    /// Scrolls the least needed to show the range's first rectangle (the caret for an empty
    /// range), insets included, within the scrollable area.
    void scrollRangeToVisible(TextRange range);

    /// The text's height at `size.width` (any width when not positive and finite) plus the
    /// container insets, and the widest line plus padding and insets, but never wider than
    /// `size.width`. An empty text is one line high.
    gfx::Size sizeThatFits(gfx::Size size) const override;

    // --- Selection and geometry ----------------------------------------------------------------
    TextRange selectedRange() const;
    /// Clamped to the text; tells the delegate when it changed.
    void setSelectedRange(TextRange range);
    void selectAll();
    /// The input method's composition shown in place of the selection (positions of the text as
    /// shown, which has the marked text inside it); nullopt when none.
    std::optional<TextRange> markedTextRange() const;
    std::string markedText() const;

    /// The caret at a position of text() (bounds space). During a composition the marked text
    /// sits in place of the selection, and positions after it move along.
    gfx::Rect caretRectForPosition(std::size_t position) const;
    /// The rectangle of the first line the range touches (bounds space); for an empty range the
    /// caret's; the null rectangle for a range outside the text.
    gfx::Rect firstRectForRange(TextRange range) const;
    /// Every laid-out line (bounds space), top to bottom.
    std::vector<TextLineRect> lineRects() const;
    /// The position of text() nearest to a point (bounds space).
    std::size_t closestPositionToPoint(gfx::Point point) const;
    /// Whether the caret is drawn now (editing, empty selection, blink phase on).
    bool isCaretVisible() const;

    // --- Editing ---------------------------------------------------------------------------
    /// Replaces the selection with `text` as typing does (asks the delegate).
    void insertText(const std::string& text) override;
    /// Deletes the selection, else the grapheme cluster before the caret.
    void deleteBackward();
    void deleteForward();
    void copy();
    void cut();
    void paste();

    // --- Input views -----------------------------------------------------------------------
    const std::shared_ptr<View>& inputAccessoryView() const { return m_inputAccessoryView; }
    /// Shown above the bottom edge of the window while editing, at the window's width and its
    /// own height.
    void setInputAccessoryView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& inputView() const { return m_inputView; }
    /// Shown at the bottom of the window while editing, in place of a keyboard.
    void setInputView(std::shared_ptr<View> view);

    // --- Delegate --------------------------------------------------------------------------
    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { m_delegate = delegate; }

    // --- Responder -------------------------------------------------------------------------
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(const KeyEvent& event) override;
    void setMarkedText(const std::string& text, int cursor) override;
    void unmarkText() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // --- View ------------------------------------------------------------------------------
    /// Draws nothing: the text is drawn by a subview above the view's own layer, so what a
    /// subclass draws here lies behind the text (calling TextView::drawRect first is harmless).
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;
    void layoutSubviews() override;
    void tintColorDidChange() override;
    void didMoveToWindow() override;

    /// Draws selection, text and marked-text underline (content view); `visible` is in bounds
    /// space.
    void drawText(gfx::Canvas& canvas, const gfx::Rect& visible) const;

private:
    class ContentView;

    /// Base attributes for text set from code: font, colour, alignment.
    typeset::TextAttributes baseAttributes() const;
    /// The text as shown: the marked text in place of the selection.
    typeset::AttributedString displayText() const;
    double containerWidthFor(double boundsWidth) const;
    gfx::Point textOrigin() const;
    /// The layout of the shown text at the current width, rebuilt when stale.
    const TextViewLayout& layout() const;
    void invalidateLayout();
    /// Rebuilds what the text, selection or geometry changed: content size, caret, drawing, the
    /// backend's caret rectangle.
    void textGeometryChanged();
    /// Both of the above: after a change to the text, its look or the container.
    void textLayoutChanged();
    /// After the whole text was replaced: the caret at its end, then textLayoutChanged().
    void wholeTextReplaced();
    void updateCaretView();
    /// Draws the content view again when what it shows changed.
    void redrawIfNeeded();
    /// The selection as drawn (empty when not drawn).
    TextRange highlightedRange() const;
    void restartBlink();
    void stopBlink();

    // Positions of text() <-> of the shown text.
    std::size_t toDisplay(std::size_t position) const;
    std::size_t fromDisplay(std::size_t position) const;
    /// Where the caret is shown (display position), or the selection's active end.
    std::size_t displayCaretPosition() const;

    /// Sets anchor and active end; tells the delegate when the range changed.
    void select(std::size_t anchor, std::size_t active, bool upstream = false);
    /// A user edit through the delegate; false when refused or the view went away.
    bool replaceText(TextRange range, const std::string& replacement);
    void moveCaret(const KeyEvent& event);
    void notifySelectionChanged();

    void beginEditing();
    void endEditing();
    void showInputViews();
    void hideInputViews();
    gfx::Rect keyboardFrame(bool shown) const;
    void postKeyboard(bool show);
    gfx::Rect caretRectInWindow() const;

    typeset::AttributedString m_text;
    typeset::Font m_font;
    gfx::Color m_textColor = gfx::Color::black();
    typeset::TextAlignment m_alignment = typeset::TextAlignment::Natural;
    typeset::TextAttributes m_typingAttributes;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_editing = false;
    bool m_scrollEnabled = true;

    KeyboardAppearance m_keyboardAppearance = KeyboardAppearance::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    TextAutocorrectionType m_autocorrection = TextAutocorrectionType::Default;
    TextSpellCheckingType m_spellChecking = TextSpellCheckingType::Default;

    gfx::EdgeInsets m_containerInset{8, 0, 8, 0};
    double m_lineFragmentPadding = 5;
    gfx::EdgeInsets m_contentInset;
    gfx::Size m_contentSize;

    /// Selection as a fixed end and a moving end (positions of text()).
    std::size_t m_anchor = 0;
    std::size_t m_active = 0;
    /// The caret is at the end of a wrapped line rather than the start of the next.
    bool m_upstream = false;
    /// The x that Up and Down keep while moving through lines.
    std::optional<double> m_goalX;

    std::u32string m_marked;
    std::size_t m_markedCursor = 0;

    mutable std::optional<TextViewLayout> m_layout;
    /// Counts layout rebuilds, so that the drawing knows when the text it shows went stale.
    mutable std::uint64_t m_layoutGeneration = 0;

    /// What the content view shows; it is drawn again only when this changes.
    struct DrawnState {
        std::uint64_t layoutGeneration = 0;
        TextRange highlighted;
        gfx::Rect frame;
        gfx::Color tint;
        friend bool operator==(const DrawnState&, const DrawnState&) = default;
    };
    std::optional<DrawnState> m_drawn;

    std::shared_ptr<ContentView> m_contentView;
    std::shared_ptr<View> m_caretView;
    std::shared_ptr<base::Timer> m_blinkTimer;
    bool m_blinkOn = false;

    std::shared_ptr<View> m_inputAccessoryView;
    std::shared_ptr<View> m_inputView;
    bool m_inputViewsShown = false;

    std::weak_ptr<TextViewDelegate> m_delegate;

    /// The touch that places the caret or drags a selection, and whether it selects words.
    std::uint64_t m_trackedTouch = 0;
    bool m_tracking = false;
    std::size_t m_dragAnchor = 0;
};

} // namespace kit
