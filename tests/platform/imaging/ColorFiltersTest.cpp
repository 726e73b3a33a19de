/*
 * Checks the colour operations of ColorFilters and Recipe against values worked out by hand.
 * Parameterised tables cover ColorControls and the other operations, a bit-exact test runs neutral
 * settings over every premultiplied 8-bit pixel, and single tests cover alpha, tone-curve
 * monotonicity, the identity cube and the vignette. A final test compares whole and region renders
 * of chained ColorControls with the stage formulas recomputed in double. Inputs are built from
 * straight colour with Rgba::fromStraight while buffers hold premultiplied floats, so every
 * premultiplied expectation is the straight value times alpha.
 */
#include "platform/imaging/ColorFilters.h"
#include "platform/imaging/Recipe.h"

#include "tests/platform/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace {

using imaging::ColorControls;
using imaging::ColorFilters;
using imaging::Operation;
using imaging::PixelBuffer;
using imaging::Rgba;

// Un-premultiplied channel values, as passed to Rgba::fromStraight.
struct StraightColor {
    float r, g, b, a;
};

// expectedBytes is read only for opaque inputs, so translucent rows leave it empty.
struct ControlsCase {
    std::string name;
    ColorControls controls;
    StraightColor input;
    // Hand-computed, un-premultiplied and unclamped.
    std::array<float, 3> expected;
    // The same after clamp, x 255, round.
    std::array<int, 3> expectedBytes;
};

class ColorControlsFormulas : public ::testing::TestWithParam<ControlsCase> {};

TEST_P(ColorControlsFormulas, MatchHandComputedValues) {
    const ControlsCase& c = GetParam();
    // A single pixel is enough because ColorControls works per pixel.
    PixelBuffer buffer(1, 1, Rgba::fromStraight(c.input.r, c.input.g, c.input.b, c.input.a));
    ColorFilters::apply(buffer, c.controls);
    const Rgba p = buffer.pixel(0, 0);
    // Premultiplied in, premultiplied out; alpha exactly as it was.
    EXPECT_EQ(p.a, c.input.a);
    // The buffer is premultiplied, so the straight hand value is scaled by the input alpha before
    // comparing.
    EXPECT_NEAR(p.r, c.expected[0] * c.input.a, 2e-6f);
    EXPECT_NEAR(p.g, c.expected[1] * c.input.a, 2e-6f);
    EXPECT_NEAR(p.b, c.expected[2] * c.input.a, 2e-6f);
    // Byte checks are limited to opaque pixels, where straight and premultiplied colour coincide.
    if (c.input.a == 1.0f) {
        // Clamp, ×255 and round: in the contrast row 0.05·255 = 12.75 becomes 13 and 1.1 clamps to
        // 255, which shows clamping happens only at this final conversion.
        const auto bytes = buffer.toBytes(imaging::PixelFormat::Rgba8Straight);
        EXPECT_EQ(bytes[0], c.expectedBytes[0]);
        EXPECT_EQ(bytes[1], c.expectedBytes[1]);
        EXPECT_EQ(bytes[2], c.expectedBytes[2]);
        EXPECT_EQ(bytes[3], 255);
    }
}

// Input (0.2, 0.5, 0.9). Contrast k = value + 0.5, brightness b = (value - 0.5) * 0.5,
// luminance L = 0.2125 R + 0.7154 G + 0.0721 B.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorControlsFormulas,
    ::testing::Values(
        // (c - 0.5) * 1.5 + 0.5; 1.1 stays above 1 until the end.
        ControlsCase{"contrast",
                     {1.5f, 0.0f, 1.0f},
                     {0.2f, 0.5f, 0.9f, 1.0f},
                     {0.05f, 0.5f, 1.1f},
                     {13, 128, 255}},
        // Slider at 1: b = 0.25.
        ControlsCase{"brightness",
                     {1.0f, 0.25f, 1.0f},
                     {0.2f, 0.5f, 0.9f, 1.0f},
                     {0.45f, 0.75f, 1.15f},
                     {115, 191, 255}},
        // L = 0.46509.
        ControlsCase{"desaturate",
                     {1.0f, 0.0f, 0.0f},
                     {0.2f, 0.5f, 0.9f, 1.0f},
                     {0.46509f, 0.46509f, 0.46509f},
                     {119, 119, 119}},
        // 2c - L, red below 0 until the end.
        ControlsCase{"saturate",
                     {1.0f, 0.0f, 2.0f},
                     {0.2f, 0.5f, 0.9f, 1.0f},
                     {-0.06509f, 0.53491f, 1.33491f},
                     {0, 136, 255}},
        // Contrast -> (0.05, 0.5, 1.1); brightness -> (0.3, 0.75, 1.35) with blue above 1
        // (clamping here would give another luminance); saturation around L = 0.697635.
        ControlsCase{"combined",
                     {1.5f, 0.25f, 1.2f},
                     {0.2f, 0.5f, 0.9f, 1.0f},
                     {0.220473f, 0.760473f, 1.480473f},
                     {56, 194, 255}},
        ControlsCase{"lower contrast, darker",
                     {0.5f, -0.125f, 1.0f},
                     {0.2f, 0.5f, 0.9f, 1.0f},
                     {0.225f, 0.375f, 0.575f},
                     {57, 96, 147}},
        // Semi-transparent: the formulas see the un-premultiplied colour.
        ControlsCase{"combined at half alpha",
                     {1.5f, 0.25f, 1.2f},
                     {0.2f, 0.5f, 0.9f, 0.5f},
                     {0.220473f, 0.760473f, 1.480473f},
                     {}},
        // Transparent pixels stay transparent whatever is added to their colour.
        ControlsCase{
            "transparent", {1.5f, 0.25f, 1.2f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {}}),
    imagingtest::caseName<ControlsCase>);

TEST(ColorFilters, NeutralSettingsAreABitExactIdentity) {
    // Every 8-bit premultiplied pixel value that can occur (colour <= alpha).
    std::vector<std::uint8_t> bytes;
    // For each alpha, colour values above alpha are clamped to it, so every pixel is a valid
    // premultiplied value. For example, a = 10 and c = 200 give (10, 0, 5, 10), and green a − v
    // and blue v/2 also stay at or below alpha.
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            const auto v = static_cast<std::uint8_t>(std::min(c, a));
            bytes.insert(bytes.end(),
                         {v, static_cast<std::uint8_t>(a - v), static_cast<std::uint8_t>(v / 2),
                          static_cast<std::uint8_t>(a)});
        }
    }
    // The row stride is 256 pixels × 4 bytes with no padding.
    const PixelBuffer source =
        PixelBuffer::fromBytes(bytes, 256, 256, 256 * 4, imaging::PixelFormat::Rgba8Premultiplied);
    ASSERT_FALSE(source.isEmpty());
    // Each operation is at its neutral default and the blur has sigma 0, so any rounding
    // introduced by any stage would break the bit comparison below.
    const imaging::Recipe recipe = imaging::Recipe(source)
                                       .applying(ColorControls{})
                                       .applying(imaging::ColorMatrix{})
                                       .applying(imaging::Exposure{})
                                       .applying(imaging::Gamma{})
                                       .applying(imaging::ToneCurveOperation{})
                                       .applying(imaging::Sepia{0.0f})
                                       .applying(imaging::Vignette{})
                                       .blurred(0.0);
    const PixelBuffer result = recipe.render();
    ASSERT_EQ(result.floatCount(), source.floatCount());
    // memcmp compares the float storage bit for bit, so an identity that is merely close would
    // fail.
    EXPECT_EQ(std::memcmp(result.data(), source.data(), source.floatCount() * sizeof(float)), 0);
    // The 8-bit round trip must also reproduce the input bytes exactly.
    EXPECT_EQ(result.toBytes(imaging::PixelFormat::Rgba8Premultiplied), bytes);
}

TEST(ColorFilters, ColorControlsNeverTouchAlpha) {
    PixelBuffer buffer = imagingtest::blockPicture(16, 12);
    const PixelBuffer before = buffer;
    // Settings far from neutral, so a leak into alpha would show.
    ColorFilters::apply(buffer, ColorControls{1.3f, -0.2f, 1.7f});
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(buffer.pixel(x, y).a, before.pixel(x, y).a);
        }
    }
}

struct OperationCase {
    std::string name;
    Operation operation;
    StraightColor input;
    StraightColor expected;
};

class OtherColorOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(OtherColorOperations, MatchHandComputedValues) {
    const OperationCase& c = GetParam();
    PixelBuffer buffer(1, 1, Rgba::fromStraight(c.input.r, c.input.g, c.input.b, c.input.a));
    ColorFilters::apply(buffer, c.operation);
    // Expectations go through fromStraight as well, so they are premultiplied by the expected
    // alpha; 2e-5 allows for that extra rounding.
    imagingtest::expectPixelNear(
        buffer, 0, 0, Rgba::fromStraight(c.expected.r, c.expected.g, c.expected.b, c.expected.a),
        2e-5f);
}

// Five columns per output row: the four input channels plus a constant offset. On (0.2, 0.4, 0.6,
// 0.8) this gives r' = b = 0.6, g' = g + 0.1 = 0.5, b' = r = 0.2 and a' = 0.5·0.8 = 0.4.
imaging::ColorMatrix swapRedBlueAndFade() {
    imaging::ColorMatrix m;
    m.m = {0, 0, 1, 0,    0,    //
           0, 1, 0, 0,    0.1f, //
           1, 0, 0, 0,    0,    //
           0, 0, 0, 0.5f, 0};
    return m;
}

// The curve is fixed at 0 and 1 and lifts 0.5 to 0.75, so the table input (0.5, 0, 1) becomes
// (0.75, 0, 1).
imaging::ToneCurveOperation liftMidtones() {
    return {*imaging::ToneCurve::fromPoints({{0.0f, 0.0f}, {0.5f, 0.75f}, {1.0f, 1.0f}})};
}

// A 2 × 2 × 2 cube with red varying fastest, then green, then blue. Each entry stores 1 minus its
// own corner coordinate, so interpolation inverts each channel: (0.2, 0.4, 0.6) becomes (0.8, 0.6,
// 0.4).
imaging::ColorCubeOperation invertingCube() {
    std::vector<float> data;
    for (int b = 0; b < 2; ++b) {
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < 2; ++r) {
                data.insert(data.end(), {1.0f - r, 1.0f - g, 1.0f - b});
            }
        }
    }
    // fromData is dereferenced unchecked; a rejected table would fail the whole suite.
    return {*imaging::ColorCube::fromData(2, data)};
}

// Exposure of 1 doubles colour (2^1), and gamma 2 squares straight colour (0.2 → 0.04). Half sepia
// lies halfway between white and full sepia: (1 + 1.351) / 2 = 1.1755.
INSTANTIATE_TEST_SUITE_P(
    Table, OtherColorOperations,
    ::testing::Values(
        OperationCase{"exposure",
                      imaging::Exposure{1.0f},
                      {0.2f, 0.4f, 0.6f, 0.5f},
                      {0.4f, 0.8f, 1.2f, 0.5f}},
        OperationCase{
            "gamma", imaging::Gamma{2.0f}, {0.2f, 0.4f, 0.6f, 0.5f}, {0.04f, 0.16f, 0.36f, 0.5f}},
        // White through the sepia matrix: the row sums, above 1 until the end.
        OperationCase{"sepia",
                      imaging::Sepia{1.0f},
                      {1.0f, 1.0f, 1.0f, 1.0f},
                      {1.351f, 1.203f, 0.937f, 1.0f}},
        OperationCase{"half sepia",
                      imaging::Sepia{0.5f},
                      {1.0f, 1.0f, 1.0f, 1.0f},
                      {1.1755f, 1.1015f, 0.9685f, 1.0f}},
        // Works on straight colour and premultiplies by the new alpha.
        OperationCase{"colour matrix",
                      swapRedBlueAndFade(),
                      {0.2f, 0.4f, 0.6f, 0.8f},
                      {0.6f, 0.5f, 0.2f, 0.4f}},
        OperationCase{
            "tone curve", liftMidtones(), {0.5f, 0.0f, 1.0f, 1.0f}, {0.75f, 0.0f, 1.0f, 1.0f}},
        OperationCase{
            "colour cube", invertingCube(), {0.2f, 0.4f, 0.6f, 0.5f}, {0.8f, 0.6f, 0.4f, 0.5f}}),
    imagingtest::caseName<OperationCase>);

TEST(ColorFilters, ToneCurveIsMonotoneBetweenPoints) {
    // The jump from 0.05 to 0.6 between x = 0.2 and 0.25 is steep, so any overshoot or dip between
    // points would show up in the sampled sequence.
    const auto curve = imaging::ToneCurve::fromPoints(
        {{0.0f, 0.0f}, {0.2f, 0.05f}, {0.25f, 0.6f}, {0.8f, 0.65f}, {1.0f, 1.0f}});
    ASSERT_TRUE(curve);
    float previous = -1.0f;
    // 1001 evenly spaced samples from 0 to 1, each required to be no lower than the previous one
    // and inside [0, 1].
    for (int i = 0; i <= 1000; ++i) {
        const float y = curve->lookup(static_cast<float>(i) / 1000.0f);
        EXPECT_GE(y, previous);
        EXPECT_GE(y, 0.0f);
        EXPECT_LE(y, 1.0f);
        previous = y;
    }
    // The curve must still pass near its own control point.
    EXPECT_NEAR(curve->lookup(0.25f), 0.6f, 1e-3f);
}

TEST(ColorFilters, IdentityCubeKeepsColours) {
    PixelBuffer buffer = imagingtest::blockPicture(16, 12);
    const PixelBuffer before = buffer;
    // A 17-point identity cube reproduces colour only up to interpolation error, hence a tolerance
    // rather than exact equality.
    ColorFilters::apply(buffer, imaging::ColorCubeOperation{imaging::ColorCube::identity(17)});
    EXPECT_LT(imagingtest::maxLevelDifference(buffer, before), 0.01f);
}

TEST(ColorFilters, VignetteDarkensTowardsTheCorners) {
    PixelBuffer buffer(41, 31, Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    // Per the comment below, corners land near 1 − 0.8 = 0.2.
    ColorFilters::apply(buffer, imaging::Vignette{1.0f, 0.8f});
    // Inside half the radius: untouched. At the corners (distance ~1): 1 - intensity.
    EXPECT_EQ(buffer.pixel(20, 15).r, 1.0f);
    EXPECT_NEAR(buffer.pixel(0, 0).r, 0.2f, 0.01f);
    EXPECT_NEAR(buffer.pixel(40, 30).r, 0.2f, 0.01f);
    // The vignette darkens colour only; alpha stays 1.
    EXPECT_EQ(buffer.pixel(0, 0).a, 1.0f);
    // (4, 15) sits on the middle row near the left edge, inside the falloff band.
    const float between = buffer.pixel(4, 15).r;
    EXPECT_GT(between, 0.2f);
    EXPECT_LT(between, 1.0f);
}

} // namespace

// Colour controls in a row render as one pass (from the source, or over a region of it): the
// result must be each stage's formula in turn on un-premultiplied colour, for opaque,
// translucent and transparent pixels alike.
TEST(ColorFilters, ControlsInARowMatchTheStagesInTurn) {
    // Each stage changes one or more controls, and the last changes all three, including a
    // negative brightness.
    const ColorControls stages[] = {
        {1.2f, 0.0f, 1.0f}, {1.0f, 0.05f, 1.0f}, {1.0f, 0.0f, 1.3f}, {0.8f, -0.1f, 0.6f}};
    PixelBuffer source = imagingtest::blockPicture(24, 16);
    // A zero alpha with non-zero colour: the expected value multiplies by alpha 0, so any stray
    // colour in the output fails.
    source.setPixel(3, 2, Rgba{0.4f, 0.1f, 0.2f, 0.0f}); // transparent with stray colour
    source.setPixel(4, 2, Rgba::fromStraight(0.9f, 0.2f, 0.6f, 0.25f));
    imaging::Recipe recipe(source);
    for (const ColorControls& stage : stages) {
        recipe = recipe.applying(stage);
    }
    const PixelBuffer whole = recipe.render();
    // The region starts at (2, 1) and is 10 × 9, which matches the x and y bounds checked below.
    const PixelBuffer part = recipe.render({2, 1, 10, 9});
    ASSERT_EQ(whole.width(), 24);
    ASSERT_EQ(part.width(), 10);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            const Rgba in = source.pixel(x, y);
            // Un-premultiply in double, treating transparent pixels as black to avoid dividing by
            // zero.
            double c[3] = {0, 0, 0};
            if (in.a > 0) {
                c[0] = in.r / double{in.a};
                c[1] = in.g / double{in.a};
                c[2] = in.b / double{in.a};
            }
            for (const ColorControls& stage : stages) {
                for (double& v : c) {
                    // Contrast pivots around 0.5 and brightness is added straight after. Nothing
                    // is clamped between stages, so values outside [0, 1] carry into the next one.
                    v = (v - 0.5) * stage.contrast + 0.5 + stage.brightness;
                }
                // Rec. 709 luminance weights, recomputed after each stage's contrast and
                // brightness.
                const double luma = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
                for (double& v : c) {
                    v = luma + stage.saturation * (v - luma);
                }
            }
            // Re-premultiply by the unchanged input alpha to match the buffer's storage.
            const Rgba expected{static_cast<float>(c[0] * in.a), static_cast<float>(c[1] * in.a),
                                static_cast<float>(c[2] * in.a), in.a};
            imagingtest::expectPixelNear(whole, x, y, expected, 4e-6f);
            if (x >= 2 && x < 12 && y >= 1 && y < 10) {
                imagingtest::expectPixelNear(part, x - 2, y - 1, expected, 4e-6f);
            }
        }
    }
}
