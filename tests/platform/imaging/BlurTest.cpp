#include "platform/imaging/Blur.h"
#include "platform/imaging/BackdropBlur.h"
#include "platform/imaging/RoundedCornerMask.h"

#include "tests/platform/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using imaging::Blur;
using imaging::PixelBuffer;
using imaging::Rgba;

using imagingtest::referenceGaussian;

struct BlurCase {
    double sigma;
    Blur::Method method;
    int width;
    int height;
};

class GaussianAgainstReference : public ::testing::TestWithParam<BlurCase> {};

TEST_P(GaussianAgainstReference, StaysWithinTwoLevels) {
    const BlurCase c = GetParam();
    const PixelBuffer input = imagingtest::blockPicture(c.width, c.height, 7);
    PixelBuffer blurred = input;
    Blur::gaussian(blurred, c.sigma, c.method);
    const PixelBuffer expected = referenceGaussian(input, c.sigma);
    EXPECT_EQ(blurred.width(), input.width());
    EXPECT_EQ(blurred.height(), input.height());
    EXPECT_LE(imagingtest::maxLevelDifference(blurred, expected), 2.0f) << "sigma " << c.sigma;
}

INSTANTIATE_TEST_SUITE_P(
    Sigmas, GaussianAgainstReference,
    ::testing::Values(BlurCase{0.4, Blur::Method::Automatic, 16, 12},
                      BlurCase{1.0, Blur::Method::Automatic, 64, 48},
                      BlurCase{2.0, Blur::Method::Automatic, 64, 48},
                      BlurCase{2.0, Blur::Method::Recursive, 64, 48},
                      BlurCase{3.0, Blur::Method::Automatic, 64, 48},
                      BlurCase{5.0, Blur::Method::Direct, 64, 48},
                      BlurCase{7.5, Blur::Method::Automatic, 64, 48},
                      // Large against the picture: most of the kernel lies beyond the edges.
                      BlurCase{25.0, Blur::Method::Automatic, 64, 48},
                      BlurCase{50.0, Blur::Method::Automatic, 16, 12},
                      // More lanes than one strip, an odd height for the row tiles.
                      BlurCase{4.0, Blur::Method::Automatic, 80, 13}));

TEST(Blur, UniformPictureStaysUniformToItsEdges) {
    const Rgba color = Rgba::fromStraight(0.2f, 0.6f, 0.9f, 0.75f);
    for (const double sigma : {1.0, 4.0, 40.0}) {
        for (const auto method : {Blur::Method::Direct, Blur::Method::Recursive}) {
            PixelBuffer buffer(33, 21, color);
            Blur::gaussian(buffer, sigma, method);
            for (int y = 0; y < buffer.height(); ++y) {
                for (int x = 0; x < buffer.width(); ++x) {
                    imagingtest::expectPixelNear(buffer, x, y, color, 5e-5f);
                }
            }
        }
    }
}

TEST(Blur, NonPositiveSigmaLeavesPixelsUntouched) {
    const PixelBuffer input = imagingtest::blockPicture(16, 12);
    for (const double sigma : {0.0, -3.0, std::nan("")}) {
        PixelBuffer buffer = input;
        Blur::gaussian(buffer, sigma);
        EXPECT_EQ(imagingtest::maxLevelDifference(buffer, input), 0.0f);
    }
}

TEST(Blur, BoxRadiiMatchTheVariance) {
    for (const double sigma : {1.0, 3.0, 10.0, 50.0}) {
        const auto radii = Blur::boxRadiiForSigma(sigma);
        double variance = 0.0;
        for (const int r : radii) {
            const double width = 2.0 * r + 1.0;
            variance += (width * width - 1.0) / 12.0;
        }
        // Whole box widths cannot hit sigma^2 exactly; they get within one width step.
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.5) << "sigma " << sigma;
    }
}

TEST(Blur, ThreeBoxesApproximateTheGaussian) {
    const PixelBuffer input = imagingtest::blockPicture(64, 48, 3);
    PixelBuffer boxed = input;
    Blur::boxes(boxed, Blur::boxRadiiForSigma(6.0));
    // The exact variance is not reachable with whole boxes: compare against the Gaussian of
    // the variance the boxes do have, with the looser tolerance of a box approximation.
    const auto radii = Blur::boxRadiiForSigma(6.0);
    double variance = 0.0;
    for (const int r : radii) {
        variance += ((2.0 * r + 1.0) * (2.0 * r + 1.0) - 1.0) / 12.0;
    }
    EXPECT_LE(imagingtest::maxLevelDifference(boxed, referenceGaussian(input, std::sqrt(variance))),
              6.0f);
}

TEST(BackdropBlur, BlursAndTintsWithoutDarkeningTheEdges) {
    const Rgba white{1.0f, 1.0f, 1.0f, 1.0f};
    PixelBuffer backdrop(40, 30, white);
    const auto style = imaging::BackdropBlur::dark(2.0);
    imaging::BackdropBlur::apply(backdrop, style);
    // Source-over of the tint on opaque white, the same at the corners as in the middle.
    const float keep = 1.0f - style.tint.a;
    const Rgba expected{style.tint.r + keep, style.tint.g + keep, style.tint.b + keep, 1.0f};
    imagingtest::expectPixelNear(backdrop, 0, 0, expected, 1e-5f);
    imagingtest::expectPixelNear(backdrop, 20, 15, expected, 1e-5f);
    imagingtest::expectPixelNear(backdrop, 39, 29, expected, 1e-5f);
}

TEST(RoundedCornerMask, ClipsCornersWithSoftEdges) {
    PixelBuffer buffer(20, 10, Rgba{0.5f, 0.5f, 0.5f, 1.0f});
    imaging::RoundedCornerMask::apply(buffer, 4.0);
    // Far inside, along the straight edges: untouched.
    EXPECT_EQ(buffer.pixel(10, 5).a, 1.0f);
    EXPECT_EQ(buffer.pixel(10, 0).a, 1.0f);
    EXPECT_EQ(buffer.pixel(0, 5).a, 1.0f);
    // The corner pixel is outside the arc; premultiplied colour goes with alpha.
    EXPECT_EQ(buffer.pixel(0, 0).a, 0.0f);
    EXPECT_EQ(buffer.pixel(0, 0).r, 0.0f);
    // Pixels on the arc are partly covered, symmetric in all four corners.
    const float edge = buffer.pixel(1, 1).a;
    EXPECT_GT(edge, 0.0f);
    EXPECT_LT(edge, 1.0f);
    EXPECT_FLOAT_EQ(buffer.pixel(18, 1).a, edge);
    EXPECT_FLOAT_EQ(buffer.pixel(1, 8).a, edge);
    EXPECT_FLOAT_EQ(buffer.pixel(18, 8).a, edge);
    EXPECT_FLOAT_EQ(buffer.pixel(1, 1).r, 0.5f * edge);
}

} // namespace
