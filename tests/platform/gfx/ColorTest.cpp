/*
 * Tests the gfx Color conversions: HSB round trips over a table of known pairs, hue wrapping and
 * clamping of out-of-range inputs, and 8-bit packing including premultiplied output. Each table
 * case checks both toHSB and fromHSB, so the two directions must agree.
 */
#include "platform/gfx/Color.h"

#include <gtest/gtest.h>

namespace gfx {
namespace {

struct HsbCase {
    Color rgb;
    HSB hsb;
};

TEST(ColorTest, HsbConversionBothWays) {
    const HsbCase cases[] = {
        {{1, 0, 0}, {0, 1, 1, 1}},
        {{1, 1, 0}, {1.0 / 6, 1, 1, 1}},
        {{0, 1, 0}, {1.0 / 3, 1, 1, 1}},
        {{0, 1, 1}, {0.5, 1, 1, 1}},
        {{0, 0, 1}, {2.0 / 3, 1, 1, 1}},
        {{1, 0, 1}, {5.0 / 6, 1, 1, 1}},
        {{1, 0, 0.5}, {11.0 / 12, 1, 1, 1}}, // just below a full turn
        {{0.5, 0.25, 0.25, 0.4}, {0, 0.5, 0.5, 0.4}},
        {{0.2, 0.4, 0.3}, {5.0 / 12, 0.5, 0.4, 1}},
        // Greys have hue 0 and saturation 0.
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{0.5, 0.5, 0.5}, {0, 0, 0.5, 1}},
        {{1, 1, 1, 0}, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        // The loop has no case index, so failures are labelled with the case's RGB instead.
        SCOPED_TRACE(::testing::Message() << c.rgb.red << " " << c.rgb.green << " " << c.rgb.blue);
        const HSB hsb = c.rgb.toHSB();
        EXPECT_NEAR(hsb.hue, c.hsb.hue, 1e-12);
        EXPECT_NEAR(hsb.saturation, c.hsb.saturation, 1e-12);
        EXPECT_NEAR(hsb.brightness, c.hsb.brightness, 1e-12);
        EXPECT_NEAR(hsb.alpha, c.hsb.alpha, 1e-12);
        // Hue must stay in [0, 1): red comes out as 0, never 1.
        EXPECT_GE(hsb.hue, 0);
        EXPECT_LT(hsb.hue, 1);
        EXPECT_TRUE(approxEqual(Color::fromHSB(c.hsb), c.rgb, 1e-12));
    }
}

TEST(ColorTest, HueWrapsAndOtherComponentsClamp) {
    EXPECT_TRUE(approxEqual(Color::fromHSB(1.0, 1, 1), Color(1, 0, 0)));
    // Hue 2.5 wraps to 0.5, which is cyan; -0.25 wraps to 0.75, which is (0.5, 0, 1).
    EXPECT_TRUE(approxEqual(Color::fromHSB(2.5, 1, 1), Color(0, 1, 1)));
    EXPECT_TRUE(approxEqual(Color::fromHSB(-0.25, 1, 1), Color(0.5, 0, 1)));
    // A tiny negative hue rounds to a full turn: still red, and never hue 1.
    EXPECT_TRUE(approxEqual(Color::fromHSB(-1e-17, 1, 1), Color(1, 0, 0)));
    // Saturation 2 clamps to 1, brightness -1 clamps to 0 (black) and alpha 3 clamps to 1.
    EXPECT_TRUE(approxEqual(Color::fromHSB(0, 2, -1, 3), Color(0, 0, 0, 1)));
    // Out-of-range components are clamped before conversion.
    const HSB clamped = Color(1.5, -0.5, 0.5).toHSB();
    // (1.5, -0.5, 0.5) clamps to (1, 0, 0.5), the table's 11/12 hue.
    EXPECT_NEAR(clamped.hue, 11.0 / 12, 1e-12);
    EXPECT_EQ(clamped.brightness, 1);
}

TEST(ColorTest, EightBitConversions) {
    const Color c = Color::fromRGBA8(255, 128, 0, 64);
    EXPECT_EQ(c.toRGBA8(), (std::array<std::uint8_t, 4>{255, 128, 0, 64}));
    // Premultiplying by alpha 64: 255 gives 64, and 128 * 64 / 255 ≈ 32.1 rounds to 32.
    EXPECT_EQ(c.toPremultipliedRGBA8(), (std::array<std::uint8_t, 4>{64, 32, 0, 64}));
    // 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(Color(2, -1, 0.5, 1).toRGBA8(), (std::array<std::uint8_t, 4>{255, 0, 128, 255}));
    // Every 8-bit value survives the trip through doubles.
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        EXPECT_EQ(Color::fromRGBA8(b, b, b, b).toRGBA8()[0], b);
    }
    EXPECT_EQ(Color::clear().withAlpha(1), Color::black());
    // The default tolerance accepts a difference of 1e-7 but rejects 0.01.
    EXPECT_TRUE(approxEqual(Color(0.5, 0.5, 0.5), Color(0.5000001, 0.5, 0.5)));
    EXPECT_FALSE(approxEqual(Color(0.5, 0.5, 0.5), Color(0.51, 0.5, 0.5)));
}

} // namespace
} // namespace gfx
