// Labels: shrink-to-fit with its floor, wrapping and cutting by line break mode, where a
// shrunk line sits, measuring that agrees with drawing, and redrawing on change.

#include "KitTestSupport.h"

#include "platform/kit/Label.h"
#include "platform/kit/Window.h"
#include "platform/typeset/FontRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kit::BaselineAdjustment;
using kit::Label;
using kit::LineBreakMode;
using kittest::KitTest;

// The ellipsis the label puts where it cuts text. The tests search for it as a byte sequence in
// the shown string, so every position found with it is a byte offset, not a character count.
const std::string kEllipsis = "\u2026";

// Builds a label with an empty frame and the registry's fallback font at the size asked. The
// default of 20 is the size that every scale factor below is measured against, as in the check
// that divides kSmallestShrunkFontSize by 20.
std::shared_ptr<Label> makeLabel(const std::string& text, double fontSize = 20) {
    auto label = Label::make({}, text);
    label->setFont(typeset::FontRegistry::shared().fallbackFont(fontSize));
    return label;
}

// Lays the text out against a {0, 0} size and takes the width it needs. The tests treat this as
// the one-line width at full size and size their boxes as shares of it: for example, a 0.7 share
// gives a box 70% as wide.
double naturalWidth(const Label& label) {
    return label.textFrameForSize({0, 0}, false).size.width;
}

// rfind started at position 0 can only match at index 0, so the result is 0 exactly when s begins
// with prefix. An empty prefix always matches.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}
// The size check comes first so that the unsigned subtraction cannot wrap below zero when the
// suffix is longer than s.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The floor is 0.5 and the box is 70% of the natural width, so the text shrinks to a scale of
// about 0.7 and fits without any cut. Only the width drives the shrink here; the height of 40
// stays fixed throughout.
TEST(LabelShrinkTest, ShrinksToTheWidthAndStopsAtTheFloor) {
    auto label = makeLabel("Shrink this caption to fit");
    const double natural = naturalWidth(*label);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);

    label->setFrame({0, 0, natural * 0.7, 40});
    Label::TextFrame frame = label->textFrame();
    EXPECT_NEAR(frame.scale, 0.7, 0.01);
    EXPECT_LE(frame.size.width, natural * 0.7 + 1e-6);
    EXPECT_FALSE(frame.truncated);

    // Too narrow even at the floor: the floor holds and the tail is cut.
    label->setFrame({0, 0, natural * 0.3, 40});
    frame = label->textFrame();
    // The check is exact, not near: the clamped scale is the floor value itself, not a ratio that
    // was measured.
    EXPECT_EQ(frame.scale, 0.5);
    EXPECT_TRUE(frame.truncated);
    EXPECT_TRUE(endsWith(frame.text.string(), kEllipsis));
    // Even when cut, the shown width stays inside the box; the 1e-6 absorbs rounding.
    EXPECT_LE(frame.size.width, natural * 0.3 + 1e-6);

    // A wide box never grows the text; without a factor it shrinks as far as the smallest
    // size; without adjusting it is cut.
    label->setFrame({0, 0, natural * 2, 40});
    // At twice the natural width the scale stays at exactly 1.
    EXPECT_EQ(label->textFrame().scale, 1);
    // A factor of 0 removes the floor, so the same 30% box now gets the plain ratio of about 0.3.
    label->setMinimumScaleFactor(0);
    label->setFrame({0, 0, natural * 0.3, 40});
    EXPECT_NEAR(label->textFrame().scale, 0.3, 0.01);
    // A 2-point box would need a tiny scale. The label stops at its smallest shrunk font size
    // instead, so with the 20-point font the scale is kSmallestShrunkFontSize / 20.
    label->setFrame({0, 0, 2, 40});
    EXPECT_EQ(label->textFrame().scale, Label::kSmallestShrunkFontSize / 20);
    // Once adjusting is off, the 70% box keeps the full size (scale 1) and the text is cut
    // instead.
    label->setAdjustsFontSizeToFitWidth(false);
    label->setFrame({0, 0, natural * 0.7, 40});
    EXPECT_EQ(label->textFrame().scale, 1);
    EXPECT_TRUE(label->textFrame().truncated);

    // Several lines shrink until they fit the box with the line limit, never below the floor.
    auto multi = makeLabel("one two three four five six seven eight nine ten");
    // At a third of the natural width the words need about three lines at full size. With the
    // limit of 2, the label must shrink, but it stays at or above the 0.4 floor and within the
    // 60-point height.
    multi->setNumberOfLines(2);
    multi->setAdjustsFontSizeToFitWidth(true);
    multi->setMinimumScaleFactor(0.4);
    multi->setFrame({0, 0, naturalWidth(*multi) / 3, 60});
    frame = multi->textFrame();
    EXPECT_LT(frame.scale, 1);
    EXPECT_GE(frame.scale, 0.4);
    EXPECT_LE(frame.lineCount, 2u);
    EXPECT_LE(frame.size.height, 60 + 1e-6);
}

// Each case sets a line limit, a break mode, a box width as a share of the natural width and an
// optional height. It then states the expected line count, whether the text counts as cut, and
// where the ellipsis must sit.
TEST(LabelLinesTest, WrapsAndCutsByLineBreakMode) {
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta";
    struct Case {
        const char* name;
        int lines;
        LineBreakMode mode;
        double widthShare; // of the natural one-line width
        double height;     // 0: unlimited
        std::size_t expectedLines;
        bool truncated;
        // NoEllipsis requires that no ellipsis appears anywhere. The other three values require it
        // at the end, at the start, or strictly inside the string.
        enum { NoEllipsis, AtEnd, AtStart, InMiddle } ellipsis;
    };
    // Some cases report a cut without an ellipsis. "clip" shows no ellipsis and is not reported as
    // truncated. "two lines cut plainly" is reported as truncated but shows no ellipsis. "height
    // allows one line" has no line limit, but its 35-point box leaves room for only one line,
    // which is then cut at the tail.
    const Case cases[] = {
        {"fits", 1, LineBreakMode::TruncateTail, 1.2, 0, 1, false, Case::NoEllipsis},
        {"tail", 1, LineBreakMode::TruncateTail, 0.5, 0, 1, true, Case::AtEnd},
        {"head", 1, LineBreakMode::TruncateHead, 0.5, 0, 1, true, Case::AtStart},
        {"middle", 1, LineBreakMode::TruncateMiddle, 0.5, 0, 1, true, Case::InMiddle},
        {"clip", 1, LineBreakMode::Clip, 0.5, 0, 1, false, Case::NoEllipsis},
        {"unlimited wrap", 0, LineBreakMode::WordWrap, 0.3, 0, 4, false, Case::NoEllipsis},
        {"two lines cut with ellipsis", 2, LineBreakMode::TruncateTail, 0.3, 0, 2, true,
         Case::AtEnd},
        {"two lines cut plainly", 2, LineBreakMode::WordWrap, 0.3, 0, 2, true, Case::NoEllipsis},
        {"height allows one line", 0, LineBreakMode::TruncateTail, 0.3, 35, 1, true, Case::AtEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = makeLabel(text);
        const double width = naturalWidth(*label) * c.widthShare;
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        // A table height of 0 gives a 1000-point box, which is tall enough for the lines of every
        // case.
        label->setFrame({0, 0, width, c.height > 0 ? c.height : 1000});
        const Label::TextFrame frame = label->textFrame();
        EXPECT_EQ(frame.lineCount, c.expectedLines);
        EXPECT_EQ(frame.truncated, c.truncated);
        const std::string shown = frame.text.string();
        // at is the byte offset of the first ellipsis, or npos if there is none.
        const auto at = shown.find(kEllipsis);
        switch (c.ellipsis) {
        case Case::NoEllipsis:
            EXPECT_EQ(at, std::string::npos) << shown;
            break;
        case Case::AtEnd:
            EXPECT_TRUE(endsWith(shown, kEllipsis)) << shown;
            break;
        case Case::AtStart:
            EXPECT_TRUE(startsWith(shown, kEllipsis)) << shown;
            break;
        case Case::InMiddle:
            // For the middle case the ellipsis must be found, must not start at byte 0, and must
            // end before the last byte, so that some text remains on both sides of it.
            EXPECT_TRUE(at != std::string::npos && at > 0 && at + kEllipsis.size() < shown.size())
                << shown;
            break;
        }
        // Clip is left out of this check. For every other mode, each laid-out line must fit the
        // box width, with 1e-6 allowed for rounding.
        if (c.mode != LineBreakMode::Clip) {
            for (const auto& line : frame.layout->lines()) {
                EXPECT_LE(line.width, width + 1e-6);
            }
        }
    }
}

// The label is left at its default line count. It shows the two paragraphs joined by a space on
// one line, and sizeThatFits with an empty size returns that line's width rounded up with ceil.
TEST(LabelLinesTest, OneLineLabelJoinsParagraphs) {
    auto label = makeLabel("one\ntwo");
    label->setFrame({0, 0, 500, 40});
    Label::TextFrame frame = label->textFrame();
    EXPECT_EQ(frame.text.string(), "one two");
    EXPECT_EQ(frame.lineCount, 1u);
    EXPECT_FALSE(frame.truncated);
    EXPECT_EQ(label->sizeThatFits({}).width, std::ceil(frame.size.width));
    // At 60% of the joined width the single line is cut at the tail.
    label->setFrame({0, 0, frame.size.width * 0.6, 40});
    frame = label->textFrame();
    EXPECT_TRUE(endsWith(frame.text.string(), kEllipsis));
    EXPECT_TRUE(frame.truncated);
}

// The box is 0.6 of the natural width. Under the default word wrap, the 18-letter word cannot join
// "abcdefgh " on the first line, so no 'i' appears there. Under CharWrap, the first line fills up
// with the start of the long word.
TEST(LabelLinesTest, CharWrapBreaksInsideWords) {
    auto label = makeLabel("abcdefgh ijklmnopqrstuvwxyz");
    const double width = naturalWidth(*label) * 0.6;
    // A line count of 0 lets the label use as many lines as it needs, as in the table's "unlimited
    // wrap" case.
    label->setNumberOfLines(0);
    label->setFrame({0, 0, width, 1000});
    // The lambda reads the text frame again on each call, so it sees the break mode set between
    // calls. It returns the first line's range cut out of the shown text.
    const auto firstLine = [&] {
        const Label::TextFrame frame = label->textFrame();
        return frame.text.substring(frame.layout->lines().front().range).string();
    };
    EXPECT_EQ(firstLine().find('i'), std::string::npos); // word wrap: "abcdefgh " alone
    label->setLineBreakMode(LineBreakMode::CharWrap);
    EXPECT_NE(firstLine().find('i'), std::string::npos); // the long word starts on line one
    const Label::TextFrame wrapped = label->textFrame();
    for (const auto& line : wrapped.layout->lines()) {
        EXPECT_LE(line.width, width + 1e-6);
    }
}

TEST(LabelMeasureTest, SizeThatFitsAgreesWithDrawing) {
    auto label = makeLabel("A caption that wraps over a few lines of text");
    const double natural = naturalWidth(*label);

    // One line: the natural size, rounded up; drawn in that size nothing is cut or shrunk.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    // The 10 by 10 size passed in is smaller than the text, yet for a single line the width comes
    // back as the natural width rounded up.
    const gfx::Size one = label->sizeThatFits({10, 10});
    EXPECT_EQ(one.width, std::ceil(natural));
    // sizeToFit gives the bounds exactly that size. Drawn there, the text has no need to shrink or
    // to be cut, even though shrinking is allowed.
    label->sizeToFit();
    EXPECT_EQ(label->bounds().size, one);
    EXPECT_EQ(label->textFrame().scale, 1);
    EXPECT_FALSE(label->textFrame().truncated);

    // Many lines: wrapped at the width given, limited to the line count.
    label->setNumberOfLines(0);
    // At 1/2.5 of the natural width, 2.5 lines' worth of text needs at least three lines, which
    // the check below expects.
    const double width = natural / 2.5;
    const gfx::Size wrapped = label->sizeThatFits({width, 0});
    EXPECT_LE(wrapped.width, std::ceil(width));
    // Framing the label at exactly the measured size must draw it at full size and without a cut.
    // This is the agreement between measuring and drawing that the test is named for.
    label->setFrame({0, 0, wrapped.width, wrapped.height});
    const Label::TextFrame frame = label->textFrame();
    EXPECT_FALSE(frame.truncated);
    EXPECT_EQ(frame.scale, 1);
    EXPECT_GE(frame.lineCount, 3u);
    // Limiting the label to 2 lines lowers the measured height below that of the three or more
    // unlimited lines.
    label->setNumberOfLines(2);
    EXPECT_LT(label->sizeThatFits({width, 0}).height, wrapped.height);

    label->setNumberOfLines(0);
    // With a preferred maximum width set, the intrinsic size equals what sizeThatFits gave at that
    // width. Empty text gives 0 by 0.
    label->setPreferredMaxLayoutWidth(width);
    EXPECT_EQ(label->intrinsicContentSize(), wrapped);
    label->setText("");
    EXPECT_EQ(label->intrinsicContentSize(), gfx::Size(0, 0));
}

// A 30-point caption is first drawn unshrunk in a wide box to record where its line sits. The box
// is then halved, which with a 0.3 floor shrinks the text to a scale of about 0.5, and each
// baseline adjustment is checked against that record.
TEST(LabelShrinkTest, BaselineAdjustmentPlacesTheShrunkLine) {
    auto label = makeLabel("Centred caption text", 30);
    const double height = 60;
    label->setFrame({0, 0, naturalWidth(*label) * 2, height});
    const Label::TextFrame unshrunk = label->textFrame();
    // The baseline is the top of the text rect plus the first line's ascent.
    const auto baseline = [](const Label::TextFrame& f) {
        return f.rect.minY() + f.layout->lines().front().ascent;
    };
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.3);
    // The natural width is measured again at the full font size, so half of it forces a scale near
    // 0.5, which the assert just below requires to be under 0.6.
    label->setFrame({0, 0, naturalWidth(*label) * 0.5, height});

    label->setBaselineAdjustment(BaselineAdjustment::AlignCenters);
    Label::TextFrame frame = label->textFrame();
    ASSERT_LT(frame.scale, 0.6);
    // AlignCenters puts the middle of the shrunk text rect at half the 60-point height, that is,
    // at 30.
    EXPECT_NEAR(frame.rect.midY(), height / 2, 1e-9);
    label->setBaselineAdjustment(BaselineAdjustment::AlignBaselines);
    EXPECT_NEAR(baseline(label->textFrame()), baseline(unshrunk), 1e-9);
    label->setBaselineAdjustment(BaselineAdjustment::None);
    // With None, the shrunk text keeps the unshrunk top edge.
    EXPECT_NEAR(label->textFrame().rect.minY(), unshrunk.rect.minY(), 1e-9);
}

// The fixture comes from KitTest, which supplies runUntilIdle for the pending display passes.
class LabelRenderTest : public KitTest {};

// The attributed text "big small" gets a 40-point font on the range {0, 3}. Index 0 lies in "big"
// and index 5 lies in "small".
TEST_F(LabelRenderTest, AttributesFillInAndChangesRedraw) {
    auto window = kit::Window::make({0, 0, 200, 100});
    window->makeKeyAndVisible();
    auto label = makeLabel("");
    label->setFrame({0, 0, 200, 50});
    window->addSubview(label);

    typeset::AttributedString text("big small");
    const typeset::Font big = typeset::FontRegistry::shared().fallbackFont(40);
    text.setFont(big, {0, 3});
    label->setTextColor(gfx::Color(1, 0, 0));
    label->setAttributedText(text);
    typeset::AttributedString filled = label->attributedText();
    // Characters that had their own font keep it.
    EXPECT_EQ(filled.attributesAt(0).font, big);
    // Character 5 had no font, so it takes the label's 20-point font from makeLabel and the red
    // text colour set just before.
    EXPECT_EQ(filled.attributesAt(5).font->size(), 20); // the label's font fills in
    EXPECT_EQ(filled.attributesAt(5).foregroundColor, gfx::Color(1, 0, 0));
    // After this, index 0, which had its own 40-point font, reports 12 as well.
    label->setFont(typeset::FontRegistry::shared().fallbackFont(12)); // applies to all of it
    filled = label->attributedText();
    EXPECT_EQ(filled.attributesAt(0).font->size(), 12);

    // Draining pending work runs the display, so the layer no longer needs one. Changing the text
    // marks it again.
    runUntilIdle();
    EXPECT_FALSE(label->layer()->needsDisplay());
    label->setText("changed");
    EXPECT_TRUE(label->layer()->needsDisplay());
    runUntilIdle();

    // Drawn red text, centred vertically.
    label->setFont(typeset::FontRegistry::shared().fallbackFont(40));
    // The text colour is still the red set above. In a 200 by 50 bounds drawn at scale 1, pixel
    // (100, 25) is the centre and must be red within a tolerance of 8. Pixel (2, 25) lies beside
    // the centred blocks and must have an alpha of 0.
    label->setText("\u2588\u2588\u2588"); // full blocks: solid ink
    label->setTextAlignment(typeset::TextAlignment::Center);
    const gfx::Image shot = label->renderImage(label->bounds(), 1);
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 100, 25), kittest::kRed, 8));
    EXPECT_EQ(kittest::pixel(shot, 2, 25)[3], 0);
}

} // namespace
