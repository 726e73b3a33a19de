/*
 * Checks how TextLayout breaks an AttributedString into LayoutLines within an optional wrap width,
 * measures them, and draws them into a cairo context or an image. It also checks FontFit's search
 * for the largest font size whose layout fits a given height. The tests build strings with text(),
 * compare layout sizes against single Line widths and multiples of lineHeight(), and read rendered
 * ink back through the Surface probe. Alignment is checked twice: arithmetically through
 * LayoutLine::alignedX and visually through inked pixel columns. The last test lays out the same
 * string on six threads and expects identical sizes.
 */
#include "platform/typeset/TextLayout.h"

#include "platform/gfx/ImageContext.h"
#include "platform/typeset/FontFit.h"
#include "tests/platform/typeset/TypesetTestSupport.h"

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using typeset::AttributedString;
using typeset::Font;
using typeset::FontFit;
using typeset::Line;
using typeset::ParagraphStyle;
using typeset::TextAlignment;
using typeset::TextAttributes;
using typeset::TextLayout;
using typeset::TextShadow;
using namespace typeset_test;

namespace {

// Long enough to wrap at several fractions of its single-line width. Its words are separated by
// single spaces, which the wrap test relies on when checking line ends.
constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog again and again";

AttributedString text(std::string_view utf8, double size = 20, const char* face = kSans) {
    TextAttributes attributes;
    attributes.font = Font::named(face, size);
    return AttributedString(utf8, attributes);
}

// The line height of the sans face at a given size. Layout heights in these tests are whole
// multiples of it, plus any line spacing.
double lineHeight(double size = 20) {
    return Font::named(kSans, size).lineHeight();
}

TEST(TextLayout, HeightGrowsByOneLineHeightPerLine) {
    TSN_REQUIRE_FACE(kSans);
    struct Case {
        const char* text;
        std::size_t lines;
        const char* widest;
    };
    // A trailing newline opens an empty last line, so "one\n" has 2 lines. "\r\n" counts as one
    // break, so "one\r\nthree" has 2. "\n\n" gives three empty lines, whose widest is the empty
    // string.
    for (const Case& c :
         {Case{"one", 1, "one"}, Case{"one\ntwo", 2, "one"}, Case{"one\ntwo\nthree", 3, "three"},
          Case{"one\r\nthree", 2, "three"}, Case{"one\n", 2, "one"}, Case{"\n\n", 3, ""}}) {
        const TextLayout layout(text(c.text));
        EXPECT_EQ(layout.lines().size(), c.lines) << c.text;
        EXPECT_NEAR(layout.size().height, c.lines * lineHeight(), 1e-9) << c.text;
        EXPECT_NEAR(layout.size().width, Line(text(c.widest)).width(), 1e-9) << c.text;
    }
    // For an empty string, boundingRect is the zero rect even when the box has room to spare.
    const gfx::Rect empty = TextLayout::boundingRect(AttributedString(), {100, 100});
    EXPECT_EQ(empty, gfx::Rect(0, 0, 0, 0));
}

TEST(TextLayout, WrappingNarrowsTheTextAndAddsLines) {
    TSN_REQUIRE_FACE(kSans);
    const AttributedString sentence = text(kSentence);
    // An unlimited width gives one line whose width equals that of the plain Line.
    const gfx::Rect single = TextLayout::boundingRect(sentence, {TextLayout::kUnlimited, 0});
    EXPECT_NEAR(single.size.height, lineHeight(), 1e-9);
    EXPECT_NEAR(single.size.width, Line(sentence).width(), 1e-9);
    double previousHeight = single.size.height;
    // At 70%, 45% and 20% of the single-line width, each layout must fit its wrap width, never get
    // shorter than the previous one, and stay a whole number of lines tall.
    for (double fraction : {0.7, 0.45, 0.2}) {
        const double wrap = single.size.width * fraction;
        const TextLayout layout(sentence, wrap);
        EXPECT_LE(layout.size().width, wrap) << fraction;
        EXPECT_GE(layout.size().height, previousHeight) << fraction;
        EXPECT_NEAR(layout.size().height, layout.lines().size() * lineHeight(), 1e-9);
        previousHeight = layout.size().height;
        // Every word lands on exactly one line, in order, and wrapped lines end at spaces.
        std::size_t expectedStart = 0;
        for (const auto& line : layout.lines()) {
            EXPECT_EQ(line.range.location, expectedStart);
            expectedStart = line.range.end();
            if (!line.endsParagraph) {
                // A line that does not end the paragraph was broken at a space. That space stays
                // at the end of this line's range rather than starting the next one.
                EXPECT_EQ(sentence.characters()[line.range.end() - 1], U' ');
            }
        }
        EXPECT_EQ(expectedStart, sentence.length());
    }
}

TEST(TextLayout, LayingOutAgainAtTheMeasuredWidthKeepsTheLines) {
    TSN_REQUIRE_FACE(kDisplay);
    AttributedString sentence = text(kSentence, 23.7, kDisplay);
    // The fractional size and the kern over characters 4–23 make the widths non-integral.
    // Re-wrapping at exactly the measured width must keep every line, so a line exactly as wide as
    // the wrap width counts as fitting.
    sentence.setKern(0.8, {4, 20});
    const TextLayout first(sentence, 180);
    const TextLayout again(sentence, first.size().width);
    ASSERT_EQ(again.lines().size(), first.lines().size());
    for (std::size_t i = 0; i < first.lines().size(); ++i) {
        EXPECT_EQ(again.lines()[i].range, first.lines()[i].range);
    }
    EXPECT_EQ(again.size(), first.size());
}

TEST(TextLayout, LongWordsBreakBetweenCharacters) {
    TSN_REQUIRE_FACE(kSans);
    const AttributedString word = text("Supercalifragilistic");
    // With no spaces, a 40-wide wrap forces breaks inside the word. Each line keeps at least one
    // character and fits within 40.
    const TextLayout layout(word, 40);
    EXPECT_GT(layout.lines().size(), 3u);
    for (const auto& line : layout.lines()) {
        EXPECT_GE(line.range.length, 1u);
        EXPECT_LE(line.width, 40);
    }
    // A width narrower than one letter still places one letter per line.
    EXPECT_EQ(TextLayout(text("WW"), 1).lines().size(), 2u);
}

TEST(TextLayout, LineSpacingGoesBetweenLinesAndKernIntoWidths) {
    TSN_REQUIRE_FACE(kSans);
    AttributedString s = text("one\ntwo\nthree");
    s.setParagraphStyle(ParagraphStyle{TextAlignment::Left, 6}, s.fullRange());
    // Spacing 6 goes only between lines: three lines have two gaps, so the height is 3 ×
    // lineHeight + 12.
    EXPECT_NEAR(TextLayout(s).size().height, 3 * lineHeight() + 2 * 6, 1e-9);

    AttributedString kerned = text("three");
    kerned.setKern(2, kerned.fullRange());
    // Kern 2 on the five characters of "three" adds 10, so kern after the last character is
    // counted in the layout width.
    EXPECT_NEAR(TextLayout(kerned).size().width, Line(text("three")).width() + 5 * 2, 1e-9);
}

TEST(TextLayout, MixedSizesTakeTheTallestFontOfEachLine) {
    TSN_REQUIRE_FACE(kSans);
    AttributedString s = text("small\nBIG small");
    // setFont covers characters 6–8, the word "BIG".
    s.setFont(Font::named(kSans, 40), {6, 3});
    const TextLayout layout(s);
    ASSERT_EQ(layout.lines().size(), 2u);
    EXPECT_NEAR(layout.lines()[1].height(), lineHeight(40), 1e-9);
    EXPECT_NEAR(layout.size().height, lineHeight(20) + lineHeight(40), 1e-9);
    // The second baseline sits one 20 pt line down plus the 40 pt ascender, because the tallest
    // font on that line sets its height.
    EXPECT_NEAR(layout.lines()[1].baseline(), lineHeight(20) + Font::named(kSans, 40).ascender(),
                1e-9);
}

// A 32-bit ARGB surface and an alpha probe.
class Surface {
public:
    // This surface is rectangular and never flipped, so y runs down. The alpha reads have no range
    // check, so callers must keep x and y inside width × height.
    Surface(int width, int height) : m_width(width), m_height(height) {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        m_cr = cairo_create(m_surface);
    }
    ~Surface() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    cairo_t* cr() const { return m_cr; }

    /// The horizontal extent of inked pixels: {min x, max x}, or {-1, -1} when blank.
    std::pair<int, int> inkColumns() const { return inkExtent(true); }
    // Returns {min y, max y} of the inked pixels, or {-1, -1} when the surface is blank.
    std::pair<int, int> inkRows() const { return inkExtent(false); }
    // Sums alpha over the half-open box [x0, x1) × [y0, y1). A result of 0 means nothing was drawn
    // there.
    int alphaSum(int x0, int y0, int x1, int y1) const {
        int sum = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                sum += alpha(x, y);
            }
        }
        return sum;
    }

private:
    // Flushes before every read so that earlier drawing is visible. Alpha is the top byte of each
    // native-endian ARGB32 word.
    int alpha(int x, int y) const {
        cairo_surface_flush(m_surface);
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(m_surface) +
                                                   y * cairo_image_surface_get_stride(m_surface));
        return static_cast<int>(row[x] >> 24);
    }
    // Scans every pixel. lo starts at -1 and takes the first inked coordinate, so a blank surface
    // gives {-1, -1}.
    std::pair<int, int> inkExtent(bool columns) const {
        int lo = -1;
        int hi = -1;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (alpha(x, y) > 0) {
                    const int v = columns ? x : y;
                    lo = lo < 0 ? v : std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        }
        return {lo, hi};
    }

    int m_width;
    int m_height;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

TEST(TextLayout, LineStartFollowsAlignmentDirectionAndParagraphEnd) {
    struct Case {
        const char* name;
        TextAlignment alignment;
        bool rightToLeft;
        bool endsParagraph;
        double boxWidth;
        double expected;
    };
    const double unlimited = TextLayout::kUnlimited;
    // Worked numbers for a 40-wide line: in a 100 box, right gives 60 and center gives 30. Natural
    // alignment, and the last line of a justified paragraph, follow the text direction. Justified
    // lines inside a paragraph start at 0. An unlimited box puts right-aligned text at 0. A 30 box
    // with right alignment gives 30 − 40 = -10, so the overflow goes off the left.
    const Case cases[] = {
        {"left", TextAlignment::Left, false, true, 100, 0},
        {"right", TextAlignment::Right, false, true, 100, 60},
        {"center", TextAlignment::Center, false, true, 100, 30},
        {"natural, left to right", TextAlignment::Natural, false, true, 100, 0},
        {"natural, right to left", TextAlignment::Natural, true, true, 100, 60},
        {"justified inside a paragraph", TextAlignment::Justified, true, false, 100, 0},
        {"justified, last line, right to left", TextAlignment::Justified, true, true, 100, 60},
        {"right in an unlimited box", TextAlignment::Right, false, true, unlimited, 0},
        {"right, line wider than the box", TextAlignment::Right, false, true, 30, -10},
    };
    for (const auto& c : cases) {
        typeset::LayoutLine line;
        line.width = 40;
        line.alignment = c.alignment;
        line.rightToLeft = c.rightToLeft;
        line.endsParagraph = c.endsParagraph;
        EXPECT_DOUBLE_EQ(line.alignedX(c.boxWidth), c.expected) << c.name;
    }
}

TEST(TextLayout, DrawsEachLineAtItsAlignment) {
    TSN_REQUIRE_FACE(kSans);
    struct Case {
        TextAlignment alignment;
        double expectedLeft; // of the text box, in a 300-wide rectangle at x = 50
    };
    const AttributedString probe = text("Hi");
    const double width = Line(probe).width();
    // In a 300-wide rect at x = 50, right alignment ends the text at 350 and center puts its
    // middle at 200. The 4-pixel slack absorbs the side bearings of the ink.
    for (const Case& c :
         {Case{TextAlignment::Left, 50}, Case{TextAlignment::Natural, 50},
          Case{TextAlignment::Right, 350 - width}, Case{TextAlignment::Center, 200 - width / 2}}) {
        AttributedString s = probe;
        s.setParagraphStyle(ParagraphStyle{c.alignment, 0}, s.fullRange());
        Surface surface(400, 60);
        TextLayout::drawInRect(surface.cr(), s, gfx::Rect(50, 10, 300, 40));
        const auto [left, right] = surface.inkColumns();
        EXPECT_NEAR(left, c.expectedLeft, 4) << static_cast<int>(c.alignment);
        EXPECT_NEAR(right, c.expectedLeft + width, 4) << static_cast<int>(c.alignment);
        const auto [top, bottom] = surface.inkRows();
        // drawInRect puts the first baseline one ascender below the rect top at y = 10. "Hi" has
        // no descender, so its lowest ink sits on the baseline and its highest near the cap
        // height.
        const double baseline = 10 + Font::named(kSans, 20).ascender();
        EXPECT_NEAR(bottom, baseline, 1.5);
        EXPECT_NEAR(top, baseline - Font::named(kSans, 20).metrics().capHeight, 1.5);
    }
}

TEST(TextLayout, JustifiedLinesFillTheWidthExceptTheLast) {
    TSN_REQUIRE_FACE(kSans);
    AttributedString s = text("aa bb cccccccccc d");
    s.setParagraphStyle(ParagraphStyle{TextAlignment::Justified, 0}, s.fullRange());
    const TextLayout layout(s, 150);
    ASSERT_GE(layout.lines().size(), 2u);
    // At a wrap of 150, the ten-c word forces a break. A first line narrower than 135 can reach
    // columns 140–149 only if justification stretches it.
    ASSERT_LT(layout.lines()[0].width, 135); // so that filling the line shows
    Surface surface(200, 200);
    layout.draw(surface.cr(), gfx::Rect(0, 0, 150, 200));
    const double firstBottom = layout.lines()[0].baseline();
    // The first line reaches the right edge; the last one does not.
    EXPECT_GT(surface.alphaSum(140, 0, 150, static_cast<int>(firstBottom) + 1), 0);
    const auto& last = layout.lines().back();
    EXPECT_LT(last.width, 130);
    // The last line is drawn at its natural width, so its band stays blank from two pixels past
    // that width onward.
    EXPECT_EQ(surface.alphaSum(static_cast<int>(last.width) + 2, static_cast<int>(last.top), 200,
                               static_cast<int>(last.top + last.height())),
              0);
}

TEST(TextLayout, ShadowPaintsOutsideTheGlyphBox) {
    TSN_REQUIRE_FACE(kSans);
    AttributedString plain = text("Hi", 40);
    Surface without(120, 100);
    TextLayout::drawInRect(without.cr(), plain, gfx::Rect(10, 10, 100, 60));
    const auto [plainTop, plainBottom] = without.inkRows();
    ASSERT_GT(plainBottom, 0);

    AttributedString shadowed = plain;
    // The shadow has offset (0, 12), blur 3 and 0.8 alpha.
    shadowed.setShadow(TextShadow{gfx::Size(0, 12), 3, gfx::Color(0, 0, 0, 0.8)},
                       shadowed.fullRange());
    Surface with(120, 100);
    TextLayout::drawInRect(with.cr(), shadowed, gfx::Rect(10, 10, 100, 60));
    // Below the glyphs' ink, where only the shadow can be.
    EXPECT_EQ(without.alphaSum(0, plainBottom + 2, 120, 100), 0);
    EXPECT_GT(with.alphaSum(0, plainBottom + 2, 120, 100), 1000);
    // The blur spreads beyond the offset copy's own edge.
    const auto [shadowTop, shadowBottom] = with.inkRows();
    // Past the 12-row offset, only the blur can add ink. The top row stays the glyphs' own, so the
    // shadow adds nothing above them.
    EXPECT_GT(shadowBottom, plainBottom + 12);
    EXPECT_EQ(shadowTop, plainTop);
}

TEST(TextLayout, RendersIntoAnImageAtAScale) {
    TSN_REQUIRE_FACE(kSans);
    const TextLayout layout(text("Hi\nthere", 20));
    // At scale 2 the bitmap is ceil(size × 2) pixels each way, and layout coordinates are doubled
    // to address pixels.
    const gfx::Image image = layout.image(2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelWidth(), static_cast<int>(std::ceil(layout.size().width * 2)));
    EXPECT_EQ(image.pixelHeight(), static_cast<int>(std::ceil(layout.size().height * 2)));
    // The stem of the H, just above the first baseline, is black and opaque.
    const double x = Line(text("H", 20)).runs()[0].glyphs()[0].inkBounds.minX() + 1;
    const auto pixel = image.pixelRGBA8(static_cast<int>(x * 2),
                                        static_cast<int>((layout.lines()[0].baseline() - 3) * 2));
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(pixel[0], 0);
    // An empty layout yields a null image.
    EXPECT_TRUE(TextLayout(AttributedString()).image(2).isNull());
}

TEST(TextLayout, CanvasAlphaAppliesToText) {
    TSN_REQUIRE_FACE(kSans);
    gfx::ImageContext context(gfx::Size(60, 40), gfx::Opacity::Translucent, 1);
    // The canvas alpha of 0.5 scales opaque text coverage, so the strongest pixel should be about
    // 255 × 0.5 ≈ 128.
    context.canvas().setAlpha(0.5);
    Line(text("H", 30)).draw(context.canvas(), {5, 30}, typeset::YAxis::Down);
    int strongest = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            strongest = std::max<int>(strongest, context.bitmap().pixelRGBA8(x, y)[3]);
        }
    }
    EXPECT_NEAR(strongest, 128, 2);
}

TEST(FontFit, CountsDownToTheFirstSizeThatFits) {
    TSN_REQUIRE_FACE(kSans);
    const AttributedString s = text(kSentence);
    // Fits at the start size: the start size, never more.
    EXPECT_EQ(FontFit::largestFittingSize(s, 2000, 100, 20), 20);
    // A box two lines of 24 pt high for a text that needs three at 24 pt.
    const double fitted = FontFit::largestFittingSize(s, 300, 2 * lineHeight(24), 60);
    AttributedString check = s;
    check.setFontSize(fitted);
    // The fitted size lays out strictly shorter than the box, one point larger does not, and the
    // result is whole.
    EXPECT_LT(TextLayout(check, 300).size().height, 2 * lineHeight(24));
    check.setFontSize(fitted + 1);
    EXPECT_GE(TextLayout(check, 300).size().height, 2 * lineHeight(24));
    EXPECT_EQ(fitted, std::floor(fitted));
}

TEST(FontFit, StopsAtTheLowerBoundAndHandlesOddInput) {
    TSN_REQUIRE_FACE(kSans);
    const AttributedString s = text(kSentence);
    struct Case {
        double maxHeight;
        double start;
        double minimum;
        double expected;
    };
    for (const Case& c :
         {Case{0.5, 40, 6, 6}, Case{0, 40, 1, 1}, Case{-5, 40, 1, 1}, Case{100, 3, 6, 6},
          Case{100, std::nan(""), 2, 2}, Case{0.5, 40, std::nan(""), 1}}) {
        EXPECT_EQ(FontFit::largestFittingSize(s, 100, c.maxHeight, c.start, c.minimum), c.expected)
            << c.maxHeight << " " << c.start << " " << c.minimum;
    }
    // An empty string fits at any size, so the start size of 33 comes back.
    EXPECT_EQ(FontFit::largestFittingSize(AttributedString(), 100, 10, 33), 33);
}

TEST(TextLayout, LayoutOnWorkerThreadsMatchesTheMainThread) {
    TSN_REQUIRE_FACE(kSans);
    TSN_REQUIRE_FACE(kDisplay);
    AttributedString s = text(kSentence, 18, kDisplay);
    s.setFont(Font::named(kSans, 22), {10, 10});
    const gfx::Size expected = TextLayout(s, 170).size();
    std::vector<gfx::Size> sizes(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Each of the six threads writes only its own slot of sizes, so the vector needs no
        // locking. The joins come before any read.
        threads.emplace_back([&s, &sizes, i] {
            for (int k = 0; k < 5; ++k) {
                sizes[i] = TextLayout(s, 170).size();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Every thread's result must equal the single-threaded size, which exercises font lookups from
    // several threads at once.
    for (const gfx::Size& size : sizes) {
        EXPECT_EQ(size, expected);
    }
}

} // namespace
