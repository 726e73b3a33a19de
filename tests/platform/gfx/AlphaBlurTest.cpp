// The shadow blur of an alpha plane (three box passes) against a true Gaussian, for narrow and
// wide blurs. (Shadows reduce wide blurs before they get here: SoftShadowTest.)

#include "platform/gfx/AlphaBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

/// The share of a Gaussian of `sigma` centred on `x` that falls on pixels [a, b).
double gaussianShare(double x, double a, double b, double sigma) {
    const double s = sigma * std::sqrt(2.0);
    return 0.5 * (std::erf((b - x) / s) - std::erf((a - x) / s));
}

TEST(AlphaBlur, ASquareBlursLikeAGaussianAtEveryWidth) {
    struct Case {
        double sigma;
        int tolerance; // levels of 255
    };
    // (Below about 2 pixels three boxes are a coarse Gaussian; such shadows are hardly seen.)
    const std::vector<Case> cases{{2, 8}, {3, 6}, {7.9, 6}, {8, 7}, {12, 7}, {20, 7}, {40, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        const int side = 48;
        const int margin = static_cast<int>(std::ceil(4 * c.sigma)) + 3;
        const int width = side + 2 * margin + 5; // odd sizes
        const int height = side + 2 * margin + 2;
        const int stride = width + 3;
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride * height), 0);
        for (int y = margin; y < margin + side; ++y) {
            std::fill_n(plane.begin() + y * stride + margin, side, std::uint8_t{255});
        }
        gfx::detail::blurAlphaPlane(plane.data(), width, height, stride, c.sigma);

        int worst = 0;
        double total = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double expected =
                    255 * gaussianShare(x + 0.5, margin, margin + side, c.sigma) *
                    gaussianShare(y + 0.5, margin, margin + side, c.sigma);
                const int actual = plane[static_cast<std::size_t>(y * stride + x)];
                worst = std::max(worst, static_cast<int>(std::lround(std::abs(actual - expected))));
                total += actual;
            }
        }
        EXPECT_LE(worst, c.tolerance);
        // Nothing is lost or made up: the plane's sum stays that of the square (within 1%).
        EXPECT_NEAR(total, 255.0 * side * side, 0.01 * 255.0 * side * side);
        // The bytes between rows (the stride's padding) are left alone.
        for (int y = 0; y < height; ++y) {
            for (int x = width; x < stride; ++x) {
                ASSERT_EQ(plane[static_cast<std::size_t>(y * stride + x)], 0);
            }
        }
    }
}

TEST(AlphaBlur, EmptyAndFullPlanesStayAsTheyAreInside) {
    for (const double sigma : {2.0, 10.0, 30.0}) {
        SCOPED_TRACE(sigma);
        const int width = 300;
        const int height = 260;
        std::vector<std::uint8_t> empty(static_cast<std::size_t>(width * height), 0);
        gfx::detail::blurAlphaPlane(empty.data(), width, height, width, sigma);
        EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](std::uint8_t v) { return v == 0; }));

        std::vector<std::uint8_t> full(static_cast<std::size_t>(width * height), 255);
        gfx::detail::blurAlphaPlane(full.data(), width, height, width, sigma);
        // Zeros lie beyond the edges, so only pixels farther than the blur's reach stay full.
        const int reach = static_cast<int>(std::ceil(3.5 * sigma)) + 4;
        for (int y = reach; y < height - reach; ++y) {
            for (int x = reach; x < width - reach; ++x) {
                ASSERT_GE(full[static_cast<std::size_t>(y * width + x)], 254) << x << ", " << y;
            }
        }
    }
}

} // namespace
