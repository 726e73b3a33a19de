/*
 * Implements a scrolling text view that can also be made selectable or editable. It holds
 * attributed text plus any marked text from an input method's composition, and draws through an
 * inner content view that always covers the visible bounds. Layout is cached per container width
 * and rebuilt after the text changes. The selection is kept as anchor and active character
 * positions; toDisplay and fromDisplay convert between text positions and display positions, which
 * include the marked text. Every edit goes through replaceText, which asks the delegate, rebuilds
 * the string, moves the caret and sends notifications. Gaining or losing first responder begins or
 * ends editing, which drives the application's text input, the caret blink timer, the input views
 * and the keyboard notifications through state shared by all text views in this file.
 */
#include "platform/kit/TextView.h"

#include "platform/base/Clock.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/Application.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Touch.h"
#include "platform/kit/Window.h"
#include "platform/typeset/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace kit {

namespace {

/// Set while an editable text view takes the first responder from another one: the one that
/// resigns leaves the keyboard and the text input up for it.
bool t_handoff = false;

/// The keyboard as the notifications last described it, and the view that showed it.
struct KeyboardState {
    bool shown = false;
    gfx::Rect frame;
    // Held weakly, so once the view that showed the keyboard is destroyed, postKeyboard treats the
    // keyboard as hidden.
    std::weak_ptr<View> owner;
};

// A function-local static, built on first use and shared by every text view.
KeyboardState& keyboardState() {
    static KeyboardState state;
    return state;
}

/// Valid UTF-8 (malformed bytes become U+FFFD), line breaks as \n.
std::string cleanText(const std::string& text) {
    std::u32string chars = typeset::Utf8::decode(text);
    std::u32string out;
    out.reserve(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // Each CR becomes LF, and a CRLF pair becomes a single LF. For example, "a\r\nb\rc" turns
        // into "a\nb\nc".
        if (chars[i] == U'\r') {
            out.push_back(U'\n');
            if (i + 1 < chars.size() && chars[i + 1] == U'\n') {
                ++i;
            }
        } else if (chars[i] != 0) {
            out.push_back(chars[i]);
        }
    }
    return typeset::Utf8::encode(out);
}

} // namespace

/// Draws the text view's text; it covers the visible part of the content and takes no touches.
class TextView::ContentView : public View {
public:
    // Holds its owner weakly because the owner keeps this view in m_contentView; a strong pointer
    // here would make a cycle.
    explicit ContentView(const std::shared_ptr<TextView>& owner) : m_owner(owner) {
        setUserInteractionEnabled(false);
        setOpaque(false);
    }

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        static_cast<void>(rect);
        const auto owner = m_owner.lock();
        if (!owner) {
            return;
        }
        // This view's frame equals the owner's bounds, whose origin is the scroll offset.
        // Translating by the negative of that origin lets drawText work in the owner's
        // coordinates.
        const gfx::Rect visible = frame();
        canvas.translate(-visible.origin.x, -visible.origin.y);
        owner->drawText(canvas, visible);
    }

private:
    std::weak_ptr<TextView> m_owner;
};

std::shared_ptr<TextView> TextView::make(const gfx::Rect& frame) {
    return std::make_shared<TextView>(frame);
}

TextView::TextView(const gfx::Rect& frame)
    : View(frame), m_font(typeset::Font().withSize(kDefaultFontSize)) {
    setClipsToBounds(true);
    // Starts from the base font, colour and alignment so that even an empty view has attributes to
    // measure its line height.
    m_typingAttributes = baseAttributes();
}

TextView::~TextView() {
    if (m_blinkTimer) {
        m_blinkTimer->invalidate();
    }
    if (m_editing) {
        Application::shared().stopTextInput();
    }
    for (const auto& view : {m_inputAccessoryView, m_inputView}) {
        if (view && m_inputViewsShown) {
            view->removeFromSuperview();
        }
    }
}

// --- Text and attributes -----------------------------------------------------------------------

typeset::TextAttributes TextView::baseAttributes() const {
    typeset::TextAttributes attributes;
    attributes.font = m_font;
    attributes.foregroundColor = m_textColor;
    typeset::ParagraphStyle style;
    style.alignment = m_alignment;
    attributes.paragraphStyle = style;
    return attributes;
}

void TextView::setText(const std::string& text) {
    TSN_ASSERT_MAIN_THREAD();
    // Typing attributes are reset first so the whole plain string takes the base attributes and
    // any earlier styling is dropped.
    m_typingAttributes = baseAttributes();
    m_marked.clear();
    m_text = typeset::AttributedString(text, m_typingAttributes);
    wholeTextReplaced();
}

void TextView::setAttributedText(const typeset::AttributedString& text) {
    TSN_ASSERT_MAIN_THREAD();
    m_marked.clear();
    m_text = text;
    // The last character's attributes become the typing attributes, so text typed at the end,
    // where wholeTextReplaced puts the caret, keeps that style. Empty text leaves the current
    // typing attributes unchanged.
    if (!m_text.empty()) {
        m_typingAttributes = m_text.attributesAt(m_text.length() - 1);
    }
    wholeTextReplaced();
}

void TextView::setFont(const typeset::Font& font) {
    m_font = font;
    if (!m_text.empty()) {
        // The font is applied over the full range, so every run loses its own font.
        m_text.setFont(font, m_text.fullRange());
    }
    m_typingAttributes.font = font;
    textLayoutChanged();
}

void TextView::setTextColor(const gfx::Color& color) {
    m_textColor = color;
    if (!m_text.empty()) {
        m_text.setForegroundColor(color, m_text.fullRange());
    }
    m_typingAttributes.foregroundColor = color;
    textLayoutChanged();
}

void TextView::setTextAlignment(typeset::TextAlignment alignment) {
    m_alignment = alignment;
    // Builds one paragraph style from the typing attributes, takes the first character's line
    // spacing, and applies it to the whole text. Any other per-paragraph settings in the text are
    // replaced.
    typeset::ParagraphStyle style = m_typingAttributes.paragraphStyleOrDefault();
    style.alignment = alignment;
    if (!m_text.empty()) {
        style.lineSpacing = m_text.attributesAt(0).paragraphStyleOrDefault().lineSpacing;
        m_text.setParagraphStyle(style, m_text.fullRange());
    }
    m_typingAttributes.paragraphStyle = style;
    textLayoutChanged();
}

void TextView::setTypingAttributes(const typeset::TextAttributes& attributes) {
    m_typingAttributes = attributes;
    if (m_text.empty()) {
        textLayoutChanged(); // the empty line takes its height from them
    }
}

void TextView::setEditable(bool editable) {
    if (m_editable == editable) {
        return;
    }
    m_editable = editable;
    if (editable && isFirstResponder() && !m_editing) {
        beginEditing(); // a selectable view that was being read becomes the editor
        return;
    }
    if (!editable && m_editing) {
        // Keeps a strong reference so that delegate callbacks during resigning cannot destroy the
        // view mid-call.
        const auto keep = sharedView();
        // The view's own resign asks the delegate first. If the delegate refuses, the base class
        // resign gives up first responder without asking.
        if (!resignFirstResponder()) {
            Responder::resignFirstResponder();
        }
        // The base class resign does not end editing, so when that path ran, editing is ended
        // here.
        if (m_editing) {
            endEditing();
        }
    }
}

void TextView::setSelectable(bool selectable) {
    m_selectable = selectable;
    // A view that is neither selectable nor editable can no longer be first responder (see
    // canBecomeFirstResponder), so it gives the role up.
    if (!selectable && !m_editable && isFirstResponder()) {
        resignFirstResponder();
    }
}

// --- Insets, scrolling and size ------------------------------------------------------------------

void TextView::setTextContainerInset(const gfx::EdgeInsets& inset) {
    m_containerInset = inset;
    textLayoutChanged();
}

void TextView::setLineFragmentPadding(double padding) {
    // Padding that is not finite becomes 0, and negative padding is clamped to 0.
    m_lineFragmentPadding = std::isfinite(padding) ? std::max(0.0, padding) : 0;
    textLayoutChanged();
}

void TextView::setContentInset(const gfx::EdgeInsets& inset) {
    m_contentInset = inset;
}

void TextView::setContentOffset(gfx::Point offset) {
    TSN_ASSERT_MAIN_THREAD();
    // The content offset is the bounds origin, as in a scroll view. Offsets that are not finite
    // are ignored, and an unchanged offset does nothing.
    if (!offset.isFinite()) {
        return;
    }
    if (offset == bounds().origin) {
        return;
    }
    setBounds({offset, bounds().size});
    if (m_contentView) {
        // The content view follows the bounds so that it always covers exactly the visible part of
        // the text.
        m_contentView->setFrame(bounds());
        redrawIfNeeded();
    }
}

void TextView::setContentSize(gfx::Size size) {
    m_contentSize = size;
}

// Scrolls vertically by the smallest amount that brings the range's first rect into view. For
// example, with a view height of 100, an offset of 0 and a rect spanning y 150 to 170 in mid-text,
// the bottom check sets y to 70, and 70 is then clamped to the scrollable range.
void TextView::scrollRangeToVisible(TextRange range) {
    if (!m_scrollEnabled) {
        return;
    }
    const gfx::Rect rect = firstRectForRange(range);
    if (rect.isNull()) {
        return;
    }
    const double height = bounds().height();
    const double textTop = m_containerInset.top;
    const double textBottom = m_contentSize.height - m_containerInset.bottom;
    constexpr double kSlack = 0.5;
    // The first and last lines come into view with the room around the text.
    const double top = rect.minY() <= textTop + kSlack ? -m_contentInset.top : rect.minY();
    const double bottom = rect.maxY() >= textBottom - kSlack
                              ? m_contentSize.height + m_contentInset.bottom
                              : rect.maxY();
    const gfx::Point offset = contentOffset();
    double y = offset.y;
    if (bottom > y + height) {
        y = bottom - height;
    }
    // The top is checked after the bottom, so when the rect is taller than the view, its top is
    // what ends up visible.
    if (top < y) {
        y = top;
    }
    if (y == offset.y) {
        return;
    }
    const double minY = -m_contentInset.top;
    // Taking the maximum with minY keeps the range valid when the content is shorter than the
    // view.
    const double maxY = std::max(minY, m_contentSize.height + m_contentInset.bottom - height);
    setContentOffset({offset.x, std::clamp(y, minY, maxY)});
}

// Measures the displayed text, marked text included, at the container width for the given width.
// For example, a used width of 80 with padding 5 and side insets of 8 and 8 gives 80 + 10 + 16 =
// 106, which is capped at the requested width when that width is finite and positive.
gfx::Size TextView::sizeThatFits(gfx::Size size) const {
    const double width = size.width;
    const double container = containerWidthFor(width);
    const TextViewLayout measured(displayText(), container, m_typingAttributes);
    const gfx::Size used = measured.usedSize();
    double fittedWidth =
        used.width + 2 * m_lineFragmentPadding + m_containerInset.left + m_containerInset.right;
    if (std::isfinite(width) && width > 0) {
        fittedWidth = std::min(fittedWidth, width);
    }
    return {fittedWidth, used.height + m_containerInset.top + m_containerInset.bottom};
}

// --- Layout --------------------------------------------------------------------------------------

double TextView::containerWidthFor(double boundsWidth) const {
    // The negated test also catches NaN. Zero, negative, infinite or NaN widths all produce an
    // unlimited container, meaning one line per paragraph.
    if (!(std::isfinite(boundsWidth) && boundsWidth > 0)) {
        return typeset::TextLayout::kUnlimited;
    }
    // For example, a bounds width of 320 with insets of 8 and 8 and a padding of 5 gives 320 − 16
    // − 10 = 294.
    const double width =
        boundsWidth - m_containerInset.left - m_containerInset.right - 2 * m_lineFragmentPadding;
    // A container without room still wraps at (nearly) every character, as the phone does.
    return std::max(width, 1e-3);
}

gfx::Point TextView::textOrigin() const {
    return {m_containerInset.left + m_lineFragmentPadding, m_containerInset.top};
}

// The marked text is spliced in where the selection is. For example, text "abcd" with selection
// {1,2} and marked text "xy" displays as "axyd".
typeset::AttributedString TextView::displayText() const {
    if (m_marked.empty()) {
        return m_text;
    }
    const TextRange selection = selectedRange();
    typeset::AttributedString shown = m_text.substring({0, selection.location});
    shown.append(typeset::AttributedString(m_marked, m_typingAttributes));
    shown.append(m_text.substring({selection.end(), m_text.length() - selection.end()}));
    return shown;
}

// The cache is keyed only on container width, so any change to the text or the marked text must
// call invalidateLayout. Each rebuild bumps the generation, which redrawIfNeeded compares against.
const TextViewLayout& TextView::layout() const {
    const double width = containerWidthFor(bounds().width());
    if (!m_layout || !(m_layout->containerWidth() == width)) {
        m_layout.emplace(displayText(), width, m_typingAttributes);
        ++m_layoutGeneration;
    }
    return *m_layout;
}

void TextView::invalidateLayout() {
    m_layout.reset();
}

void TextView::textLayoutChanged() {
    invalidateLayout();
    textGeometryChanged();
}

void TextView::wholeTextReplaced() {
    // After a whole-text replacement, the caret goes to the end of the new text with downstream
    // affinity.
    m_anchor = m_active = m_text.length();
    m_upstream = false;
    m_goalX.reset();
    textLayoutChanged();
}

void TextView::layoutSubviews() {
    View::layoutSubviews();
    textGeometryChanged();
}

void TextView::textGeometryChanged() {
    // During construction no shared pointer owns the view yet, so the content view's back-pointer
    // cannot be made. The first layout pass handles this later.
    if (weak_from_this().expired()) {
        return; // still being made: the first layout pass does it
    }
    // The content and caret views are created on first use at indexes 0 and 1, which places them
    // below any other subviews, with the caret above the text.
    if (!m_contentView) {
        m_contentView =
            std::make_shared<ContentView>(std::static_pointer_cast<TextView>(sharedView()));
        insertSubview(m_contentView, 0);
        m_caretView = View::make();
        m_caretView->setUserInteractionEnabled(false);
        m_caretView->setHidden(true);
        insertSubview(m_caretView, 1);
    }
    const TextViewLayout& text = layout();
    const gfx::Size size(bounds().width(),
                         text.usedSize().height + m_containerInset.top + m_containerInset.bottom);
    if (!(size == m_contentSize)) {
        setContentSize(size);
    }
    m_contentView->setFrame(bounds());
    redrawIfNeeded();
    updateCaretView();
    // Keeps the application's text-input rect on the caret while editing.
    if (m_editing) {
        Application::shared().setTextInputRect(caretRectInWindow());
    }
}

TextRange TextView::highlightedRange() const {
    const TextRange selection = selectedRange();
    // Text is highlighted only when the selection is non-empty, nothing is being composed and the
    // view is first responder. In every other case the range is empty.
    if (selection.length > 0 && m_marked.empty() && isFirstResponder()) {
        return selection;
    }
    return {};
}

void TextView::redrawIfNeeded() {
    if (!m_contentView) {
        return;
    }
    // layout() runs first so the generation reflects the current text. The content view is marked
    // dirty only when the layout, highlight, frame or tint differs from what it last drew.
    layout();
    const DrawnState state{m_layoutGeneration, highlightedRange(), m_contentView->frame(),
                           tintColor()};
    if (m_drawn != state) {
        m_drawn = state;
        m_contentView->setNeedsDisplay();
    }
}

void TextView::updateCaretView() {
    if (!m_caretView) {
        return;
    }
    const gfx::Point origin = textOrigin();
    // Upstream affinity is used only when nothing is being composed, because during composition
    // the caret sits inside the marked text.
    const gfx::Rect caret =
        layout().caretRect(displayCaretPosition(), m_upstream && m_marked.empty(), kCaretWidth);
    m_caretView->setFrame(caret.offsetBy(origin.x, origin.y));
    m_caretView->setBackgroundColor(tintColor());
    m_caretView->setHidden(!isCaretVisible());
}

void TextView::tintColorDidChange() {
    updateCaretView();
    redrawIfNeeded();
}

void TextView::didMoveToWindow() {
    // Leaving the window stops any touch tracking and ends editing.
    if (!window()) {
        m_tracking = false;
        if (m_editing) {
            endEditing(); // left the window without resigning (the delegate refused)
        }
    }
}

// --- Caret blinking
// --------------------------------------------------------------------------------

void TextView::restartBlink() {
    // The caret is shown solid and the next toggle is pushed a full interval away, so it stays
    // visible while the user types or moves it. An existing valid timer is moved rather than
    // replaced.
    m_blinkOn = true;
    if (m_editing) {
        if (m_blinkTimer && m_blinkTimer->isValid()) {
            m_blinkTimer->setFireDate(base::Clock::currentTime() + kCaretBlinkInterval);
        } else {
            // The timer captures the view weakly and invalidates itself once the view is gone.
            std::weak_ptr<View> weakSelf = sharedView();
            m_blinkTimer = base::Timer::scheduled(
                kCaretBlinkInterval, base::TimerRepeat::Repeating, [weakSelf](base::Timer& timer) {
                    const auto self = std::static_pointer_cast<TextView>(weakSelf.lock());
                    if (!self) {
                        timer.invalidate();
                        return;
                    }
                    self->m_blinkOn = !self->m_blinkOn;
                    if (self->m_caretView) {
                        self->m_caretView->setHidden(!self->isCaretVisible());
                    }
                });
        }
    }
    if (m_caretView) {
        m_caretView->setHidden(!isCaretVisible());
    }
}

void TextView::stopBlink() {
    if (m_blinkTimer) {
        m_blinkTimer->invalidate();
        m_blinkTimer.reset();
    }
    m_blinkOn = false;
    if (m_caretView) {
        m_caretView->setHidden(true);
    }
}

bool TextView::isCaretVisible() const {
    // The caret shows while editing, in the on phase of the blink, and either with a collapsed
    // selection or during composition, where the marked text takes the selection's place.
    return m_editing && m_blinkOn && (m_anchor == m_active || !m_marked.empty());
}

// --- Positions and selection
// -----------------------------------------------------------------------

TextRange TextView::selectedRange() const {
    // The anchor can lie after the active end when the selection was extended backwards. For
    // example, anchor 7 and active 3 give {3,4}.
    const std::size_t start = std::min(m_anchor, m_active);
    return {start, std::max(m_anchor, m_active) - start};
}

// With selection {2,2} and 3 marked characters: position 1 stays 1, position 5 becomes 5 − 2 + 3 =
// 6, and position 3, inside the replaced selection, becomes 2.
std::size_t TextView::toDisplay(std::size_t position) const {
    if (m_marked.empty()) {
        return position;
    }
    const TextRange selection = selectedRange();
    if (position <= selection.location) {
        return position;
    }
    if (position >= selection.end()) {
        return position - selection.length + m_marked.size();
    }
    return selection.location;
}

// This is the inverse of toDisplay. Display positions inside the marked text map to the start of
// the selection.
std::size_t TextView::fromDisplay(std::size_t position) const {
    if (m_marked.empty()) {
        return position;
    }
    const TextRange selection = selectedRange();
    if (position <= selection.location) {
        return position;
    }
    if (position >= selection.location + m_marked.size()) {
        return position - m_marked.size() + selection.length;
    }
    return selection.location;
}

std::size_t TextView::displayCaretPosition() const {
    if (!m_marked.empty()) {
        // During composition, the caret sits m_markedCursor characters into the marked text.
        return selectedRange().location + m_markedCursor;
    }
    return m_active;
}

std::optional<TextRange> TextView::markedTextRange() const {
    if (m_marked.empty()) {
        return std::nullopt;
    }
    return TextRange{selectedRange().location, m_marked.size()};
}

std::string TextView::markedText() const {
    return typeset::Utf8::encode(m_marked);
}

void TextView::setSelectedRange(TextRange range) {
    const std::size_t length = m_text.length();
    // Both ends are clamped to the text length. For example, {5,10} on a length of 8 selects 5 to
    // 8, and a location past the end gives an empty selection at the end.
    const std::size_t start = std::min(range.location, length);
    const std::size_t end = std::min(std::max(range.end(), start), length);
    m_goalX.reset();
    select(start, end);
}

void TextView::selectAll() {
    m_goalX.reset();
    select(0, m_text.length());
}

void TextView::select(std::size_t anchor, std::size_t active, bool upstream) {
    const TextRange before = selectedRange();
    const std::size_t length = m_text.length();
    const bool hadMarked = !m_marked.empty();
    // Selecting drops any marked text without inserting it, which ends the composition.
    m_marked.clear();
    m_anchor = std::min(anchor, length);
    m_active = std::min(active, length);
    // Affinity is kept only for a collapsed selection.
    m_upstream = upstream && m_anchor == m_active;
    const TextRange after = selectedRange();
    // Typing attributes come from the character just before the selection start; a selection
    // starting at 0 takes them from the first character instead.
    if (after.location > 0 && after.location <= length) {
        m_typingAttributes = m_text.attributesAt(after.location - 1);
    } else if (!m_text.empty()) {
        m_typingAttributes = m_text.attributesAt(0);
    }
    // Only dropping marked text changes the display text, so moving the selection alone keeps the
    // cached layout.
    if (hadMarked) {
        invalidateLayout();
    }
    restartBlink();
    textGeometryChanged();
    // The delegate hears about a change only when the normalized range actually differs.
    if (!(before == after)) {
        notifySelectionChanged();
    }
}

void TextView::notifySelectionChanged() {
    if (const auto delegate = m_delegate.lock()) {
        // Keeps the view alive in case the delegate releases it during the callback.
        const auto keep = sharedView();
        delegate->textViewDidChangeSelection(*this);
    }
}

gfx::Rect TextView::caretRectForPosition(std::size_t position) const {
    const gfx::Point origin = textOrigin();
    const std::size_t clamped = std::min(position, m_text.length());
    // Upstream affinity applies only at the active end.
    const bool upstream = m_upstream && clamped == m_active && m_marked.empty();
    return layout()
        .caretRect(toDisplay(clamped), upstream, kCaretWidth)
        .offsetBy(origin.x, origin.y);
}

// A location past the end returns a null rect, and an empty range returns the caret rect.
// Otherwise the first layout rect of the range is returned in view coordinates, falling back to
// the caret rect when the layout gives none.
gfx::Rect TextView::firstRectForRange(TextRange range) const {
    if (range.location > m_text.length()) {
        return gfx::Rect::null();
    }
    if (range.length == 0) {
        return caretRectForPosition(range.location);
    }
    const std::size_t end = std::min(range.end(), m_text.length());
    const std::size_t start = toDisplay(range.location);
    const auto rects = layout().rangeRects({start, toDisplay(end) - start});
    if (rects.empty()) {
        return caretRectForPosition(range.location);
    }
    const gfx::Point origin = textOrigin();
    return rects.front().offsetBy(origin.x, origin.y);
}

std::vector<TextLineRect> TextView::lineRects() const {
    std::vector<TextLineRect> out;
    const gfx::Point origin = textOrigin();
    for (const TextViewLayout::Line& line : layout().lines()) {
        // Lines are laid out in display positions; they are converted back so callers get ranges
        // in the text.
        const std::size_t start = fromDisplay(line.range.location);
        const std::size_t end = fromDisplay(line.range.end());
        out.push_back({{start, end - start},
                       gfx::Rect(origin.x + line.x, origin.y + line.top, line.width, line.height)});
    }
    return out;
}

std::size_t TextView::closestPositionToPoint(gfx::Point point) const {
    const gfx::Point origin = textOrigin();
    return fromDisplay(layout().closestPosition({point.x - origin.x, point.y - origin.y}));
}

// --- Drawing
// ---------------------------------------------------------------------------------------

void TextView::drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) {
    // A plain text view keeps no backing of its own (the base's drawRect says so). A subclass
    // may call this before its own drawing, which must not switch its drawing off.
    if (typeid(*this) == typeid(TextView)) {
        View::drawRect(canvas, rect);
    }
}

void TextView::drawText(gfx::Canvas& canvas, const gfx::Rect& visible) const {
    static_cast<void>(visible);
    // Drawing order is the selection fill below the text, then the text, then a one-point
    // underline along the bottom of each rect of the marked text.
    const TextViewLayout& text = layout();
    const gfx::Point origin = textOrigin();
    const TextRange selection = highlightedRange();
    if (selection.length > 0) {
        canvas.setFillColor(tintColor().withAlpha(0.25));
        for (const gfx::Rect& rect : text.rangeRects(selection)) {
            canvas.fillRect(rect.offsetBy(origin.x, origin.y));
        }
    }
    text.draw(canvas, origin);
    if (const auto marked = markedTextRange()) {
        canvas.setFillColor(m_textColor);
        for (const gfx::Rect& rect : text.rangeRects(*marked)) {
            canvas.fillRect(gfx::Rect(rect.minX(), rect.maxY() - 1, rect.width(), 1)
                                .offsetBy(origin.x, origin.y));
        }
    }
}

// --- Editing
// -----------------------------------------------------------------------------------------

bool TextView::replaceText(TextRange range, const std::string& replacement) {
    // Returns false and changes nothing when the view is not editable or the delegate refuses the
    // change.
    if (!m_editable) {
        return false;
    }
    const auto keep = sharedView();
    // The replacement is cleaned first, so the delegate sees the same line breaks that will be
    // inserted.
    const std::string clean = cleanText(replacement);
    const std::size_t length = m_text.length();
    range.location = std::min(range.location, length);
    // For example, {5,10} on a length of 8 becomes {5,3}.
    range.length = std::min(range.length, length - range.location);
    if (const auto delegate = m_delegate.lock()) {
        if (!delegate->textViewShouldChangeTextInRangeReplacementText(*this, range, clean)) {
            return false;
        }
        // The delegate may have changed the text meanwhile.
        range.location = std::min(range.location, m_text.length());
        // The range is clamped again against the current length after the delegate has answered.
        range.length = std::min(range.length, m_text.length() - range.location);
    }
    const TextRange before = selectedRange();
    const typeset::AttributedString inserted(clean, m_typingAttributes);
    typeset::AttributedString edited = m_text.substring({0, range.location});
    edited.append(inserted);
    edited.append(m_text.substring({range.end(), m_text.length() - range.end()}));
    // Replacing text with identical text sends no change notifications, though the caret still
    // moves.
    const bool changed = !(edited == m_text);
    m_text = std::move(edited);
    m_marked.clear();
    // The caret is left right after the inserted text.
    m_anchor = m_active = range.location + inserted.length();
    m_upstream = false;
    m_goalX.reset();
    invalidateLayout();
    restartBlink();
    textGeometryChanged();
    // Scrolls so the new caret position is in view.
    scrollRangeToVisible({m_active, 0});
    if (!(selectedRange() == before)) {
        notifySelectionChanged();
    }
    if (changed) {
        // The did-change notification and the delegate call are made only when the content
        // actually changed.
        base::NotificationCenter::defaultCenter().post(kTextDidChangeNotification,
                                                       static_cast<const TextView*>(this));
        if (const auto current = m_delegate.lock()) {
            current->textViewDidChange(*this);
        }
    }
    return true;
}

void TextView::insertText(const std::string& text) {
    if (!m_editable) {
        return;
    }
    if (!m_marked.empty()) {
        // The composition ended with this text: it replaces what the marked text stood for.
        m_marked.clear();
        // The layout is refreshed here because dropping the marked text changes the display text
        // before replaceText rebuilds it.
        textLayoutChanged();
    }
    replaceText(selectedRange(), text);
}

void TextView::deleteBackward() {
    // While the input method is composing, deletion keys belong to it and are ignored here.
    if (!m_editable || !m_marked.empty()) {
        return;
    }
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        replaceText(selection, "");
        return;
    }
    // Steps back by one cursor position as the layout defines it, rather than by one character.
    const std::size_t start = layout().previousCursorPosition(m_active);
    if (start < m_active) {
        replaceText({start, m_active - start}, "");
    }
}

void TextView::deleteForward() {
    if (!m_editable || !m_marked.empty()) {
        return;
    }
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        replaceText(selection, "");
        return;
    }
    const std::size_t end = layout().nextCursorPosition(m_active);
    if (end > m_active) {
        replaceText({m_active, end - m_active}, "");
    }
}

void TextView::copy() {
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        // Only the plain string goes to the clipboard; attributes are not copied.
        Application::shared().setClipboardText(m_text.substring(selection).string());
    }
}

void TextView::cut() {
    if (!m_editable) {
        return;
    }
    const TextRange selection = selectedRange();
    if (selection.length > 0) {
        // The selection is copied before it is deleted.
        copy();
        replaceText(selection, "");
    }
}

void TextView::paste() {
    if (!m_editable) {
        return;
    }
    const std::string text = Application::shared().clipboardText();
    if (!text.empty()) {
        replaceText(selectedRange(), text);
    }
}

void TextView::setMarkedText(const std::string& text, int cursor) {
    if (!m_editable) {
        return;
    }
    std::u32string marked = typeset::Utf8::decode(text);
    // An empty composition string ends the composition.
    if (marked.empty()) {
        unmarkText();
        return;
    }
    m_marked = std::move(marked);
    // The cursor is clamped into the marked text. For example, cursor 5 with 3 marked characters
    // becomes 3, and a negative cursor becomes 0.
    m_markedCursor = std::min(static_cast<std::size_t>(std::max(cursor, 0)), m_marked.size());
    invalidateLayout();
    restartBlink();
    textGeometryChanged();
    if (m_scrollEnabled) {
        // The caret's display position is converted back to a text position before scrolling.
        scrollRangeToVisible({fromDisplay(displayCaretPosition()), 0});
    }
}

void TextView::unmarkText() {
    if (m_marked.empty()) {
        return;
    }
    m_marked.clear();
    invalidateLayout();
    restartBlink();
    textGeometryChanged();
}

// --- Keys
// ----------------------------------------------------------------------------------------------

void TextView::keyDown(const KeyEvent& event) {
    if (!m_marked.empty()) {
        return; // the input method owns the keys while it composes
    }
    // Either Control or Super works as the command modifier.
    const bool command = event.modifiers.control || event.modifiers.super;
    switch (event.key) {
    case Key::Character: {
        if (!command) {
            return; // typed text arrives as text input
        }
        // A single character is lowercased, so Shift variants still match; longer strings are
        // compared as they are.
        const std::string key =
            event.characters.size() == 1
                ? std::string(1, static_cast<char>(
                                     std::tolower(static_cast<unsigned char>(event.characters[0]))))
                : event.characters;
        if (key == "a") {
            selectAll();
        } else if (key == "c") {
            copy();
        } else if (key == "x") {
            cut();
        } else if (key == "v") {
            paste();
        } else {
            Responder::keyDown(event);
        }
        return;
    }
    case Key::Return:
        // Return inserts a line break when the view is editable; otherwise the key goes up the
        // responder chain.
        if (m_editable) {
            replaceText(selectedRange(), "\n");
        } else {
            Responder::keyDown(event);
        }
        return;
    case Key::Backspace:
        deleteBackward();
        return;
    case Key::Delete:
        deleteForward();
        return;
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
    case Key::Home:
    case Key::End:
        moveCaret(event);
        return;
    default:
        Responder::keyDown(event);
        return;
    }
}

void TextView::moveCaret(const KeyEvent& event) {
    const TextViewLayout& text = layout();
    const bool extend = event.modifiers.shift;
    const bool byWord = event.modifiers.control || event.modifiers.alt;
    const TextRange selection = selectedRange();
    // A plain arrow key on a non-empty selection collapses it to the matching edge instead of
    // stepping from the active end.
    const bool collapse = !extend && selection.length > 0;
    std::size_t target = m_active;
    bool upstream = false;
    std::optional<double> goal;
    switch (event.key) {
    case Key::Left:
        if (collapse) {
            target = selection.location;
        } else {
            target =
                byWord ? text.previousWordStart(m_active) : text.previousCursorPosition(m_active);
        }
        break;
    case Key::Right:
        if (collapse) {
            target = selection.end();
        } else {
            target = byWord ? text.nextWordEnd(m_active) : text.nextCursorPosition(m_active);
        }
        break;
    case Key::Up:
    case Key::Down: {
        const bool up = event.key == Key::Up;
        const std::size_t from = collapse ? (up ? selection.location : selection.end()) : m_active;
        const bool fromUpstream = !collapse && m_upstream;
        const std::size_t line = text.lineIndexOf(from, fromUpstream);
        // The goal x is kept across consecutive Up and Down moves, so crossing a short line does
        // not lose the column. Every other move stores an empty goal at the end.
        const double x = m_goalX.value_or(text.caretX(line, from));
        goal = x;
        // Up from the first line goes to the start of the text, and Down from the last line goes
        // to its end.
        if (up && line == 0) {
            target = 0;
        } else if (!up && line + 1 >= text.lines().size()) {
            target = text.length();
        } else {
            target = text.closestPositionInLine(up ? line - 1 : line + 1, x, &upstream);
        }
        break;
    }
    case Key::Home:
    case Key::End: {
        const bool home = event.key == Key::Home;
        // Control with Home or End jumps to the start or end of the whole text.
        if (event.modifiers.control) {
            target = home ? 0 : text.length();
            break;
        }
        const std::size_t from =
            collapse ? (home ? selection.location : selection.end()) : m_active;
        const TextViewLayout::Line& line = text.lines()[text.lineIndexOf(from, m_upstream)];
        target = home ? line.range.location : line.range.end();
        // End on a wrapped line uses upstream affinity, so the caret stays at the end of that line
        // rather than moving to the start of the next.
        upstream = !home && !line.endsParagraph;
        break;
    }
    default:
        return;
    }
    // With Shift held, the anchor stays where it is and only the active end moves.
    select(extend ? m_anchor : target, target, upstream);
    m_goalX = goal;
    if (m_scrollEnabled) {
        scrollRangeToVisible({m_active, 0});
    }
}

// --- Touches
// -------------------------------------------------------------------------------------------

void TextView::touchesBegan(const TouchSet& touches, const Event& event) {
    // Touches pass to the base class when the view is neither selectable nor editable, when a
    // touch is already being tracked, or when the set is empty.
    if ((!m_selectable && !m_editable) || m_tracking || touches.empty()) {
        View::touchesBegan(touches, event);
        return;
    }
    const auto keep = sharedView();
    const auto& touch = touches.front();
    // A touch gives the view focus first. If that is refused, for example by the delegate, the
    // touch is ignored.
    if (!isFirstResponder() && !becomeFirstResponder()) {
        return;
    }
    // Touching the text ends any composition in progress.
    unmarkText();
    const gfx::Point point = touch->locationInView(this);
    const gfx::Point origin = textOrigin();
    bool upstream = false;
    const std::size_t position =
        layout().closestPosition({point.x - origin.x, point.y - origin.y}, &upstream);
    m_goalX.reset();
    // A double tap selects the word under the finger, and a following drag extends from that
    // word's start.
    if (touch->tapCount() >= 2) {
        const TextRange word = layout().wordRange(position);
        select(word.location, word.end());
        m_dragAnchor = word.location;
    } else {
        select(position, position, upstream);
        m_dragAnchor = position;
    }
    m_tracking = true;
    // Only this touch drives the selection until it ends or is cancelled.
    m_trackedTouch = touch->identifier();
}

void TextView::touchesMoved(const TouchSet& touches, const Event& event) {
    const auto found = std::find_if(touches.begin(), touches.end(), [this](const auto& touch) {
        return touch->identifier() == m_trackedTouch;
    });
    if (!m_tracking || found == touches.end()) {
        View::touchesMoved(touches, event);
        return;
    }
    const gfx::Point point = (*found)->locationInView(this);
    const gfx::Point origin = textOrigin();
    bool upstream = false;
    const std::size_t position =
        layout().closestPosition({point.x - origin.x, point.y - origin.y}, &upstream);
    // The selection extends from the drag anchor. For example, an anchor at 4 and the finger at 10
    // select {4,6}.
    select(m_dragAnchor, position, upstream);
    if (m_scrollEnabled) {
        scrollRangeToVisible({m_active, 0});
    }
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    // Only the tracked touch stops tracking; any other touch is forwarded to the base class.
    const bool mine =
        m_tracking && std::any_of(touches.begin(), touches.end(), [this](const auto& t) {
            return t->identifier() == m_trackedTouch;
        });
    if (!mine) {
        View::touchesEnded(touches, event);
        return;
    }
    m_tracking = false;
}

void TextView::touchesCancelled(const TouchSet& touches, const Event& event) {
    const bool mine =
        m_tracking && std::any_of(touches.begin(), touches.end(), [this](const auto& t) {
            return t->identifier() == m_trackedTouch;
        });
    if (!mine) {
        View::touchesCancelled(touches, event);
        return;
    }
    m_tracking = false;
}

// --- First responder and editing
// -----------------------------------------------------------------------

bool TextView::canBecomeFirstResponder() const {
    return m_editable || m_selectable;
}

bool TextView::becomeFirstResponder() {
    TSN_ASSERT_MAIN_THREAD();
    if (isFirstResponder()) {
        return true;
    }
    if (!canBecomeFirstResponder() || !window()) {
        return false;
    }
    const auto keep = sharedView();
    if (m_editable) {
        if (const auto delegate = m_delegate.lock()) {
            // The delegate is asked only when the view is about to edit; a view that is only
            // selectable becomes first responder without asking.
            if (!delegate->textViewShouldBeginEditing(*this)) {
                return false;
            }
        }
    }
    const bool outer = t_handoff;
    // The flag is set during the base class call so that an editable view resigning meanwhile
    // keeps text input and the keyboard up for this one. The outer value is saved and restored so
    // nested calls keep working.
    t_handoff = m_editable;
    const bool became = Responder::becomeFirstResponder();
    t_handoff = outer;
    if (!became) {
        return false;
    }
    if (m_editable) {
        beginEditing();
    } else {
        // A view that is only selectable redraws so its selection highlight appears.
        redrawIfNeeded();
    }
    return true;
}

bool TextView::resignFirstResponder() {
    TSN_ASSERT_MAIN_THREAD();
    if (!isFirstResponder()) {
        return true;
    }
    const auto keep = sharedView();
    if (m_editing) {
        // The delegate is asked only when the view is editing.
        if (const auto delegate = m_delegate.lock()) {
            if (!delegate->textViewShouldEndEditing(*this)) {
                return false;
            }
        }
    }
    if (!Responder::resignFirstResponder()) {
        return false;
    }
    m_tracking = false;
    if (m_editing) {
        endEditing();
    } else {
        redrawIfNeeded();
    }
    return true;
}

void TextView::beginEditing() {
    const auto keep = sharedView();
    m_editing = true;
    m_goalX.reset();
    textGeometryChanged();
    Application::shared().startTextInput(caretRectInWindow());
    showInputViews();
    restartBlink();
    if (const auto delegate = m_delegate.lock()) {
        delegate->textViewDidBeginEditing(*this);
    }
    base::NotificationCenter::defaultCenter().post(kTextDidBeginEditingNotification,
                                                   static_cast<const TextView*>(this));
    // This is checked again because the delegate or a notification observer may already have ended
    // editing.
    if (m_editing) {
        postKeyboard(true);
    }
}

void TextView::endEditing() {
    const auto keep = sharedView();
    // Read at the start: when another editable view is taking over, text input is left running and
    // no hide notifications are sent.
    const bool handoff = t_handoff;
    m_editing = false;
    if (!m_marked.empty()) {
        m_marked.clear();
        invalidateLayout();
    }
    stopBlink();
    if (!handoff) {
        Application::shared().stopTextInput();
    }
    hideInputViews();
    if (!handoff) {
        postKeyboard(false);
    }
    // This runs after m_editing is cleared, so the caret view hides and no text-input rect is set.
    textGeometryChanged();
    if (const auto delegate = m_delegate.lock()) {
        delegate->textViewDidEndEditing(*this);
    }
    base::NotificationCenter::defaultCenter().post(kTextDidEndEditingNotification,
                                                   static_cast<const TextView*>(this));
}

gfx::Rect TextView::caretRectInWindow() const {
    const gfx::Point origin = textOrigin();
    const gfx::Rect caret =
        layout().caretRect(displayCaretPosition(), m_upstream && m_marked.empty(), kCaretWidth);
    return convertRectTo(caret.offsetBy(origin.x, origin.y), nullptr);
}

// --- Input views and keyboard notifications
// ------------------------------------------------------------

void TextView::setInputAccessoryView(std::shared_ptr<View> view) {
    const bool shown = m_inputViewsShown;
    // When the views are on screen they are removed, swapped and shown again, and the keyboard is
    // reposted so observers see the new height.
    if (shown) {
        hideInputViews();
    }
    m_inputAccessoryView = std::move(view);
    if (shown) {
        showInputViews();
        postKeyboard(true);
    }
}

void TextView::setInputView(std::shared_ptr<View> view) {
    const bool shown = m_inputViewsShown;
    if (shown) {
        hideInputViews();
    }
    m_inputView = std::move(view);
    if (shown) {
        showInputViews();
        postKeyboard(true);
    }
}

void TextView::showInputViews() {
    const auto host = window();
    if (!host) {
        return;
    }
    const double width = host->bounds().width();
    double y = host->bounds().maxY();
    // The input view sits at the bottom, the accessory view right above it.
    for (const auto& view : {m_inputView, m_inputAccessoryView}) {
        if (!view) {
            continue;
        }
        const double height = view->frame().height();
        y -= height;
        view->setFrame({host->bounds().minX(), y, width, height});
        // Flexible width and top margin keep the views full width and pinned to the bottom when
        // the window resizes.
        view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
        host->addSubview(view);
    }
    m_inputViewsShown = true;
}

void TextView::hideInputViews() {
    if (!m_inputViewsShown) {
        return;
    }
    m_inputViewsShown = false;
    for (const auto& view : {m_inputAccessoryView, m_inputView}) {
        if (view && view->superview()) {
            view->removeFromSuperview();
        }
    }
}

// The keyboard frame is a strip as tall as the two views combined. For example, an area height of
// 800 with views totalling 300 gives y 500 when shown and y 800, just below the area, when hidden.
gfx::Rect TextView::keyboardFrame(bool shown) const {
    const auto host = window();
    const gfx::Rect area = host ? host->frame() : Screen::main().bounds();
    double height = 0;
    for (const auto& view : {m_inputView, m_inputAccessoryView}) {
        if (view) {
            height += view->frame().height();
        }
    }
    return {area.minX(), shown ? area.maxY() - height : area.maxY(), area.width(), height};
}

void TextView::postKeyboard(bool show) {
    KeyboardState& state = keyboardState();
    // If the view that showed the keyboard is gone, the keyboard counts as hidden.
    if (state.owner.expired()) {
        state.shown = false;
    }
    // Hiding a keyboard that is not shown posts nothing.
    if (!show && !state.shown) {
        return;
    }
    // The begin frame is the last frame sent while shown, otherwise the hidden frame.
    const gfx::Rect begin = state.shown ? state.frame : keyboardFrame(false);
    const gfx::Rect end = keyboardFrame(show);
    state.shown = show;
    state.frame = end;
    // An owner is recorded only when showing; hiding clears it.
    state.owner = show ? std::weak_ptr<View>(std::const_pointer_cast<View>(sharedView()))
                       : std::weak_ptr<View>();
    base::UserInfo info;
    info[kKeyboardFrameBeginUserInfoKey] = begin;
    info[kKeyboardFrameEndUserInfoKey] = end;
    info[kKeyboardAnimationDurationUserInfoKey] = kKeyboardAnimationDuration;
    info[kKeyboardAnimationCurveUserInfoKey] = 0;
    auto& center = base::NotificationCenter::defaultCenter();
    // The four notifications are posted at once in this order: will show or hide, will change
    // frame, did show or hide, did change frame.
    center.post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr,
                info);
    center.post(kKeyboardWillChangeFrameNotification, nullptr, info);
    center.post(show ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr, info);
    center.post(kKeyboardDidChangeFrameNotification, nullptr, info);
}

} // namespace kit
