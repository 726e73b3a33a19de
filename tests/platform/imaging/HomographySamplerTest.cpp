#include "platform/imaging/HomographySampler.h"
#include "platform/imaging/GfxBridge.h"

#include "tests/platform/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using imaging::Homography;
using imaging::HomographySampler;
using imaging::PixelBuffer;
using imaging::Rgba;

Homography translation(double tx, double ty) {
    return {1, 0, tx, 0, 1, ty, 0, 0, 1};
}

bool isTransparent(const Rgba& p) {
    return p.r == 0.0f && p.g == 0.0f && p.b == 0.0f && p.a == 0.0f;
}

TEST(HomographySampler, IdentityIsExact) {
    const PixelBuffer source = imagingtest::blockPicture(16, 12);
    const PixelBuffer out =
        HomographySampler::sample(source, 16, 12, HomographySampler::identity());
    ASSERT_EQ(out.floatCount(), source.floatCount());
    EXPECT_EQ(std::memcmp(out.data(), source.data(), source.floatCount() * sizeof(float)), 0);
}

TEST(HomographySampler, WholePixelTranslationMovesPixelsExactly) {
    const PixelBuffer source = imagingtest::blockPicture(16, 12);
    // Destination (x, y) shows source (x + 3, y + 2).
    const PixelBuffer out = HomographySampler::sample(source, 16, 12, translation(3, 2));
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (x + 3 < 16 && y + 2 < 12) {
                EXPECT_EQ(out.pixel(x, y), source.pixel(x + 3, y + 2)) << x << ", " << y;
            } else {
                EXPECT_TRUE(isTransparent(out.pixel(x, y))) << x << ", " << y;
            }
        }
    }
}

TEST(HomographySampler, HalfPixelShiftAveragesNeighbours) {
    const PixelBuffer source = imagingtest::blockPicture(8, 6);
    const PixelBuffer out = HomographySampler::sample(source, 8, 6, translation(0.5, 0));
    for (int x = 0; x + 1 < 8; ++x) {
        const Rgba a = source.pixel(x, 2);
        const Rgba b = source.pixel(x + 1, 2);
        imagingtest::expectPixelNear(
            out, x, 2, Rgba{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, (a.a + b.a) / 2});
    }
    // The last column blends with the transparent outside.
    const Rgba last = source.pixel(7, 2);
    imagingtest::expectPixelNear(out, 7, 2, Rgba{last.r / 2, last.g / 2, last.b / 2, last.a / 2});
}

TEST(HomographySampler, DoublingSizeInterpolatesBilinearly) {
    PixelBuffer source(2, 1);
    source.setPixel(0, 0, Rgba{0.0f, 0.0f, 0.0f, 1.0f});
    source.setPixel(1, 0, Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    // Destination centre x + 0.5 maps to source (x + 0.5) / 2.
    const PixelBuffer out =
        HomographySampler::sample(source, 4, 2, {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1});
    // Source x = 0.25, 0.75, 1.25, 1.75 -> between centres 0.5 and 1.5 (or beyond, fading).
    const float expectedRed[4] = {0.0f, 0.25f, 0.75f, 0.75f};
    const float expectedAlpha[4] = {0.75f, 1.0f, 1.0f, 0.75f};
    for (int x = 0; x < 4; ++x) {
        // Rows: source y = 0.25 and 0.75, a quarter outside at the top and bottom edges.
        EXPECT_NEAR(out.pixel(x, 0).r, expectedRed[x] * 0.75f, 1e-6f) << x;
        EXPECT_NEAR(out.pixel(x, 0).a, expectedAlpha[x] * 0.75f, 1e-6f) << x;
        EXPECT_NEAR(out.pixel(x, 1).a, expectedAlpha[x] * 0.75f, 1e-6f) << x;
    }
}

TEST(HomographySampler, OutsideTheSourceIsTransparent) {
    const PixelBuffer source(8, 8, Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    const PixelBuffer out = HomographySampler::sample(source, 8, 8, translation(100, -50));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_TRUE(isTransparent(out.pixel(x, y)));
        }
    }
}

TEST(HomographySampler, PixelsWithoutPositiveWAreTransparent) {
    const PixelBuffer source(8, 8, Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    // w = 1 - (x + 0.5) / 4: positive for the first four columns only.
    const Homography m{1, 0, 0, 0, 1, 0, -0.25, 0, 1};
    const PixelBuffer out = HomographySampler::sample(source, 8, 8, m);
    for (int x = 0; x < 8; ++x) {
        const Rgba p = out.pixel(x, 0);
        EXPECT_TRUE(std::isfinite(p.r) && std::isfinite(p.a)) << x;
        if (x >= 4) {
            EXPECT_TRUE(isTransparent(p)) << x;
        }
    }
    EXPECT_GT(out.pixel(0, 2).a, 0.0f);

    // Everything behind the eye, or a matrix that is not finite.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Homography& bad :
         {Homography{1, 0, 0, 0, 1, 0, 0, 0, -1}, Homography{1, 0, 0, 0, 1, 0, 0, 0, 0},
          Homography{nan, 0, 0, 0, 1, 0, 0, 0, 1}}) {
        const PixelBuffer empty = HomographySampler::sample(source, 8, 8, bad);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                EXPECT_TRUE(isTransparent(empty.pixel(x, y)));
            }
        }
    }
}

// One-pixel black and white checks, shrunk about 11 times (256 / 23) with a slight turn: plain
// bilinear sampling picks near-random checks (moire), the prefiltered sampler gives even grey.
TEST(HomographySampler, PrefilterKeepsAShrunkCheckerboardGrey) {
    PixelBuffer source(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const float v = ((x + y) % 2 == 0) ? 1.0f : 0.0f;
            source.setPixel(x, y, Rgba{v, v, v, 1.0f});
        }
    }
    const double scale = 256.0 / 23.0;
    const double angle = 0.05;
    const double c = std::cos(angle) * scale;
    const double s = std::sin(angle) * scale;
    // Rotate about the centres of both images.
    const Homography m{c, -s, 128 - c * 8.5 + s * 8.5, s, c, 128 - s * 8.5 - c * 8.5, 0, 0, 1};

    const auto spread = [&](HomographySampler::Prefilter prefilter, double& mean) {
        const PixelBuffer out = HomographySampler::sample(source, 17, 17, m, prefilter);
        double sum = 0.0;
        double worst = 0.0;
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 17; ++x) {
                sum += out.pixel(x, y).r;
                worst = std::max(worst, std::abs(out.pixel(x, y).r - 0.5));
            }
        }
        mean = sum / (17 * 17);
        return worst;
    };
    double mean = 0.0;
    EXPECT_LT(spread(HomographySampler::Prefilter::Automatic, mean), 0.05);
    EXPECT_NEAR(mean, 0.5, 0.02);
    EXPECT_GT(spread(HomographySampler::Prefilter::None, mean), 0.2);
}

TEST(HomographySampler, SlightShrinkingStaysSharp) {
    const PixelBuffer source = imagingtest::blockPicture(44, 33);
    const Homography shrink{1.1, 0, 0, 0, 1.1, 0, 0, 0, 1};
    const PixelBuffer prefiltered = HomographySampler::sample(source, 40, 30, shrink);
    const PixelBuffer plain =
        HomographySampler::sample(source, 40, 30, shrink, HomographySampler::Prefilter::None);
    EXPECT_EQ(imagingtest::maxLevelDifference(prefiltered, plain), 0.0f);
}

// The plain sampler against the definition, pixel by pixel in double precision: the centre
// mapped through the matrix, nothing where w is not positive, the four nearest source pixels
// weighted bilinearly, transparent beyond the source.
PixelBuffer exactBilinear(const PixelBuffer& source, int width, int height, const Homography& m) {
    PixelBuffer out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double w = m[6] * px + m[7] * py + m[8];
            if (!(w > 0.0)) {
                continue;
            }
            const double fx = (m[0] * px + m[1] * py + m[2]) / w - 0.5;
            const double fy = (m[3] * px + m[4] * py + m[5]) / w - 0.5;
            const double x0 = std::floor(fx);
            const double y0 = std::floor(fy);
            double sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const double sx = x0 + i;
                    const double sy = y0 + j;
                    if (sx < 0 || sy < 0 || sx >= source.width() || sy >= source.height()) {
                        continue;
                    }
                    const double weight =
                        (i == 0 ? 1.0 - (fx - x0) : fx - x0) * (j == 0 ? 1.0 - (fy - y0) : fy - y0);
                    const Rgba p = source.pixel(static_cast<int>(sx), static_cast<int>(sy));
                    sum[0] += weight * p.r;
                    sum[1] += weight * p.g;
                    sum[2] += weight * p.b;
                    sum[3] += weight * p.a;
                }
            }
            out.setPixel(x, y,
                         Rgba{static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                              static_cast<float>(sum[2]), static_cast<float>(sum[3])});
        }
    }
    return out;
}

// Every pixel of the plain (unfiltered) sampler lies close to the exact bilinear value: inside
// the source, along its edges, past them, and on sizes that leave odd pixels at the ends of
// rows. Maps without perspective, and those whose positions curve too fast along a row to be
// stepped, agree within float rounding; gentle perspective steps the positions, each within a
// 256th of a pixel along each axis, so a value within a 128th of the largest step between
// neighbouring source pixels (at most 1 here). Premultiplied colour never exceeds its alpha.
TEST(HomographySampler, PlainSamplingMatchesExactBilinear) {
    constexpr float kExact = 2e-6f;
    constexpr float kStepped = 2.0f / 256.0f + kExact;
    const double c = std::cos(0.35);
    const double s = std::sin(0.35);
    const struct {
        const char* name;
        int sourceWidth;
        int sourceHeight;
        Homography map;
        int width;
        int height;
        float tolerance;
    } cases[] = {
        {"turned, with perspective",
         211,
         157,
         {c, -s, 60, s, c, -30, 7e-4, -4e-4, 1},
         203,
         161,
         kExact},
        {"gentle perspective, stepped",
         300,
         200,
         {c, -s, 60, s, c, -30, 3e-5, 2e-5, 1},
         203,
         161,
         kStepped},
        {"gentle tilt past the edges, stepped",
         90,
         70,
         {1.1, 0.05, -9, -0.02, 1.05, -7, 3e-5, 0, 1},
         110,
         90,
         kStepped},
        // w falls from 1 to about 0.05 across the picture: source steps of 1 to 20 pixels.
        {"strong tilt along x", 300, 200, {1, 0, 0, 0, 1, 0, 0.0047, 0, 1}, 199, 133, kExact},
        {"strong tilt along both",
         300,
         200,
         {0.8, 0.3, 10, -0.2, 1.1, 5, 0.003, 0.0041, 1},
         131,
         97,
         kExact},
        {"enlarged past every edge",
         37,
         23,
         {0.31, 0.02, -4, -0.03, 0.29, -3, 0, 0, 1},
         150,
         99,
         kExact},
        {"partly outside", 64, 48, {1, 0, 40.25, 0, 1, -20.75, 0, 0, 1}, 64, 48, kExact},
        {"one source pixel", 1, 1, {0.1, 0, 0, 0, 0.1, 0, 0, 0, 1}, 17, 13, kExact},
        {"one source row", 90, 1, {0.9, 0.01, 0, 0, 0.05, 0, 0, 0, 1}, 101, 21, kExact},
        {"one destination pixel", 50, 40, {1, 0, 20.3, 0, 1, 15.6, 0, 0, 1}, 1, 1, kExact},
        {"one destination column", 50, 40, {1, 0.2, 20.3, 0.1, 1, 0.6, 0, 0, 1}, 1, 39, kExact},
        {"odd widths", 67, 65, {0.98, 0.05, 1.3, -0.04, 1.01, 0.2, 3e-5, 1e-5, 1}, 67, 3, kStepped},
        {"behind the eye on the right", 64, 64, {1, 0, 0, 0, 1, 0, -0.02, 0, 1}, 97, 20, kExact},
    };
    for (const auto& k : cases) {
        const PixelBuffer source = imagingtest::blockPicture(k.sourceWidth, k.sourceHeight, 7);
        const PixelBuffer actual = HomographySampler::sample(source, k.width, k.height, k.map,
                                                             HomographySampler::Prefilter::None);
        const PixelBuffer expected = exactBilinear(source, k.width, k.height, k.map);
        ASSERT_EQ(actual.width(), k.width) << k.name;
        float worst = 0.0f;
        bool alphaHolds = true;
        for (int y = 0; y < k.height; ++y) {
            for (int x = 0; x < k.width; ++x) {
                const Rgba a = actual.pixel(x, y);
                const Rgba b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g),
                                  std::abs(a.b - b.b), std::abs(a.a - b.a)});
                alphaHolds = alphaHolds && std::max({a.r, a.g, a.b}) <= a.a + 1e-5f;
            }
        }
        EXPECT_LE(worst, k.tolerance) << k.name;
        EXPECT_TRUE(alphaHolds) << k.name;
    }
}

// A destination larger than the caches is written past them, a whole row at a time or, when
// its rows are an odd number of pixels long, in pieces that are not all aligned. (The map's
// slight perspective steps the positions: within two 8-bit levels, as above.)
TEST(HomographySampler, LargeDestinationsMatchExactBilinear) {
    const PixelBuffer source = imagingtest::blockPicture(120, 90, 3);
    const Homography map{0.1, 0.01, 2, -0.008, 0.09, 4, 0.00002, 0.00001, 1};
    for (const int width : {1024, 1025}) {
        const PixelBuffer actual =
            HomographySampler::sample(source, width, 1030, map, HomographySampler::Prefilter::None);
        const PixelBuffer expected = exactBilinear(source, width, 1030, map);
        EXPECT_LE(imagingtest::maxLevelDifference(actual, expected), 2.0f) << width;
    }
}

TEST(HomographySampler, InverseUndoesAMap) {
    const Homography m{1.2, 0.1, 5, -0.2, 0.9, 3, 0.001, 0.002, 1};
    const auto inverse = HomographySampler::invert(m);
    ASSERT_TRUE(inverse);
    const Homography product = HomographySampler::multiply(m, *inverse);
    const Homography identity = HomographySampler::identity();
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(product[i], identity[i], 1e-12);
    }
    EXPECT_FALSE(HomographySampler::invert({1, 2, 3, 2, 4, 6, 0, 0, 1}));
}

} // namespace

namespace {

// The 8-bit path agrees with the float path within a level or two on a turn with perspective,
// on a strong shrink (prefiltered) and at the transparent surroundings.
TEST(HomographySampler, EightBitImagesMatchTheFloatPath) {
    const PixelBuffer source = imagingtest::blockPicture(300, 200);
    const gfx::Image image = imaging::GfxBridge::toImage(source);
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    const struct {
        Homography map;
        int width;
        int height;
    } cases[] = {
        {{c * 0.9, -s * 0.9, 60, s * 0.9, c * 0.9, -20, 0.0004, -0.0002, 1}, 260, 220},
        {{7.3, 0.4, 3, -0.2, 6.9, 5, 0, 0, 1}, 40, 28},
        // Shrinking by 1.2 to 2.6 across the picture: every pixel blends two levels.
        {{1.6, 0.1, 4, 0.05, 1.3, 2, 0.0025, 0.001, 1}, 150, 120},
        // Slight shrinking only (below the prefilter's start): the source itself.
        {{1.15, 0, 0.3, 0, 1.1, 0.7, 0, 0, 1}, 250, 170},
    };
    for (const auto& k : cases) {
        const PixelBuffer expected = HomographySampler::sample(source, k.width, k.height, k.map);
        const gfx::Image actual =
            HomographySampler::sampleImage(image, k.width, k.height, k.map, 2);
        ASSERT_EQ(actual.pixelWidth(), k.width);
        ASSERT_EQ(actual.scale(), 2);
        const gfx::Image reference = imaging::GfxBridge::toImage(expected);
        int worst = 0;
        for (int y = 0; y < k.height; ++y) {
            for (int x = 0; x < k.width; ++x) {
                const auto a = actual.pixelRGBA8(x, y);
                const auto b = reference.pixelRGBA8(x, y);
                for (int ch = 0; ch < 4; ++ch) {
                    worst = std::max(worst, std::abs(int(a[ch]) - int(b[ch])));
                }
            }
        }
        EXPECT_LE(worst, 2) << k.width << " x " << k.height;
    }
    EXPECT_TRUE(HomographySampler::sampleImage({}, 10, 10, HomographySampler::identity()).isNull());
}

} // namespace

namespace {

/// Worst channel difference between two same-sized word buffers.
int worstWordDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            worst =
                std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
        }
    }
    return worst;
}

// A kept source makes its levels as maps first need them and reuses them: whatever the order
// of the maps (shallow, deep, shallow again, none), each sampling gives exactly what a fresh
// one-shot sampling of the same map gives, including the rows' stride.
TEST(HomographySource, ReusedLevelsSampleAsAFreshSourceDoes) {
    const gfx::Image image = imaging::GfxBridge::toImage(imagingtest::blockPicture(301, 203));
    const auto* pixels = image.pixels();
    ASSERT_NE(pixels, nullptr);
    const imaging::HomographySource kept(image);
    EXPECT_EQ(kept.width(), 301);
    EXPECT_EQ(kept.height(), 203);
    const double c = std::cos(0.2);
    const double s = std::sin(0.2);
    const Homography maps[] = {
        {1.7 * c, -1.7 * s, 20, 1.7 * s, 1.7 * c, -10, 0.001, 0, 1},
        {9.5, 0.3, 1, -0.4, 8.8, 2, 0, 0.0005, 1},
        {1.7 * c, -1.7 * s, 20, 1.7 * s, 1.7 * c, -10, 0.001, 0, 1},
        {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1},
    };
    const int width = 90;
    const int height = 70;
    const std::size_t stride = width + 7;
    for (const auto& map : maps) {
        std::vector<std::uint32_t> reused(stride * height, 0xDEADBEEFu);
        std::vector<std::uint32_t> fresh(stride * height, 0xDEADBEEFu);
        kept.sampleInto(reused.data(), width, height, stride, map);
        HomographySampler::sampleWords(pixels->words(), pixels->width(), pixels->height(),
                                       fresh.data(), width, height, stride, map);
        EXPECT_EQ(worstWordDifference(reused, fresh), 0);
        // The padding past each row is left alone.
        EXPECT_EQ(reused[width], 0xDEADBEEFu);
    }
    // A null picture samples as transparent.
    std::vector<std::uint32_t> empty(4, 0xFFFFFFFFu);
    imaging::HomographySource(gfx::Image())
        .sampleInto(empty.data(), 2, 2, 2, HomographySampler::identity());
    EXPECT_EQ(empty, std::vector<std::uint32_t>(4, 0u));
}

} // namespace

namespace {

// Rows are sampled several pixels at a time where the processor allows it, and pixel by pixel
// in rows narrower than that. Narrow windows of each destination must therefore give exactly
// the pixels of the whole: across the source's edges, outside it, behind the eye, on one level,
// blending two levels, and where neighbouring pixels sit on different levels.
TEST(HomographySource, NarrowWindowsSampleAsTheWholeRowDoes) {
    const gfx::Image image = imaging::GfxBridge::toImage(imagingtest::blockPicture(97, 61));
    const imaging::HomographySource source(image);
    const double c = std::cos(0.35);
    const double s = std::sin(0.35);
    const struct {
        const char* name;
        Homography map;
        HomographySampler::Prefilter prefilter;
    } cases[] = {
        {"enlarged, edges inside",
         {0.8 * c, -0.8 * s, 20, 0.8 * s, 0.8 * c, -8, 0, 0, 1},
         HomographySampler::Prefilter::Automatic},
        {"tilted past the eye",
         {c, -s, 10, s, c, 5, 0.004, 0.02, 0.3},
         HomographySampler::Prefilter::None},
        {"shrunk, two levels",
         {1.6 * c, -1.6 * s, 30, 1.6 * s, 1.6 * c, -25, 0, 0, 1},
         HomographySampler::Prefilter::Automatic},
        // Shrinking grows down the rows through a whole level, crossing it within groups.
        {"shrinking across a level",
         {1.3, 0.05, -4, 0.02, 1.3, -6, 0.0, 0.012, 1},
         HomographySampler::Prefilter::Automatic},
    };
    const int width = 67;
    const int height = 45;
    const int window = 7;
    for (const auto& k : cases) {
        std::vector<std::uint32_t> whole(static_cast<std::size_t>(width) * height);
        source.sampleInto(whole.data(), width, height, width, k.map, k.prefilter);
        std::vector<std::uint32_t> part(static_cast<std::size_t>(window) * height);
        for (int left = 0; left + window <= width; ++left) {
            // Destination pixel x of the window is pixel left + x of the whole.
            const Homography shifted = HomographySampler::multiply(k.map, translation(left, 0));
            source.sampleInto(part.data(), window, height, window, shifted, k.prefilter);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < window; ++x) {
                    ASSERT_EQ(part[static_cast<std::size_t>(y * window + x)],
                              whole[static_cast<std::size_t>(y * width + left + x)])
                        << k.name << " at " << left + x << ", " << y;
                }
            }
        }
    }
}

} // namespace

namespace {

// The in-motion prefilter takes whole levels: where the shrinking is a whole power of two it
// gives exactly the blended prefilter's picture, below the prefilter's start the source's own,
// and between levels it still averages fine detail instead of aliasing it.
TEST(HomographySource, NearestLevelTakesWholeLevels) {
    std::vector<std::uint32_t> checks(256 * 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            checks[static_cast<std::size_t>(y * 256 + x)] =
                (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    const gfx::Image blocks = imaging::GfxBridge::toImage(imagingtest::blockPicture(256, 256));
    const imaging::HomographySource blockSource(blocks);
    const imaging::HomographySource checkSource(checks.data(), 256, 256);
    const auto sampled = [](const imaging::HomographySource& source, double scale,
                            HomographySampler::Prefilter prefilter) {
        std::vector<std::uint32_t> out(40 * 40);
        source.sampleInto(out.data(), 40, 40, 40, {scale, 0, 3, 0, scale, 5, 0, 0, 1}, prefilter);
        return out;
    };
    using P = HomographySampler::Prefilter;
    for (const double scale : {2.0, 4.0}) {
        EXPECT_EQ(sampled(blockSource, scale, P::NearestLevel),
                  sampled(blockSource, scale, P::Automatic))
            << scale;
    }
    EXPECT_EQ(sampled(blockSource, 1.1, P::NearestLevel), sampled(blockSource, 1.1, P::None));
    // Shrunk about 3 times: whole levels 1 and 2 both average the checks to grey.
    for (const std::uint32_t pixel : sampled(checkSource, 2.9, P::NearestLevel)) {
        EXPECT_NEAR(static_cast<int>(pixel & 255), 128, 8);
    }
}

} // namespace
