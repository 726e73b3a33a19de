/*
 * Tests for bent text. They cover the circular-arc geometry of VXRArc (points, tangents, sagitta
 * and horizontal extent), the splitting of text into lines by VXRAttributedStringDivider, and how
 * VXRAttributedString normalises its bend, sets the radius and letter spacing of each line, sizes
 * itself and places glyphs along an arc. They also check that empty text, scaling and shadow
 * margins behave. Tests that shape real glyphs start with TSN_REQUIRE_FACE for the sans face. The
 * helpers bent() and inkBox() build a style that differs only in its bend and find the rendered
 * ink of an image.
 */
#include "text/VXRAttributedString.h"
#include "text/VXRAttributedStringDivider.h"

#include "tests/text/TextTestSupport.h"

#include "platform/gfx/ImageContext.h"
#include "platform/typeset/Utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using texttest::attributes;
using texttest::Style;
using typeset::TextAlignment;

namespace {

constexpr double kPi = std::numbers::pi;

// Builds a default Style with only the bend changed, so cases that use it differ in nothing else.
Style bent(double bend) {
    Style style;
    style.bend = bend;
    return style;
}

// Each case fixes an arc by its angle and length and checks one offset along it. For the arch,
// angle pi and length 100·pi give radius 100. Its apex sits at the arc's origin and its ends lie
// 100 below, so the sagitta is 100 and the box is the 200 diameter. The bowl's negative angle
// gives radius -100, and its ends rise 100 − 100·s above the apex.
TEST(VXRArc, PointsTangentsAndExtentsFollowTheCircle) {
    struct Case {
        const char* name;
        double angle;
        double length;
        double offset;
        gfx::Point point;
        double tangent;
        double sagitta;
        double extent;
    };
    // s is sin(pi/4) = cos(pi/4), about 0.7071. It gives the bowl's ends at x = ±70.71 and a chord
    // of 141.42.
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        // A half-circle arch of radius 100, apex at the origin.
        {"arch left end", kPi, 100 * kPi, 0, {-100, -100}, kPi / 2, 100, 200},
        {"arch apex", kPi, 100 * kPi, 50 * kPi, {0, 0}, 0, 100, 200},
        {"arch right end", kPi, 100 * kPi, 100 * kPi, {100, -100}, -kPi / 2, 100, 200},
        // A quarter-circle bowl of radius -100: its ends rise above the apex.
        {"bowl left end",
         -kPi / 2,
         50 * kPi,
         0,
         {-100 * s, 100 - 100 * s},
         -kPi / 4,
         100 - 100 * s,
         200 * s},
        {"bowl right end",
         -kPi / 2,
         50 * kPi,
         50 * kPi,
         {100 * s, 100 - 100 * s},
         kPi / 4,
         100 - 100 * s,
         200 * s},
        // Beyond a half circle the box is the diameter.
        {"three-quarter arch", 1.5 * kPi, 150 * kPi, 75 * kPi, {0, 0}, 0, 100 + 100 * s, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arc is built at the origin, which is where the cases put the apex.
        const VXRArc arc{c.angle, c.length, {0, 0}};
        const gfx::Point p = arc.pointAtOffset(c.offset);
        EXPECT_NEAR(p.x, c.point.x, 1e-9);
        EXPECT_NEAR(p.y, c.point.y, 1e-9);
        // The tangent is an angle in radians: 0 at the apex, ±pi/2 at the ends of a half circle.
        EXPECT_NEAR(arc.tangentAtOffset(c.offset), c.tangent, 1e-12);
        EXPECT_NEAR(arc.sagitta(), c.sagitta, 1e-9);
        EXPECT_NEAR(arc.horizontalExtent(), c.extent, 1e-9);
    }
}

// withRadius takes the angle as length / radius: 50 / 100 gives 0.5, and 50 / -100 gives -0.5.
// With 1 / 1e12 the angle is too small, and 0 / 0 gives no number at all. In each of these cases
// the angle becomes kVXRNothing, whatever the sign, and every derived measure must still be
// finite.
TEST(VXRArc, VanishingAnglesBecomeTheSmallestPositiveAngle) {
    const struct {
        double radius;
        double length;
        double angle;
    } cases[] = {
        {100, 50, 0.5},          {-100, 50, -0.5}, {1e12, 1, kVXRNothing},
        {-1e12, 1, kVXRNothing}, // a tiny negative angle becomes positive too
        {0, 0, kVXRNothing},     // 0 / 0: a text of empty lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        // A point away from the origin shows that the angle depends only on radius and length.
        const VXRArc arc = VXRArc::withRadius(c.radius, c.length, {5, 6});
        EXPECT_EQ(arc.angle, c.angle);
        EXPECT_TRUE(std::isfinite(arc.sagitta()));
        EXPECT_TRUE(std::isfinite(arc.horizontalExtent()));
        EXPECT_TRUE(arc.pointAtOffset(c.length).isFinite());
    }
}

// Each of \n, \r, U+2028 and U+2029 ends a line on its own. So \r\n yields an empty line between
// its halves, and a trailing newline yields a final empty line.
TEST(VXRAttributedStringDivider, EveryNewlineCharacterSeparates) {
    const struct {
        const char* text;
        std::vector<std::u32string> lines;
    } cases[] = {
        {"one", {U"one"}},
        {"a\nb", {U"a", U"b"}},
        {"a\n\nb", {U"a", U"", U"b"}},
        {"a\r\nb", {U"a", U"", U"b"}},
        {"a\u2028b\u2029c", {U"a", U"b", U"c"}},
        {"end\n", {U"end", U""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VXRAttributedStringDivider::linesFromString(typeset::Utf8::decode(c.text)),
                  c.lines);
    }
}

// Red covers the whole text and blue covers range {3, 2}, the second "HA". The two lines have the
// same text, so each must take its attributes from its own position in the string.
TEST(VXRAttributedStringDivider, IdenticalLinesKeepTheirOwnAttributes) {
    typeset::TextAttributes red;
    red.foregroundColor = gfx::Color(1, 0, 0, 1);
    typeset::TextAttributes blue;
    blue.foregroundColor = gfx::Color(0, 0, 1, 1);
    typeset::AttributedString text("HA\nHA", red);
    text.setAttributes(blue, {3, 2});
    const auto lines = VXRAttributedStringDivider::attributedLines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].string(), "HA");
    EXPECT_EQ(lines[1].string(), "HA");
    EXPECT_EQ(lines[0].attributesAt(0).foregroundColor, red.foregroundColor);
    EXPECT_EQ(lines[1].attributesAt(0).foregroundColor, blue.foregroundColor);
}

// The bend is read in single precision and clamped to [-2, 2]. Absent, zero, NaN and tiny values,
// of either sign, become 0.0001. A single character is also drawn with 0.0001, whatever bend is
// asked for.
TEST(VXRAttributedString, BendIsNormalised) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* text;
        std::optional<double> bend;
        double expected;
    } cases[] = {
        {"AB", std::nullopt, 0.0001},
        {"AB", 0.0, 0.0001},
        {"AB", 0.00005, 0.0001},
        {"AB", -0.00005, 0.0001},
        {"AB", 3.0, 2.0},
        {"AB", -3.0, -2.0},
        {"AB", 0.3, static_cast<double>(0.3f)}, // read in single precision
        {"AB", -1.0, -1.0},
        {"A", 1.0, 0.0001}, // one character is never bent
        {"AB", static_cast<double>(nan), 0.0001},
    };
    for (const auto& c : cases) {
        // value_or(-99) only marks an absent bend in the trace.
        SCOPED_TRACE(testing::Message() << c.text << " " << c.bend.value_or(-99));
        Style style;
        style.bend = c.bend;
        const VXRAttributedString text(c.text, attributes(style));
        EXPECT_EQ(text.bendValue(), c.expected);
    }
}

// With bend 1 the base arc is a half circle, so its radius is the longest line's length / pi. Each
// further index adds one line height of radius.
TEST(VXRAttributedString, EqualLinesOfAnArchLieOnConcentricArcs) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    const Style style = bent(1);
    const VXRAttributedString text("Top line\nMiddle\nBottom line is long", attributes(style));
    const double step = typeset::Font::named(style.face, style.size).lineHeight();
    const double length = text.maxLineLength();
    const double base = length / kPi;
    ASSERT_GT(length, 0);
    EXPECT_NEAR(text.baseArc().angle, kPi, 1e-6);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double radius = text.arcRadiusForLineAtIndex(i);
        EXPECT_NEAR(radius, base + static_cast<double>(i) * step, 1e-9);
        // Larger radii above, smaller angles.
        EXPECT_LE(VXRArc::withRadius(radius, length).angle, kPi * (1 + 1e-6));
    }
    // Each line is centred on its arc within the longest line's length.
    for (std::size_t j = 0; j < 3; ++j) {
        // Line j uses the radius at index 2 − j, so the top line takes the largest radius and
        // index 0 belongs to the bottom line.
        const auto& line = text.attributedLines()[j];
        const typeset::Line shaped(line);
        const auto placements = vxr_glyphPlacementsAlongArc(
            line, shaped, VXRArc::withRadius(text.arcRadiusForLineAtIndex(2 - j), length));
        ASSERT_FALSE(placements.empty());
        // With the default alignment the first glyph starts half the free length in: a 200 arc and
        // a 120 line start it at 40.
        EXPECT_NEAR(placements.front().offset, (length - shaped.width()) / 2, 1e-9);
        // No extra letter spacing on an arch.
        EXPECT_EQ(vxr_kernAttribute(line), 0.0f);
    }
}

// A bowl spreads its letters apart. The expected spacing is half the extra width a line would span
// at radius + capHeight. A smaller radius gives a larger ratio and so more spacing for the
// innermost line.
TEST(VXRAttributedString, BowlLinesGetExtraSpacingFromTheirOwnRadius) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    const Style style = bent(-1);
    const VXRAttributedString bowl("HA\nHA", attributes(style));
    const VXRAttributedString flat("HA", attributes(Style{}));
    const double width = typeset::Line(flat.attributedLines()[0]).width();
    const auto font = typeset::Font::named(style.face, style.size);
    const double step = font.lineHeight();
    const double capHeight = font.metrics().capHeight;

    // The top line is the innermost arc of a bowl, the bottom line one step further out.
    EXPECT_NEAR(std::abs(bowl.arcRadiusForLineAtIndex(0)) -
                    std::abs(bowl.arcRadiusForLineAtIndex(1)),
                step, 1e-6);
    // The spacing is measured on the lines as divided: base radius width / pi.
    const double top = width / kPi;
    const double bottom = top + step;

    // For example, width 100, radius 31.83 and capHeight 28 give (100 / 31.83 · 59.83 − 100) / 2 ≈
    // 44 points.
    const auto expected = [&](double radius) {
        return (std::abs(width / radius * (radius + capHeight)) - width) / 2;
    };
    const auto& lines = bowl.attributedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(vxr_kernAttribute(lines[0]), expected(top), 1e-4);
    EXPECT_NEAR(vxr_kernAttribute(lines[1]), expected(bottom), 1e-4);
    EXPECT_GT(vxr_kernAttribute(lines[0]), vxr_kernAttribute(lines[1]));

    // A line of one character gets none.
    const VXRAttributedString single("H\nHA", attributes(style));
    EXPECT_EQ(vxr_kernAttribute(single.attributedLines()[0]), 0.0f);
    EXPECT_GT(vxr_kernAttribute(single.attributedLines()[1]), 0.0f);
}

// Bowls widen the box and steep arches deepen it; a plain arch adds nothing. The lettering height
// is |descender| + |ascender|, called L here. For bend -1 the width grows by 2·L·(1 − 0.7071) ≈
// 0.586·L, and for bend -2 by 2·L. For bend 1.5 the bottom grows by ascender · 0.7071, and for
// bend 2 by the full ascender.
TEST(VXRAttributedString, WidthAndBottomAdditionsFollowTheBend) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    const auto metrics = typeset::Font::named(typeset_test::kSans, 40).metrics();
    const double letters = std::abs(metrics.descender) + std::abs(metrics.ascender);
    const struct {
        double bend;
        double widthAddition;
        double bottomAddition;
    } cases[] = {
        {1, 0, 0},
        {0, 0, 0}, // drawn with the smallest positive bend
        {-1, 2 * letters * (1 + std::sin(-kPi / 4)), 0},
        {-2, 2 * letters, 0},
        {1.5, 0, metrics.ascender * std::sin(kPi / 4)},
        {2, 0, metrics.ascender},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bend);
        const VXRAttributedString text("Bent text", attributes(bent(c.bend)));
        EXPECT_NEAR(text.widthAddition(), c.widthAddition, 1e-5);
        EXPECT_NEAR(text.bottomOffsetAddition(), c.bottomAddition, 1e-5);
    }
}

// The first glyph starts at the alignment's share of the free length. Left gives 0, Center 0.5 and
// Right 1, while Natural and Justified start like Left.
TEST(VXRAttributedString, AlignmentSetsTheStartAlongTheArc) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    const struct {
        TextAlignment alignment;
        double share; // of the free length
    } cases[] = {
        {TextAlignment::Left, 0},    {TextAlignment::Center, 0.5},  {TextAlignment::Right, 1},
        {TextAlignment::Natural, 0}, {TextAlignment::Justified, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        Style style = bent(0.5);
        style.alignment = c.alignment;
        const VXRAttributedString text("A much longer line\nshort", attributes(style));
        const auto& line = text.attributedLines()[1];
        const typeset::Line shaped(line);
        const double length = text.maxLineLength();
        // Index 0 is the radius of the last line, which is the short line being placed.
        const VXRArc arc = VXRArc::withRadius(text.arcRadiusForLineAtIndex(0), length, {7, 9});
        const auto placements = vxr_glyphPlacementsAlongArc(line, shaped, arc);
        ASSERT_EQ(placements.size(), 5u);
        // "short" has five glyphs, so five placements are expected. Each one must start where the
        // previous advance ends.
        EXPECT_NEAR(placements[0].offset, c.share * (length - shaped.width()), 1e-9);
        for (std::size_t g = 0; g < placements.size(); ++g) {
            const auto& p = placements[g];
            if (g > 0) {
                EXPECT_DOUBLE_EQ(p.offset, placements[g - 1].offset + placements[g - 1].advance);
            }
            // The origin is on the arc, the rotation the tangent at the glyph's middle.
            const gfx::Point on = arc.pointAtOffset(p.offset);
            EXPECT_DOUBLE_EQ(p.x, on.x);
            EXPECT_DOUBLE_EQ(p.y, on.y);
            EXPECT_DOUBLE_EQ(p.rotation, arc.tangentAtOffset(p.offset + p.imageWidth / 2));
        }
    }
}

// An empty text measures zero and gives a null image. Texts made only of newlines, or of a space
// between them, must still give finite sizes, a positive height and finite radii for every bend.
TEST(VXRAttributedString, EmptyTextsMeasureNothingAndEmptyLinesStayFinite) {
    EXPECT_EQ(VXRAttributedString("", attributes(bent(1))).size(), gfx::Size(0, 0));
    EXPECT_TRUE(VXRAttributedString("", attributes(bent(1))).image(1).isNull());

    for (const double bend : {1.0, -1.0, 0.0}) {
        for (const char* text : {"\n", "\n\n", "\n \n"}) {
            SCOPED_TRACE(testing::Message() << bend << " '" << text << "'");
            const VXRAttributedString lines(text, attributes(bent(bend)));
            const gfx::Size size = lines.size();
            EXPECT_TRUE(size.isFinite());
            EXPECT_GE(size.width, 0);
            EXPECT_GT(size.height, 0);
            EXPECT_TRUE(std::isfinite(lines.actualWidth()));
            for (std::size_t i = 0; i < lines.attributedLines().size(); ++i) {
                EXPECT_TRUE(std::isfinite(lines.arcRadiusForLineAtIndex(i)));
            }
            // Drawing must not poison the context: a later fill still works.
            gfx::ImageContext context(gfx::Size(20, 20), gfx::Opacity::Translucent, 1);
            lines.drawAtPoint(context.canvas(), {0, 0});
            context.canvas().setFillColor(gfx::Color(0, 1, 0, 1));
            context.canvas().fillRect(gfx::Rect(0, 0, 20, 20));
            EXPECT_EQ(context.bitmap().pixelRGBA8(10, 10),
                      (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        }
    }
}

// attributes(style, k) and the factor k together must scale the whole measured size by k. This
// holds within a relative 1e-4 even with blur, line spacing and kern, for arches, bowls and
// straight text alike.
TEST(VXRAttributedString, SizeAtFactorKIsKTimesTheSize) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    Style shadowed = bent(0.6);
    shadowed.shadowBlur = 10;
    shadowed.lineSpacing = 6;
    shadowed.kern = 2;
    Style bowl = bent(-1.5);
    bowl.kern = -1;
    const struct {
        const char* name;
        Style style;
    } cases[] = {{"straight", Style{}},
                 {"arch", bent(1)},
                 {"full arch", bent(2)},
                 {"bowl", bowl},
                 {"shadowed", shadowed}};
    for (const auto& c : cases) {
        for (const double k : {0.5, 2.0, 3.7}) {
            SCOPED_TRACE(testing::Message() << c.name << " k=" << k);
            const gfx::Size one =
                VXRAttributedString("Three\nline text\nhere", attributes(c.style)).size();
            const gfx::Size atK =
                VXRAttributedString("Three\nline text\nhere", attributes(c.style, k), k).size();
            EXPECT_NEAR(atK.width, k * one.width, 1e-4 * k * one.width);
            EXPECT_NEAR(atK.height, k * one.height, 1e-4 * k * one.height);
        }
    }
}

// A value of -1 means no pixel with ink was found. right and bottom are inclusive pixel indexes.
struct InkBox {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
};

// Scans rows top to bottom and counts any pixel with non-zero alpha. top is taken at the first
// inked row, bottom at the last, and left and right are the extremes over all rows.
InkBox inkBox(const gfx::Image& image) {
    InkBox box;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixelRGBA8(x, y)[3] == 0) {
                continue;
            }
            if (box.left < 0 || x < box.left)
                box.left = x;
            if (box.right < 0 || x > box.right)
                box.right = x;
            if (box.top < 0)
                box.top = y;
            box.bottom = y;
        }
    }
    return box;
}

// A blur of 10 adds 10 points on every side, so each dimension grows by 20. The glyphs move 10
// right and sit 10 further above the bottom edge.
TEST(VXRAttributedString, ShadowAddsItsBlurOnEverySide) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    for (const double bend : {0.0, 1.0, -1.0}) {
        SCOPED_TRACE(bend);
        Style plain = bent(bend);
        Style shadowed = plain;
        shadowed.shadowBlur = 10;
        // A transparent shadow draws nothing but keeps its margin, so the glyphs compare.
        shadowed.shadowColor = gfx::Color::clear();
        const VXRAttributedString a("Shadow\ntext", attributes(plain));
        const VXRAttributedString b("Shadow\ntext", attributes(shadowed));
        EXPECT_NEAR(b.size().width, a.size().width + 20, 1e-9);
        EXPECT_NEAR(b.size().height, a.size().height + 20, 1e-9);

        const gfx::Image imageA = a.image(1);
        const gfx::Image imageB = b.image(1);
        const InkBox inkA = inkBox(imageA);
        const InkBox inkB = inkBox(imageB);
        ASSERT_GE(inkA.left, 0);
        // 10 points in from the left and from the bottom.
        EXPECT_EQ(inkB.left, inkA.left + 10);
        // Compares each image's distance from its bottom edge to its lowest ink.
        EXPECT_EQ(imageB.pixelHeight() - inkB.bottom, imageA.pixelHeight() - inkA.bottom + 10);
    }
}

// The default shadow colour is visible, so the ink includes the blur. The glyph's left edge is the
// 6-point margin, plus the line's centring inside actualWidth, plus the glyph's own image offset.
TEST(VXRAttributedString, VisibleShadowSurroundsTheGlyphsEvenly) {
    TSN_REQUIRE_FACE(typeset_test::kSans);
    Style style;
    style.shadowBlur = 6;
    const VXRAttributedString text("I", attributes(style));
    const gfx::Image image = text.image(1);
    const InkBox ink = inkBox(image);
    ASSERT_GE(ink.left, 0);
    // The shadow attribute's offset is ignored: the blur reaches about as far left as right.
    const typeset::Line line(text.attributedLines()[0]);
    const gfx::Rect glyph = line.imageBounds();
    const double glyphLeft = 6 + text.actualWidth() / 2 - line.width() / 2 + glyph.minX();
    const double glyphRight = glyphLeft + glyph.width();
    // ink.right is inclusive, hence the +1. The two gaps may differ by up to 2 pixels of
    // anti-aliasing.
    EXPECT_NEAR(glyphLeft - ink.left, ink.right + 1 - glyphRight, 2.0);
}

} // namespace
