/*
 * Checks the geometry a TextView reports for its text: fitting sizes, caret and range rectangles,
 * line rectangles, mapping points back to positions, alignment, scrolling the caret into view,
 * which layer redraws on caret moves, subclass drawing order, right-to-left caret order, and
 * golden images at scale two. Most expected numbers come from the fixture's 240-point-wide view, a
 * line padding of 5 on each side, container insets of 8 above and below, and one line height of
 * the 17-point face from lineHeight(). Many results are compared against caretRectForPosition
 * rather than against fixed coordinates.
 */
#include "TextViewTestSupport.h"

#include <cmath>

namespace {

using kit::Key;
using kit::TextRange;
using kit::TextView;
using kittest::TextViewTest;

// Uses the same face and size the fixture gives the text view, so one line of the view's text
// advances by exactly this amount.
double lineHeight() {
    return typeset::Font::named(kittest::kTextFace, 17).metrics().lineHeight;
}

TEST_F(TextViewTest, SizeThatFitsGrowsByOneLineHeightPerLine) {
    const double line = lineHeight();
    // A height of 1e9 leaves the height unbounded, so only the 240-point width can constrain the
    // result.
    const gfx::Size fitting(240, 1e9);
    m_textView->setText("");
    const gfx::Size empty = m_textView->sizeThatFits(fitting);
    EXPECT_NEAR(empty.height, line + 16, 0.01); // one line and the (8, 8) container insets
    EXPECT_NEAR(empty.width, 10, 0.01);         // the line padding only
    double previous = empty.height;
    // Each string has one more line than the one before it. In the last string the trailing
    // newline opens an empty fourth line, and that line still adds a full line height.
    for (const char* text : {"a\nb", "a\nb\nc", "a\nb\nc\n"}) {
        m_textView->setText(text);
        const gfx::Size size = m_textView->sizeThatFits(fitting);
        EXPECT_NEAR(size.height - previous, line, 0.01) << text;
        previous = size.height;
    }
    // A long word-wrapped text is limited by the width and grows in height instead.
    m_textView->setText("one two three four five six seven eight nine ten");
    // At 120 points the ten words have to wrap, so the result stays within the width and the
    // height grows instead. The test expects at least three lines plus the 16 points of insets.
    const gfx::Size wrapped = m_textView->sizeThatFits({120, 1e9});
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GE(wrapped.height, 3 * line + 16);
    // contentSize is expected to equal the fitting height at the view's own 240-point width.
    EXPECT_EQ(m_textView->contentSize().height, m_textView->sizeThatFits({240, 1e9}).height);
}

TEST_F(TextViewTest, CaretAndRangeRectanglesFollowTheLines) {
    m_textView->setText("first line\nsecond");
    const double line = lineHeight();
    const gfx::Rect start = m_textView->caretRectForPosition(0);
    EXPECT_DOUBLE_EQ(start.minX(), 5); // line padding
    EXPECT_DOUBLE_EQ(start.minY(), 8); // container inset
    // The caret height is only bounded from below, at 90% of the 17-point size, rather than
    // compared with the line height.
    EXPECT_GT(start.height(), 17 * 0.9);

    // "first line" has 10 characters, so position 10 is the end of the first line and position 11
    // comes after the newline at the start of "second".
    const gfx::Rect endOfFirst = m_textView->caretRectForPosition(10);
    const gfx::Rect startOfSecond = m_textView->caretRectForPosition(11);
    EXPECT_GT(endOfFirst.minX(), 50);
    EXPECT_DOUBLE_EQ(endOfFirst.minY(), 8);
    EXPECT_DOUBLE_EQ(startOfSecond.minX(), 5);
    EXPECT_NEAR(startOfSecond.minY(), 8 + line, 1e-9);

    // The first rectangle of a range over both lines is the part on the first line.
    const gfx::Rect across = m_textView->firstRectForRange({6, 8});
    EXPECT_DOUBLE_EQ(across.minX(), m_textView->caretRectForPosition(6).minX());
    EXPECT_NEAR(across.maxX(), endOfFirst.minX(), 1e-9);
    EXPECT_NEAR(across.height(), line, 1e-9);
    const gfx::Rect second = m_textView->firstRectForRange({11, 3});
    EXPECT_NEAR(second.minY(), 8 + line, 1e-9);
    // The text has 17 characters, so a range starting at 40 lies past the end and yields a null
    // rect.
    EXPECT_TRUE(m_textView->firstRectForRange({40, 1}).isNull());

    const auto lines = m_textView->lineRects();
    ASSERT_EQ(lines.size(), 2u);
    // Line ranges leave out the newline: the first line is {0, 10}, and the second starts at 11
    // with "second"'s 6 characters.
    EXPECT_EQ(lines[0].range, (TextRange{0, 10}));
    EXPECT_EQ(lines[1].range, (TextRange{11, 6}));
    EXPECT_NEAR(lines[0].rect.maxX(), endOfFirst.minX(), 1e-9);
    EXPECT_NEAR(lines[1].rect.minY(), 8 + line, 1e-9);
}

TEST_F(TextViewTest, ClosestPositionFindsEveryCaretBack) {
    m_textView->setTextAlignment(typeset::TextAlignment::Center);
    // The length of 38 used below counts code points: 27 for the first line, 1 for the newline,
    // then "and ", the thumb, its skin tone and " too" (4 + 1 + 1 + 4).
    m_textView->setText("wrap me around a narrow box\nand 👍🏽 too");
    // The 90-point width forces wrapping. Centring the lines shifts every caret, so the mapping is
    // tested away from the left edge.
    m_textView->setFrame({20, 40, 90, 200}); // several wrapped lines
    m_window->layoutIfNeeded();
    ASSERT_GT(m_textView->lineRects().size(), 3u);
    const std::size_t length = 38;
    // Each caret's centre must map back to its own position or to a position whose caret has the
    // same centre. The loop runs up to and including the length, so the end-of-text caret is
    // tested too.
    for (std::size_t p = 0; p <= length; ++p) {
        if (p == 33) {
            continue; // between the thumb and its skin tone: no caret position
        }
        const gfx::Point center = m_textView->caretRectForPosition(p).center();
        const std::size_t found = m_textView->closestPositionToPoint(center);
        // A wrapped line's end and the next line's start are one position shown twice.
        EXPECT_TRUE(found == p || m_textView->caretRectForPosition(found).center() == center)
            << "position " << p << " found " << found;
    }
    // Far outside the text: the nearest end.
    EXPECT_EQ(m_textView->closestPositionToPoint({-100, -100}), 0u);
    // A point below and to the right of all the text maps to the end position, 38.
    EXPECT_EQ(m_textView->closestPositionToPoint({500, 900}), length);
}

TEST_F(TextViewTest, AlignmentMovesTheLines) {
    m_textView->setText("ab");
    const double left = m_textView->lineRects()[0].rect.minX();
    m_textView->setTextAlignment(typeset::TextAlignment::Right);
    const gfx::Rect right = m_textView->lineRects()[0].rect;
    // Natural alignment for left-to-right text puts the line at the padding of 5. Right alignment
    // puts its right edge at 240 - 5, and centring puts its midpoint at 240 / 2 = 120 because the
    // padding is the same on both sides.
    EXPECT_DOUBLE_EQ(left, 5);
    EXPECT_NEAR(right.maxX(), 240 - 5, 1e-9);
    m_textView->setTextAlignment(typeset::TextAlignment::Center);
    EXPECT_NEAR(m_textView->lineRects()[0].rect.midX(), 120, 1e-9);
}

TEST_F(TextViewTest, TypingScrollsTheCaretIntoViewAndBack) {
    // A 60-point-high frame holds only a few lines. The seven lines typed below overflow it, so
    // the view has to scroll.
    m_textView->setFrame({20, 40, 240, 60});
    m_window->layoutIfNeeded();
    startEditing("", {0, 0});
    for (int i = 0; i < 6; ++i) {
        type("line");
        key(Key::Return);
    }
    type("last");
    const gfx::Rect caret = m_textView->caretRectForPosition(m_textView->text().size());
    EXPECT_GT(m_textView->contentOffset().y, 0);
    // bounds() is compared with the caret rect in the view's own coordinates. These move with
    // contentOffset, so containment means the caret is scrolled into view.
    EXPECT_TRUE(m_textView->bounds().contains(caret));
    // Scrolled to the end of the content (its bottom inset shows).
    EXPECT_NEAR(m_textView->contentOffset().y + 60, m_textView->contentSize().height, 1e-9);

    // Home with this modifier set is expected to scroll back to the top, which gives an offset of
    // 0 without insets.
    key(Key::Home, {false, true, false, false});
    EXPECT_EQ(m_textView->contentOffset().y, 0);

    // Content insets widen the scrollable area.
    m_textView->setContentInset({10, 0, 30, 0});
    key(Key::End, {false, true, false, false});
    EXPECT_NEAR(m_textView->contentOffset().y + 60, m_textView->contentSize().height + 30, 1e-9);
    key(Key::Home, {false, true, false, false});
    EXPECT_EQ(m_textView->contentOffset().y, -10);

    // Without scrolling, the offset stays where the caller put it.
    m_textView->setScrollEnabled(false);
    m_textView->setContentOffset({0, 5});
    key(Key::End, {false, true, false, false});
    EXPECT_EQ(m_textView->contentOffset(), gfx::Point(0, 5));
}

TEST_F(TextViewTest, CaretMovesAndBlinksDoNotRedrawTheText) {
    startEditing("hello world", {0, 0});
    runUntilIdle();
    // The text is drawn by the view's first subview; the caret is a view of its own.
    const auto& textLayer = m_textView->subviews().front()->layer();
    const gfx::Image drawn = textLayer->backing();
    ASSERT_FALSE(drawn.isNull());
    key(Key::Right);
    key(Key::End);
    // 1.25 seconds spans more than one caret blink phase, so any redraw the blinking caused would
    // show up in the backing.
    runFor(1.25);
    // sharesPixelsWith tells whether the backing is still the same image as before, which means
    // the text layer was not redrawn.
    EXPECT_TRUE(textLayer->backing().sharesPixelsWith(drawn));
    key(Key::Left, {true, false, false, false}); // a selection is drawn with the text
    EXPECT_FALSE(textLayer->backing().sharesPixelsWith(drawn));
}

/// Paints a box behind each line, as a caption with a coloured band does.
class BoxedTextView : public TextView {
public:
    using TextView::TextView;
    // The base text is drawn first and the boxes afterwards in this override. The test below
    // expects the text to end up on top anyway.
    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        TextView::drawRect(canvas, rect);
        canvas.setFillColor(gfx::Color(1, 0, 0));
        for (const auto& line : lineRects()) {
            // Widening each line rect by 4 on both sides lets the box show just outside the
            // glyphs, where the test samples pure red.
            canvas.fillRect(line.rect.insetBy(-4, 0));
        }
    }
};

TEST_F(TextViewTest, SubclassDrawingLiesBehindTheText) {
    // The frame is placed at the window origin and the image is rendered at scale 1, so the view's
    // points map directly to image pixels.
    auto boxed = std::make_shared<BoxedTextView>(gfx::Rect(0, 0, 200, 100));
    boxed->setFont(typeset::Font::named(kittest::kTextFace, 17));
    boxed->setText("Boxed");
    m_window->addSubview(boxed);
    const gfx::Image image = m_window->renderImage(1);
    const gfx::Rect line = boxed->lineRects().at(0).rect;
    const int y = static_cast<int>(line.midY());
    EXPECT_TRUE(
        kittest::near(kittest::pixel(image, static_cast<int>(line.minX()) - 2, y), kittest::kRed));
    int dark = 0;
    for (int x = static_cast<int>(line.minX()); x < static_cast<int>(line.maxX()); ++x) {
        // A red channel below 80 cannot come from the red fill, so each such pixel on the line's
        // middle row is text drawn over the box.
        dark += kittest::pixel(image, x, y)[0] < 80;
    }
    EXPECT_GT(dark, 0) << "the text is drawn over the boxes";
}

TEST_F(TextViewTest, RightToLeftTextPutsTheCaretsFromTheRight) {
    m_textView->setText("\u05E9\u05DC\u05D5\u05DD"); // a Hebrew word, natural alignment
    const gfx::Rect line = m_textView->lineRects().at(0).rect;
    // With natural alignment the right-to-left line sits against the right padding, at 240 - 5.
    EXPECT_NEAR(line.maxX(), 240 - 5, 1e-6);
    const double first = m_textView->caretRectForPosition(0).minX();
    const double last = m_textView->caretRectForPosition(4).minX();
    // Position 0 is on the right and position 4 (the end) is at the line's left edge. Carets
    // therefore advance leftwards.
    EXPECT_GT(first, last);
    EXPECT_NEAR(last, line.minX(), 1e-6);
    for (std::size_t p = 0; p <= 4; ++p) {
        const gfx::Rect caret = m_textView->caretRectForPosition(p);
        // A single unwrapped line has no position shown twice, so every caret centre must map back
        // to exactly its own position.
        EXPECT_EQ(m_textView->closestPositionToPoint(caret.center()), p);
    }
}

TEST_F(TextViewTest, TwoLinesWithASelectionAndACaretAtScaleTwo) {
    m_window->setBackgroundColor(gfx::Color::white());
    m_textView->setFrame({10, 10, 180, 80});
    m_textView->setBackgroundColor(gfx::Color(0.93, 0.95, 1.0));
    m_textView->setTintColor(gfx::Color(0.0, 0.4, 1.0));
    m_textView->setText("Hello there\nsecond line");
    ASSERT_TRUE(m_textView->becomeFirstResponder());
    // The range {6, 12} starts after "Hello " and spans the newline into the second line, so the
    // selection covers parts of both lines.
    m_textView->setSelectedRange({6, 12}); // "there\nsecond"
    const gfx::Image full = m_window->renderImage(2);
    ASSERT_FALSE(full.isNull());
    // At scale 2 the 400 by 200 crop is the window's top-left 200 by 100 points, which covers the
    // whole 10 to 190 by 10 to 90 frame.
    const gfx::Image picture = full.cropped(gfx::Rect(0, 0, 400, 200));
    kittest::expectMatchesGolden(picture, "text_view_selection", {24, 0.03});

    // The caret is drawn (right after the selection collapses, in the tint colour).
    m_textView->setSelectedRange({5, 0});
    // Converting to window coordinates (nullptr) and doubling gives the pixel at the caret's
    // centre in the scale-2 image.
    const gfx::Rect caret = m_textView->convertRectTo(m_textView->caretRectForPosition(5), nullptr);
    const gfx::Image withCaret = m_window->renderImage(2);
    EXPECT_TRUE(kittest::near(kittest::pixel(withCaret, static_cast<int>(caret.midX() * 2),
                                             static_cast<int>(caret.midY() * 2)),
                              {0, 102, 255, 255}, 3));
    kittest::expectMatchesGolden(withCaret.cropped(gfx::Rect(0, 0, 400, 200)), "text_view_caret",
                                 {24, 0.03});
}

} // namespace
