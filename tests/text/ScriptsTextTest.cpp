// Text in scripts the shipped display faces lack (Chinese, Japanese, Korean, Arabic, Hebrew,
// Devanagari): every shipped face falls back to an installed face that has the glyphs, the
// fallback face's own outlines are drawn (straight and along an arc), right-to-left text reads
// right to left along an arc too, and reference pictures of a text element in each script. Set
// TSN_UPDATE_GOLDEN=1 to rewrite them.

#include "content/TSNFont.h"
#include "text/VXRAttributedString.h"

#include "tests/text/TextTestSupport.h"

#include "platform/gfx/ImageContext.h"
#include "platform/kit/GoldenImage.h"
#include "platform/typeset/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct ScriptText {
    const char* name;
    /// A phrase with spaces, as a user types it.
    const char* phrase;
    /// One word, so that every character falls back to one face.
    const char* word;
    /// The PostScript name of the face fallback reaches for the script on the machines the
    /// project's scripts set up.
    const char* fallbackFace;
    bool rightToLeft;
};

const ScriptText kScripts[] = {
    {"chinese", "春节 快乐", "春节快乐", "NotoSansCJKsc-Regular", false},
    {"japanese", "夏の 思い出", "夏の思い出", "NotoSansCJKjp-Regular", false},
    {"korean", "우리 가족 여행", "가족여행", "NotoSansCJKkr-Regular", false},
    {"arabic", "رحلة العائلة", "مرحبا", "DejaVuSans", true},
    {"hebrew", "חופשה משפחתית", "שלום", "DejaVuSans", true},
    {"devanagari", "परिवार की यात्रा", "नमस्ते", "NotoSansDevanagariUI-Regular", false},
};

std::vector<std::string> shippedFaces() {
    const auto fonts = TSNFontsCollection::fromFile(std::string(TSN_RESOURCES_DIR) + "/fonts.json");
    std::vector<std::string> names;
    if (fonts) {
        for (const TSNFont& font : fonts->fonts) {
            names.push_back(font.fontName);
        }
    }
    return names;
}

typeset::AttributedString textIn(const char* utf8, const std::string& face, double size = 30) {
    typeset::TextAttributes attributes;
    attributes.font = typeset::Font::named(face, size);
    attributes.foregroundColor = gfx::Color::black();
    return typeset::AttributedString(std::string_view(utf8), attributes);
}

std::vector<std::uint8_t> pixels(const gfx::Image& image) {
    return image.toRGBA8(gfx::AlphaMode::Premultiplied);
}

// The line drawn straight and along an arch of radius 80, each in its own picture.
std::pair<gfx::Image, gfx::Image> drawnStraightAndBent(const typeset::AttributedString& text) {
    const typeset::Line line(text);
    gfx::ImageContext straight({line.width() + 20, 60}, gfx::Opacity::Translucent, 1);
    line.draw(straight.canvas(), {10, 45}, typeset::YAxis::Down);
    gfx::ImageContext bent({220, 220}, gfx::Opacity::Translucent, 1);
    bent.canvas().translate(0, 220);
    bent.canvas().scale(1, -1);
    vxr_drawAlongArc(text, line, bent.canvas(), VXRArc::withRadius(80, line.width(), {110, 150}));
    return {straight.takeImage(), bent.takeImage()};
}

bool anyInk(const gfx::Image& image) {
    const auto rgba = pixels(image);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 0) {
            return true;
        }
    }
    return false;
}

TEST(ScriptsText, EveryShippedFaceFallsBackToAFaceWithTheGlyphs) {
    const auto faces = shippedFaces();
    ASSERT_FALSE(faces.empty());
    for (const std::string& face : faces) {
        for (const ScriptText& script : kScripts) {
            SCOPED_TRACE(face + " / " + script.name);
            const typeset::AttributedString text = textIn(script.phrase, face);
            const typeset::Line line(text);
            ASSERT_FALSE(line.runs().empty());
            for (const typeset::GlyphRun& run : line.runs()) {
                const auto& runFace = *run.font().face();
                // The run's face maps each of its characters, and no glyph is the empty box.
                const typeset::TextRange range = run.stringRange();
                for (std::size_t c = range.location; c < range.end(); ++c) {
                    EXPECT_NE(runFace.glyphForCodePoint(text.characters()[c]), 0u)
                        << runFace.postScriptName() << " lacks U+" << std::hex
                        << static_cast<unsigned>(text.characters()[c]);
                }
                for (const typeset::GlyphInfo& glyph : run.glyphs()) {
                    EXPECT_NE(glyph.glyph, 0u) << runFace.postScriptName();
                }
            }
        }
    }
}

TEST(ScriptsText, AFallbackRunDrawsTheFallbackFacesOwnOutlines) {
    // A word the display face lacks draws exactly as the same word set in the fallback face
    // itself, straight and along an arc: outlines of the display face (its empty boxes) would
    // differ.
    TSN_REQUIRE_FACE(typeset_test::kDisplay);
    for (const ScriptText& script : kScripts) {
        SCOPED_TRACE(script.name);
        if (!typeset_test::hasFace(script.fallbackFace)) {
            ADD_FAILURE() << script.fallbackFace << " is not installed (scripts/install-deps)";
            continue;
        }
        const typeset::AttributedString display = textIn(script.word, typeset_test::kDisplay);
        const typeset::Line line(display);
        ASSERT_FALSE(line.runs().empty());
        for (const typeset::GlyphRun& run : line.runs()) {
            EXPECT_EQ(run.font().source(), typeset::FontSource::Fallback);
            EXPECT_EQ(run.font().face()->postScriptName(), script.fallbackFace);
        }

        const auto [straight, bent] = drawnStraightAndBent(display);
        const auto [straightDirect, bentDirect] =
            drawnStraightAndBent(textIn(script.word, script.fallbackFace));
        EXPECT_TRUE(anyInk(straight));
        EXPECT_TRUE(anyInk(bent));
        EXPECT_EQ(pixels(straight), pixels(straightDirect));
        EXPECT_EQ(pixels(bent), pixels(bentDirect));
    }
}

TEST(ScriptsText, HanCharactersTakeTheFaceOfTheirLanguage) {
    // Pango gives Han no language, and fallback then takes the first CJK face fontconfig lists
    // for Chinese text and splits a Japanese word between faces.
    const struct {
        const char* text;
        const char* face;
    } cases[] = {
        {"夏の思い出", "NotoSansCJKjp-Regular"},
        {"春节快乐", "NotoSansCJKsc-Regular"},
        {"우리 가족", "NotoSansCJKkr-Regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!typeset_test::hasFace(c.face)) {
            ADD_FAILURE() << c.face << " is not installed (scripts/install-deps)";
            continue;
        }
        const typeset::Line line(textIn(c.text, typeset_test::kDisplay));
        for (const typeset::GlyphRun& run : line.runs()) {
            if (run.font().source() == typeset::FontSource::Fallback) {
                EXPECT_EQ(run.font().face()->postScriptName(), c.face);
            }
        }
    }
}

// The character index of each glyph in the order the glyphs stand on the line, left to right.
std::vector<std::size_t> charactersLeftToRight(const typeset::Line& line) {
    std::vector<std::size_t> order;
    for (const typeset::GlyphRun& run : line.runs()) {
        for (const typeset::GlyphInfo& glyph : run.glyphs()) {
            order.push_back(glyph.characterIndex);
        }
    }
    return order;
}

TEST(ScriptsText, RightToLeftTextReadsRightToLeftStraightAndAlongAnArc) {
    const struct {
        const char* name;
        const char* text;
        /// The character that stands leftmost.
        std::size_t leftmost;
    } cases[] = {
        {"hebrew", "חופשה משפחתית", 12},
        {"arabic", "رحلة العائلة", 11},
        // Left-to-right words inside keep their own order; the line reads from the right, so
        // the Latin word and the number after it stand leftmost, in their own order.
        {"hebrew with a latin word", "טיול Paris 2024", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const typeset::AttributedString text = textIn(c.text, typeset_test::kDisplay);
        const typeset::Line line(text);
        const std::size_t last = c.leftmost;
        const auto order = charactersLeftToRight(line);
        ASSERT_FALSE(order.empty());
        // The first character stands rightmost.
        EXPECT_EQ(order.back(), 0u);
        EXPECT_EQ(order.front(), last);

        for (const double bend : {1.0, -1.0}) {
            SCOPED_TRACE(bend);
            const VXRArc arc = VXRArc::withRadius(bend > 0 ? 80 : -80, line.width(), {0, 0});
            const auto placements = vxr_glyphPlacementsAlongArc(text, line, arc);
            ASSERT_EQ(placements.size(), order.size());
            const auto at = [&](std::size_t character) {
                const auto found = std::find(order.begin(), order.end(), character);
                return placements[static_cast<std::size_t>(found - order.begin())];
            };
            EXPECT_GT(at(0).x, at(last).x);
            EXPECT_GT(at(0).x, 0);
            EXPECT_LT(at(last).x, 0);
        }
    }
    // The Latin word inside reads left to right.
    const typeset::AttributedString mixed = textIn("טיול Paris 2024", typeset_test::kDisplay);
    const auto order = charactersLeftToRight(typeset::Line(mixed));
    const auto p = std::find(order.begin(), order.end(), 5u);
    ASSERT_NE(p, order.end());
    ASSERT_LT(p + 4, order.end());
    EXPECT_EQ(std::vector<std::size_t>(p, p + 5), (std::vector<std::size_t>{5, 6, 7, 8, 9}));
}

TEST(ScriptsText, LetterSpacingLeavesJoinedArabicLettersJoined) {
    // A bowl spaces letters apart; Arabic letters connect, so the Arabic run keeps its widths.
    const typeset::AttributedString plain = textIn("مرحبا", typeset_test::kDisplay);
    typeset::TextAttributes spaced = plain.attributesAt(0);
    spaced.kern = 6;
    const typeset::Line plainLine(plain);
    const typeset::Line spacedLine(typeset::AttributedString(std::string_view("مرحبا"), spaced));
    EXPECT_DOUBLE_EQ(spacedLine.width(), plainLine.width());
    // Hebrew letters stand apart and are spaced.
    const typeset::AttributedString hebrew = textIn("שלום", typeset_test::kDisplay);
    spaced = hebrew.attributesAt(0);
    spaced.kern = 6;
    EXPECT_DOUBLE_EQ(
        typeset::Line(typeset::AttributedString(std::string_view("שלום"), spaced)).width(),
        typeset::Line(hebrew).width() + 4 * 6);
}

class ScriptsTextGolden : public testing::TestWithParam<ScriptText> {};

TEST_P(ScriptsTextGolden, ATextElementStraightAndArched) {
    const ScriptText& script = GetParam();
    TSN_REQUIRE_FACE(typeset_test::kDisplay);
    TSN_REQUIRE_FACE(script.fallbackFace);
    for (const double bend : {0.0, 1.0}) {
        texttest::Style style;
        style.face = typeset_test::kDisplay;
        style.size = 30;
        style.bend = bend;
        style.color = gfx::Color(0.15, 0.2, 0.45, 1);
        const VXRAttributedString text(std::string(script.phrase) + "\n" + script.word,
                                       texttest::attributes(style));
        const gfx::Image image = text.image(1);
        ASSERT_FALSE(image.isNull());
        const std::string name =
            std::string("scripts_") + script.name + (bend == 0 ? "_straight" : "_arched");
        const auto result = kit::matchGolden(
            image, std::string(TSN_TEST_DATA_DIR) + "/text/" + name + ".png", {8, 0.01});
        EXPECT_TRUE(result.matched) << name << ": " << result.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptsTextGolden, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptText>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
