// The narrow blur rendered into premultiplied bytes goes in 16-bit fixed point: against the
// exact Gaussian of the float values (rounded to bytes) it stays within one level, and far
// less on average, at the edges, on tiny and odd-sized pictures and over values a colour
// filter pushed out of range.

#include "platform/imaging/FixedGaussian.h"
#include "platform/imaging/Blur.h"
#include "platform/imaging/Recipe.h"

#include "tests/platform/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using imaging::FixedGaussian;
using imaging::IntRect;
using imaging::PixelBuffer;
using imaging::PixelFormat;
using imaging::Recipe;

struct FixedBlurCase {
    std::string name;
    double sigma;
    int width;
    int height;
    /// What comes before the blur: nothing, or colour controls that push values out of range
    /// and colour above alpha.
    bool colours;
    /// Empty: the whole picture.
    IntRect region;
};

Recipe fixedBlurInput(const FixedBlurCase& c) {
    const Recipe source(imagingtest::blockPicture(c.width, c.height, 11));
    return c.colours ? source.applying(imaging::ColorControls{1.6f, 0.25f, 1.4f}) : source;
}

class FixedGaussianAgainstExact : public ::testing::TestWithParam<FixedBlurCase> {};

TEST_P(FixedGaussianAgainstExact, StaysWithinOneLevelAndATenthOnAverage) {
    const FixedBlurCase& c = GetParam();
    ASSERT_TRUE(FixedGaussian::suits(c.sigma, PixelFormat::Bgra8Premultiplied));
    const Recipe input = fixedBlurInput(c);
    const IntRect region = c.region.isEmpty() ? input.extent().rect() : c.region;
    // The exact blur of the unclamped float values, cut to the region, then rounded to bytes.
    const PixelBuffer exact =
        imagingtest::referenceGaussian(input.render(), c.sigma).copyRect(region);
    for (const PixelFormat format :
         {PixelFormat::Bgra8Premultiplied, PixelFormat::Rgba8Premultiplied}) {
        const std::vector<std::uint8_t> expected = exact.toBytes(format);
        std::vector<std::uint8_t> bytes(expected.size(), 0xAB);
        ASSERT_TRUE(input.blurred(c.sigma).renderInto(
            region, bytes, static_cast<std::size_t>(region.width) * 4, format));
        int worst = 0;
        double total = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const int difference = std::abs(int{bytes[i]} - int{expected[i]});
            worst = std::max(worst, difference);
            total += difference;
        }
        EXPECT_LE(worst, 1);
        // (Over a handful of pixels one rounding step is already a large average.)
        if (bytes.size() >= 400) {
            EXPECT_LE(total / static_cast<double>(bytes.size()), 0.1);
        }
        // Premultiplied: no colour above its alpha, whatever the controls did.
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            ASSERT_LE(bytes[i], bytes[i + 3]) << "pixel " << i / 4;
            ASSERT_LE(bytes[i + 1], bytes[i + 3]) << "pixel " << i / 4;
            ASSERT_LE(bytes[i + 2], bytes[i + 3]) << "pixel " << i / 4;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FixedGaussianAgainstExact,
    ::testing::Values(
        // Straight from the source's rows, and through colour controls (bands evaluated).
        FixedBlurCase{"Sigma2", 2.0, 97, 61, false, {}},
        FixedBlurCase{"Sigma2AfterControls", 2.0, 97, 61, true, {}},
        FixedBlurCase{"SmallestKernel", 0.3, 40, 30, true, {}},
        FixedBlurCase{"WidestKernel", 2.49, 70, 45, false, {}},
        // More rows than one task's band, and an odd width whose row ends are not a whole
        // vector.
        FixedBlurCase{"TallOddWidth", 1.5, 37, 301, true, {}},
        // Pictures smaller than the kernel's reach: edges repeated on both sides at once.
        FixedBlurCase{"OnePixel", 2.0, 1, 1, false, {}},
        FixedBlurCase{"OneRow", 2.0, 23, 1, true, {}},
        FixedBlurCase{"OneColumn", 1.0, 1, 19, false, {}},
        FixedBlurCase{"Tiny", 2.0, 3, 2, true, {}},
        // Regions: inside (the reach comes from pixels around it), at a corner (the reach cut
        // by the picture's edges).
        FixedBlurCase{"InnerRegion", 2.0, 90, 80, true, {17, 9, 41, 50}},
        FixedBlurCase{"CornerRegion", 2.0, 90, 80, false, {70, 66, 20, 14}}),
    imagingtest::caseName<FixedBlurCase>);

TEST(FixedGaussian, AUniformPictureStaysUniformToItsEdges) {
    const imaging::Rgba color = imaging::Rgba::fromStraight(0.31f, 0.62f, 0.97f, 0.8f);
    for (const double sigma : {0.7, 2.0}) {
        const Recipe blurred = Recipe(PixelBuffer(29, 17, color)).blurred(sigma);
        std::vector<std::uint8_t> bytes(29 * 17 * 4);
        ASSERT_TRUE(
            blurred.renderInto({0, 0, 29, 17}, bytes, 29 * 4, PixelFormat::Bgra8Premultiplied));
        for (std::size_t i = 4; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i], bytes[i % 4]) << "sigma " << sigma << ", byte " << i;
        }
    }
}

TEST(FixedGaussian, WeightsAreTheSymmetricKernelSummingToOne) {
    for (const double sigma : {0.3, 1.0, 2.0, 2.49}) {
        const FixedGaussian gaussian(sigma);
        const auto& w = gaussian.weights();
        EXPECT_EQ(gaussian.reach(), imaging::Blur::gaussianReach(sigma));
        std::int32_t total = w[0];
        for (std::size_t j = 1; j < w.size(); ++j) {
            EXPECT_LE(w[j], w[j - 1]) << "sigma " << sigma;
            total += 2 * w[j];
        }
        EXPECT_EQ(total, 1 << FixedGaussian::kWeightBits) << "sigma " << sigma;
    }
}

TEST(FixedGaussian, OnlyNarrowBlursIntoPremultipliedBytesTakeThisRoad) {
    EXPECT_TRUE(FixedGaussian::suits(2.0, PixelFormat::Rgba8Premultiplied));
    EXPECT_FALSE(FixedGaussian::suits(0.0, PixelFormat::Bgra8Premultiplied));
    EXPECT_FALSE(
        FixedGaussian::suits(imaging::Blur::kRecursiveFromSigma, PixelFormat::Bgra8Premultiplied));
    EXPECT_FALSE(FixedGaussian::suits(2.0, PixelFormat::Bgra8Straight));
}

TEST(FixedGaussian, ZeroSigmaGivesTheSourceBytes) {
    const PixelBuffer source = imagingtest::blockPicture(13, 9, 5);
    std::vector<std::uint8_t> bytes(13 * 9 * 4);
    ASSERT_TRUE(Recipe(source).blurred(0.0).renderInto({0, 0, 13, 9}, bytes, 13 * 4,
                                                       PixelFormat::Bgra8Premultiplied));
    EXPECT_EQ(bytes, source.toBytes(PixelFormat::Bgra8Premultiplied));
}

// A picture on shared 8-bit pixels (a photo's image) keeps its bytes, and the narrow blur reads
// them directly.
// Whatever the byte order, alpha, stride, size or region, it must give the bytes the same
// picture gives when its floats were made first.
struct ByteRoadCase {
    std::string name;
    PixelFormat sourceFormat;
    double sigma;
    int width;
    int height;
    /// Bytes of padding after each source row.
    std::size_t padding;
    /// Empty: the whole picture.
    IntRect region;
};

class FixedGaussianByteRoad : public ::testing::TestWithParam<ByteRoadCase> {};

TEST_P(FixedGaussianByteRoad, GivesTheBytesOfTheFloatSource) {
    const ByteRoadCase& c = GetParam();
    const std::size_t stride = static_cast<std::size_t>(c.width) * 4 + c.padding;
    // Source bytes in the case's format, padding filled with bytes that must never be read.
    const std::vector<std::uint8_t> packed =
        imagingtest::blockPicture(c.width, c.height, 23).toBytes(c.sourceFormat);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(
        stride * static_cast<std::size_t>(c.height), 0xEE);
    for (int y = 0; y < c.height; ++y) {
        std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(y) * c.width * 4, c.width * 4,
                    bytes->begin() + static_cast<std::ptrdiff_t>(stride * y));
    }
    const PixelBuffer byteSource =
        PixelBuffer::fromSharedBytes(bytes, *bytes, c.width, c.height, stride, c.sourceFormat);
    ASSERT_TRUE(byteSource.sourceBytes().has_value());
    PixelBuffer floatSource = byteSource;
    floatSource.data(); // a write access: the copy becomes a plain float buffer
    ASSERT_FALSE(floatSource.sourceBytes().has_value());

    const IntRect region = c.region.isEmpty() ? byteSource.bounds() : c.region;
    for (const PixelFormat format :
         {PixelFormat::Bgra8Premultiplied, PixelFormat::Rgba8Premultiplied}) {
        const std::size_t rowBytes = static_cast<std::size_t>(region.width) * 4;
        std::vector<std::uint8_t> expected(rowBytes * static_cast<std::size_t>(region.height));
        std::vector<std::uint8_t> actual(expected.size(), 0xAB);
        ASSERT_TRUE(
            Recipe(floatSource).blurred(c.sigma).renderInto(region, expected, rowBytes, format));
        ASSERT_TRUE(
            Recipe(byteSource).blurred(c.sigma).renderInto(region, actual, rowBytes, format));
        EXPECT_EQ(actual, expected);
    }
    // The render made no float copy of the shared source.
    EXPECT_TRUE(byteSource.sourceBytes().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FixedGaussianByteRoad,
    ::testing::Values(
        ByteRoadCase{"Rgba", PixelFormat::Rgba8Premultiplied, 2.0, 97, 61, 0, {}},
        ByteRoadCase{"CairoOrderPadded", PixelFormat::Bgra8Premultiplied, 2.0, 97, 61, 12, {}},
        // Straight colour is premultiplied on the way in, a row at a time.
        ByteRoadCase{"Straight", PixelFormat::Rgba8Straight, 1.5, 40, 33, 0, {}},
        ByteRoadCase{"StraightCairoOrder", PixelFormat::Bgra8Straight, 2.0, 21, 17, 4, {}},
        // Row ends that are not a whole vector of pixels, more rows than one task takes.
        ByteRoadCase{"TallOddWidth", PixelFormat::Bgra8Premultiplied, 2.49, 37, 301, 0, {}},
        ByteRoadCase{"OnePixel", PixelFormat::Bgra8Premultiplied, 2.0, 1, 1, 0, {}},
        ByteRoadCase{"Tiny", PixelFormat::Rgba8Premultiplied, 0.5, 3, 2, 8, {}},
        ByteRoadCase{"OneColumn", PixelFormat::Bgra8Premultiplied, 1.0, 1, 19, 0, {}},
        ByteRoadCase{
            "InnerRegion", PixelFormat::Bgra8Premultiplied, 2.0, 90, 80, 0, {17, 9, 41, 50}},
        ByteRoadCase{
            "CornerRegion", PixelFormat::Rgba8Premultiplied, 2.0, 90, 80, 4, {70, 66, 20, 14}},
        // No blur: the bytes are read for the region without any filter.
        ByteRoadCase{"SigmaZero", PixelFormat::Bgra8Premultiplied, 0.0, 29, 13, 0, {3, 2, 20, 9}},
        // Wider blurs take the float filter over the same bytes.
        ByteRoadCase{"WideBlur", PixelFormat::Bgra8Premultiplied, 6.0, 64, 40, 0, {}}),
    imagingtest::caseName<ByteRoadCase>);

} // namespace
