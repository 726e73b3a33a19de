#pragma once

// Small helpers shared by the imaging tests: deterministic test pictures and 8-bit comparison.

#include "platform/imaging/PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace imagingtest {

/// A picture with hard edges and noise: blocks of random premultiplied colours (some
/// semi-transparent), so blurs and samplers see every kind of transition.
inline imaging::PixelBuffer blockPicture(int width, int height, std::uint32_t seed = 1) {
    imaging::PixelBuffer buffer(width, height);
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) & 0xffff) / 65535.0f;
    };
    const int block = 3;
    std::vector<imaging::Rgba> colors;
    const int columns = (width + block - 1) / block;
    const int rows = (height + block - 1) / block;
    for (int i = 0; i < columns * rows; ++i) {
        const float a = next() < 0.3f ? next() : 1.0f;
        colors.push_back(imaging::Rgba::fromStraight(next(), next(), next(), a));
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            buffer.setPixel(x, y,
                            colors[static_cast<std::size_t>((y / block) * columns + x / block)]);
        }
    }
    return buffer;
}

/// The largest difference, in 8-bit levels, between two buffers of the same size.
inline float maxLevelDifference(const imaging::PixelBuffer& a, const imaging::PixelBuffer& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    if (a.width() != b.width() || a.height() != b.height()) {
        return 1e9f;
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.floatCount(); ++i) {
        worst = std::max(worst, std::abs(a.data()[i] - b.data()[i]) * 255.0f);
    }
    return worst;
}

/// A test name from a table case's `name` member (letters and digits kept, others as '_').
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char ch : param.param.name) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

// The slow reference: separable convolution in double precision with the sampled Gaussian,
// taken far enough (6 sigma) that truncation does not matter, edges repeated.
inline imaging::PixelBuffer referenceGaussian(const imaging::PixelBuffer& in, double sigma) {
    const int radius = static_cast<int>(std::ceil(6.0 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double total = 0.0;
    for (int j = -radius; j <= radius; ++j) {
        const double w = std::exp(-0.5 * j * j / (sigma * sigma));
        kernel[static_cast<std::size_t>(j + radius)] = w;
        total += w;
    }
    for (double& w : kernel) {
        w /= total;
    }
    const int width = in.width();
    const int height = in.height();
    std::vector<double> rows(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int j = -radius; j <= radius; ++j) {
                    const int sx = std::clamp(x + j, 0, width - 1);
                    sum += kernel[static_cast<std::size_t>(j + radius)] * in.row(y)[4 * sx + c];
                }
                rows[(static_cast<std::size_t>(y) * width + x) * 4 + c] = sum;
            }
        }
    }
    imaging::PixelBuffer out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int j = -radius; j <= radius; ++j) {
                    const int sy = std::clamp(y + j, 0, height - 1);
                    sum += kernel[static_cast<std::size_t>(j + radius)] *
                           rows[(static_cast<std::size_t>(sy) * width + x) * 4 + c];
                }
                out.row(y)[4 * x + c] = static_cast<float>(sum);
            }
        }
    }
    return out;
}

inline void expectPixelNear(const imaging::PixelBuffer& buffer, int x, int y,
                            const imaging::Rgba& expected, float tolerance = 1e-6f) {
    const imaging::Rgba p = buffer.pixel(x, y);
    EXPECT_NEAR(p.r, expected.r, tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR(p.g, expected.g, tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR(p.b, expected.b, tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR(p.a, expected.a, tolerance) << "at " << x << ", " << y;
}

} // namespace imagingtest
