/*
 * Checks that typeset::Line shapes an AttributedString into glyph runs correctly: widths and pen
 * positions, scaling with size, kern, fallback faces for missing characters, ink bounds, run
 * splits at attribute changes, right-to-left order, invisible control characters, and drawing
 * through cairo. Each test first calls TSN_REQUIRE_FACE, which skips the test when a pinned face
 * is not installed. It then builds lines with the local text() helper and compares what the Line
 * reports through its runs, glyphs and bounds. The Canvas class owns a small cairo ARGB surface so
 * the drawing tests can read back the alpha of single pixels.
 */
#include "platform/typeset/Line.h"

#include "tests/platform/typeset/TypesetTestSupport.h"

#include <cmath>
#include <numbers>
#include <set>

using typeset::AttributedString;
using typeset::Font;
using typeset::FontSource;
using typeset::GlyphInfo;
using typeset::GlyphRun;
using typeset::Line;
using typeset::TextAttributes;
using typeset::YAxis;
using namespace typeset_test;

namespace {

// Builds a string with one set of attributes in the named face and size. Kern is written only when
// non-zero, so a default call leaves the attribute unset rather than storing an explicit zero.
AttributedString text(std::string_view utf8, const char* face, double size, double kern = 0) {
    TextAttributes attributes;
    attributes.font = Font::named(face, size);
    if (kern != 0) {
        attributes.kern = kern;
    }
    return AttributedString(utf8, attributes);
}

// Adds up every glyph advance across all runs. The tests compare this total with Line::width() to
// show that the width has no other terms. A line with no runs gives 0.
double sumOfAdvances(const Line& line) {
    double sum = 0;
    for (const GlyphRun& run : line.runs()) {
        for (const GlyphInfo& glyph : run.glyphs()) {
            sum += glyph.advance;
        }
    }
    return sum;
}

TEST(Line, WidthIsTheSumOfAdvancesAndGlyphsFollowEachOther) {
    TSN_REQUIRE_FACE(kSans);
    const Line line(text("Typeface, AVA", kSans, 24));
    // One face covers every character, so there is a single run. Thirteen glyphs for thirteen
    // characters means no ligature merged or split any of them.
    ASSERT_EQ(line.runs().size(), 1u);
    EXPECT_EQ(line.glyphCount(), 13u);
    EXPECT_DOUBLE_EQ(line.width(), sumOfAdvances(line));
    // The pen starts at 0 and grows by each advance, so glyph i must sit at the sum of the
    // advances before it, always on the baseline y = 0.
    double pen = 0;
    for (const GlyphInfo& glyph : line.runs()[0].glyphs()) {
        EXPECT_NEAR(glyph.position.x, pen, 1e-9);
        EXPECT_EQ(glyph.position.y, 0);
        pen += glyph.advance;
    }
    const auto bounds = line.typographicBounds();
    const auto metrics = Font::named(kSans, 24).metrics();
    EXPECT_DOUBLE_EQ(bounds.ascent, metrics.ascender);
    // The font's descender is negative below the baseline, while bounds.descent reports its
    // positive magnitude, hence the negation.
    EXPECT_DOUBLE_EQ(bounds.descent, -metrics.descender);
    EXPECT_DOUBLE_EQ(bounds.leading, metrics.leading);
}

// For two faces, tripling the size from 10 to 30 must triple the width, the fourth glyph's
// advance, its x position and its ink height, all to within 1e-9. This shows that no
// size-dependent rounding enters the layout.
TEST(Line, WidthScalesLinearlyWithSize) {
    TSN_REQUIRE_FACE(kSans);
    TSN_REQUIRE_FACE(kDisplay);
    for (const char* face : {kSans, kDisplay}) {
        const Line small(text("Wavy Toffee 1234", face, 10));
        const Line large(text("Wavy Toffee 1234", face, 30));
        EXPECT_NEAR(large.width() / small.width(), 3.0, 1e-9) << face;
        ASSERT_EQ(small.glyphCount(), large.glyphCount());
        const GlyphInfo& a = small.runs()[0].glyphs()[3];
        const GlyphInfo& b = large.runs()[0].glyphs()[3];
        EXPECT_NEAR(b.advance, 3 * a.advance, 1e-9);
        EXPECT_NEAR(b.position.x, 3 * a.position.x, 1e-9);
        EXPECT_NEAR(b.inkBounds.size.height, 3 * a.inkBounds.size.height, 1e-9);
    }
}

TEST(Line, KernAddsExactlyItsAmountAfterEveryCharacter) {
    TSN_REQUIRE_FACE(kSans);
    TSN_REQUIRE_FACE(kDisplay);
    struct Case {
        const char* face;
        const char* text;
        std::size_t characters;
        double kern;
    };
    // Worked case: "office waffle" at 1.25 has 13 characters, so doubling the kern adds 13 × 1.25
    // = 16.25. A negative kern works the same way: for "AV" at -3, the doubled line is 6 narrower.
    for (const Case& c : {Case{kSans, "Typeface", 8, 2.5},
                          Case{kDisplay, "office waffle", 13, 1.25}, Case{kSans, "AV", 2, -3.0}}) {
        // Kern switches ligatures off ("ffi" in Lobster Two), so compare two kerned lines.
        const Line once(text(c.text, c.face, 20, c.kern));
        const Line twice(text(c.text, c.face, 20, 2 * c.kern));
        EXPECT_NEAR(twice.width() - once.width(), c.kern * c.characters, 1e-9) << c.text;
        // One glyph per character confirms that no ligature survives once kern is set.
        EXPECT_EQ(once.glyphCount(), c.characters) << c.text;
        EXPECT_DOUBLE_EQ(once.width(), sumOfAdvances(once));
    }
    // Without ligatures in play, kern adds n * k to the plain line.
    const Line plain(text("Typeface", kSans, 20));
    const Line kerned(text("Typeface", kSans, 20, 2.5));
    // Eight characters × 2.5 gives 20 more than the unkerned line.
    EXPECT_NEAR(kerned.width() - plain.width(), 8 * 2.5, 1e-9);
    // The extra space comes after each glyph: the second glyph moves by exactly one kern.
    EXPECT_NEAR(kerned.runs()[0].glyphs()[1].position.x - plain.runs()[0].glyphs()[1].position.x,
                2.5, 1e-9);
}

TEST(Line, CharacterAboveTheBasicPlaneIsOneCharacterFromAFallbackFace) {
    TSN_REQUIRE_FACE(kSans);
    TSN_REQUIRE_FACE(kSymbols);
    // U+1F600 GRINNING FACE: Roboto lacks it, DejaVu Sans has it.
    const AttributedString string = text("a\U0001F600b", kSans, 20, 1.0);
    // The character above U+FFFF counts as one character, so the length is 3.
    ASSERT_EQ(string.length(), 3u);
    const Line line(string);
    // Switching face for the middle character splits the line into three runs: sans, then the
    // fallback face over range {1, 1}, then sans again.
    ASSERT_EQ(line.runs().size(), 3u);
    const GlyphRun& face = line.runs()[1];
    EXPECT_EQ(face.stringRange(), (typeset::TextRange{1, 1}));
    EXPECT_EQ(face.font().postScriptName(), kSymbols);
    EXPECT_EQ(face.font().source(), FontSource::Fallback);
    // The fallback face keeps the size that was asked for.
    EXPECT_EQ(face.font().size(), 20);
    ASSERT_EQ(face.glyphCount(), 1u);
    EXPECT_NE(face.glyphs()[0].glyph, 0u);
    EXPECT_EQ(face.glyphs()[0].characterIndex, 1u);
    // Character indices stay in string terms, so the glyph after the fallback character maps to
    // index 2.
    EXPECT_EQ(line.runs()[2].glyphs()[0].characterIndex, 2u);
    const Line plain(text("a\U0001F600b", kSans, 20));
    // Kern 1.0 is added after each of the three characters, including the fallback one: 3 × 1.0 =
    // 3.
    EXPECT_NEAR(line.width() - plain.width(), 3.0, 1e-9);
}

// A character with no face at all must still cost exactly one glyph. That glyph is glyph 0, stays
// visible, and has a real advance, so the gap shows on screen.
TEST(Line, CharacterNoFontHasIsOneVisibleMissingGlyph) {
    TSN_REQUIRE_FACE(kSans);
    // U+1D11E MUSICAL SYMBOL G CLEF is in no installed face: one .notdef box, one character.
    const Line line(text("a\U0001D11Eb", kSans, 20, 1.0));
    ASSERT_EQ(line.glyphCount(), 3u);
    // The glyphs are flattened across runs so the checks hold however the line splits into runs
    // around the missing glyph.
    std::vector<GlyphInfo> glyphs;
    for (const GlyphRun& run : line.runs()) {
        glyphs.insert(glyphs.end(), run.glyphs().begin(), run.glyphs().end());
    }
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[1].glyph, 0u);
    EXPECT_EQ(glyphs[1].characterIndex, 1u);
    EXPECT_EQ(glyphs[2].characterIndex, 2u);
    EXPECT_TRUE(glyphs[1].visible);
    EXPECT_GT(glyphs[1].advance, 1.0);
}

// At 100 pt, the ink of H runs from the baseline to the cap height within 0.5 and lies inside its
// own advance. The ink of g drops below -10 but stays above the descender, and tops out near the
// x-height. Ink bounds are relative to each glyph's origin with y up, so the line's image bounds
// add the glyph's x position.
TEST(Line, InkBoundsSitOnTheBaselineWithinTheFontBox) {
    TSN_REQUIRE_FACE(kSans);
    const Font font = Font::named(kSans, 100);
    const Line line(text("Hg", kSans, 100));
    const auto& glyphs = line.runs()[0].glyphs();
    const gfx::Rect h = glyphs[0].inkBounds;
    EXPECT_NEAR(h.minY(), 0, 0.5);
    EXPECT_NEAR(h.maxY(), font.metrics().capHeight, 0.5);
    EXPECT_GE(h.minX(), 0);
    EXPECT_LE(h.maxX(), glyphs[0].advance);
    const gfx::Rect g = glyphs[1].inkBounds;
    EXPECT_LT(g.minY(), -10);
    EXPECT_GT(g.minY(), font.metrics().descender);
    EXPECT_NEAR(g.maxY(), font.metrics().xHeight, 2.0);
    const gfx::Rect all = line.imageBounds();
    EXPECT_NEAR(all.minY(), g.minY(), 1e-9);
    EXPECT_NEAR(all.maxX(), glyphs[1].position.x + g.maxX(), 1e-9);
}

TEST(Line, RunsSplitAtAttributeChangesAndKeepTheirAttributes) {
    TSN_REQUIRE_FACE(kSans);
    AttributedString string = text("abcdef", kSans, 20);
    // Colour and the custom attribute cover characters 2 and 3, which splits "abcdef" into runs
    // [0,2), [2,4) and [4,6).
    string.setForegroundColor(gfx::Color(1, 0, 0), {2, 2});
    string.setCustom("vxr_bend_value_attribute", 0.5, {2, 2});
    const Line line(string);
    ASSERT_EQ(line.runs().size(), 3u);
    EXPECT_EQ(line.runs()[1].stringRange().location, 2u);
    EXPECT_EQ(line.runs()[1].attributes().foregroundColor, gfx::Color(1, 0, 0));
    EXPECT_EQ(line.runs()[1].attributes().customDouble("vxr_bend_value_attribute"), 0.5);
    // The width stays within 1e-6 of the unsplit line, showing that neither attribute changes the
    // advances.
    EXPECT_NEAR(line.width(), Line(text("abcdef", kSans, 20)).width(), 1e-6);
}

TEST(Line, RightToLeftTextComesInVisualOrder) {
    TSN_REQUIRE_FACE(kSymbols);
    // "abc " then three Hebrew letters (alef, bet, gimel) in logical order.
    const Line line(text("abc \u05D0\u05D1\u05D2", kSymbols, 20));
    // Runs come in visual order: the left-to-right "abc " first, then the Hebrew run. Characters
    // 0–3 are Latin and 4–6 are Hebrew.
    ASSERT_EQ(line.runs().size(), 2u);
    EXPECT_FALSE(line.runs()[0].isRightToLeft());
    const GlyphRun& hebrew = line.runs()[1];
    EXPECT_TRUE(hebrew.isRightToLeft());
    ASSERT_EQ(hebrew.glyphCount(), 3u);
    // The leftmost glyph is the last letter.
    EXPECT_EQ(hebrew.glyphs()[0].characterIndex, 6u);
    EXPECT_EQ(hebrew.glyphs()[2].characterIndex, 4u);
    EXPECT_LT(hebrew.glyphs()[0].position.x, hebrew.glyphs()[2].position.x);
}

TEST(Line, ControlCharactersDrawNothingAndEmptyTextHasNoRuns) {
    TSN_REQUIRE_FACE(kSans);
    // The newline at index 1 stays in the run as an invisible glyph with zero advance, so "a\nb"
    // is as wide as "ab".
    const Line line(text("a\nb", kSans, 20));
    std::size_t invisible = 0;
    for (const GlyphInfo& glyph : line.runs()[0].glyphs()) {
        if (!glyph.visible) {
            ++invisible;
            EXPECT_EQ(glyph.advance, 0);
            EXPECT_EQ(glyph.characterIndex, 1u);
        }
    }
    EXPECT_EQ(invisible, 1u);
    EXPECT_NEAR(line.width(), Line(text("ab", kSans, 20)).width(), 1e-6);

    // An empty string yields no runs, zero width and null image bounds.
    const Line empty{AttributedString()};
    EXPECT_TRUE(empty.runs().empty());
    EXPECT_EQ(empty.width(), 0);
    EXPECT_TRUE(empty.imageBounds().isNull());
}

TEST(Line, UnknownFontStillDrawsVisibleGlyphs) {
    TSN_REQUIRE_FACE(kSans);
    // An unregistered face name must still produce measurable, inked glyphs rather than empty
    // output.
    const Line line(text("Hi", "NoSuchFace-Bold", 20));
    EXPECT_GT(line.width(), 5);
    EXPECT_FALSE(line.imageBounds().isEmpty());
}

// Pixels of a small ARGB surface for probing drawn ink.
class Canvas {
public:
    // Creates a square ARGB32 surface and its cairo context. The destructor frees the context
    // before the surface, and copying is deleted so each handle has a single owner.
    explicit Canvas(int size) : m_size(size) {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        m_cr = cairo_create(m_surface);
    }
    ~Canvas() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return m_cr; }
    /// Flips user space to y up, as a Core Text caller does.
    void flip() {
        // Translating before scaling gives device y = size − user y, so user y = 0 lands on the
        // bottom edge.
        cairo_translate(m_cr, 0, m_size);
        cairo_scale(m_cr, 1, -1);
    }
    // Returns the alpha of the device pixel that contains (x, y). Flushing makes any drawing done
    // so far visible in the pixel data. Points off the surface read as 0, like blank pixels.
    int alpha(double x, double y) {
        cairo_surface_flush(m_surface);
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        const int stride = cairo_image_surface_get_stride(m_surface);
        const int px = static_cast<int>(std::floor(x));
        const int py = static_cast<int>(std::floor(y));
        if (px < 0 || py < 0 || px >= m_size || py >= m_size) {
            return 0;
        }
        // Cairo stores native-endian 32-bit ARGB; alpha is the top byte.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + py * stride);
        return static_cast<int>(row[px] >> 24);
    }

private:
    // The side length, used both by flip() and by the bounds check in alpha().
    int m_size;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

TEST(Line, DrawingAGlyphWithARotatedTextMatrixPutsInkWhereExpected) {
    TSN_REQUIRE_FACE(kSans);
    // An 80 pt "I" has a tall ink box (asserted over 40), so a rotated stem is easy to hit with
    // single-pixel probes.
    const Line line(text("I", kSans, 80));
    const GlyphRun& run = line.runs()[0];
    const gfx::Rect ink = run.glyphs()[0].inkBounds;
    const gfx::Point inkCenter = ink.center(); // glyph space, y up
    ASSERT_GT(ink.height(), 40);

    // A quarter turn counter-clockwise (y up) about (100, 100): glyph up becomes user left.
    Canvas canvas(200);
    canvas.flip();
    const auto matrix =
        gfx::AffineTransform::makeTranslation(100, 100).rotated(std::numbers::pi / 2);
    run.drawGlyph(canvas.cr(), 0, matrix);
    // Glyph (x, y) -> user (100 - y, 100 + x) -> device (100 - y, 100 - x).
    EXPECT_GT(canvas.alpha(100 - inkCenter.y, 100 - inkCenter.x), 200);
    // This probe is 3 units inside the top end of the stem. After rotation it lands left of
    // centre, which shows the far end of the glyph turned too.
    EXPECT_GT(canvas.alpha(100 - ink.maxY() + 3, 100 - inkCenter.x), 200);
    // Where the unrotated glyph would be: nothing.
    EXPECT_EQ(canvas.alpha(100 + inkCenter.x, 100 - inkCenter.y), 0);
    EXPECT_EQ(canvas.alpha(100 - inkCenter.y, 100 + inkCenter.x), 0);
}

TEST(Line, DrawingWithAYDownAxisMatchesAFlippedContext) {
    TSN_REQUIRE_FACE(kSans);
    const Line line(text("Hg", kSans, 40));
    // Both canvases put the baseline at device y = 70: the flipped one through a y-up origin of
    // 120 − 70 = 50, the other through YAxis::Down at 70. Every second pixel must match exactly.
    Canvas flipped(120);
    flipped.flip();
    line.draw(flipped.cr(), {10, 120 - 70}); // baseline at device y = 70
    Canvas down(120);
    line.draw(down.cr(), {10, 70}, YAxis::Down);
    int inked = 0;
    for (int y = 0; y < 120; y += 2) {
        for (int x = 0; x < 120; x += 2) {
            EXPECT_EQ(flipped.alpha(x, y), down.alpha(x, y)) << x << "," << y;
            inked += down.alpha(x, y) > 0;
        }
    }
    // At least 20 inked samples prove that the match is not just two blank canvases.
    EXPECT_GT(inked, 20);
    // The H stands on the baseline: ink above it, none far below it left of the g.
    EXPECT_GT(down.alpha(10 + line.runs()[0].glyphs()[0].inkBounds.minX() + 1, 60), 200);
    EXPECT_EQ(down.alpha(14, 80), 0);
}

} // namespace
