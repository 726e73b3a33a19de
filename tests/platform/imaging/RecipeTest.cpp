/*
 * Tests Recipe, a chain of image operations over a source buffer. Each applying, croppedTo,
 * clampedToExtent or blurred call returns a new recipe and leaves the one it was called on
 * unchanged. The tests check that the extent of a chain is known before rendering, that crop,
 * clamp and blur map regions as expected, and that pixels outside the extent render transparent.
 * Blurs are checked against Blur::gaussian over the whole buffer. Operations that cannot be used
 * are logged and dropped, and renders from several threads must agree bit for bit.
 */
#include "platform/imaging/Recipe.h"

#include "platform/base/Log.h"
#include "platform/imaging/Blur.h"
#include "platform/imaging/ColorFilters.h"

#include "tests/platform/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using imaging::Extent;
using imaging::IntRect;
using imaging::PixelBuffer;
using imaging::Recipe;
using imaging::Rgba;

// Sizes are compared first, so memcmp only runs over buffers of the same floatCount; comparing
// bits is stricter than maxLevelDifference's 8-bit tolerance.
bool sameBits(const PixelBuffer& a, const PixelBuffer& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.data(), b.data(), a.floatCount() * sizeof(float)) == 0;
}

TEST(Recipe, AddingAnOperationLeavesTheOriginalAsItWas) {
    const auto source = std::make_shared<const PixelBuffer>(imagingtest::blockPicture(16, 12));
    const PixelBuffer pristine = *source;
    const Recipe plain(source);
    const Recipe brighter = plain.applying(imaging::Exposure{1.0f});
    const Recipe cropped = brighter.croppedTo({2, 2, 4, 4});

    EXPECT_TRUE(plain.operations().empty());
    EXPECT_EQ(brighter.operations().size(), 1u);
    EXPECT_EQ(cropped.operations().size(), 2u);
    // Exposure works pixel by pixel, so the extent stays the source's 16 x 12.
    EXPECT_EQ(brighter.extent(), Extent(IntRect{0, 0, 16, 12}));

    const PixelBuffer brightPixels = brighter.render();
    // The source is shared by pointer, so it is checked both through a render of plain and
    // directly; rendering brighter must not have changed either.
    EXPECT_TRUE(sameBits(plain.render(), pristine));
    EXPECT_TRUE(sameBits(*source, pristine));
    EXPECT_FALSE(sameBits(brightPixels, pristine));
    EXPECT_EQ(cropped.render().width(), 4);
}

struct ExtentCase {
    std::string name;
    Recipe recipe;
    Extent expected;
};

Recipe picture() {
    return Recipe(imagingtest::blockPicture(16, 12));
}

class RecipeExtents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(RecipeExtents, AreKnownWithoutRendering) {
    const ExtentCase& c = GetParam();
    EXPECT_EQ(c.recipe.extent(), c.expected);
    // Infinite extents have no whole-extent render, so only finite ones are rendered and checked
    // for size.
    if (!c.expected.isInfinite()) {
        const PixelBuffer pixels = c.recipe.render();
        EXPECT_EQ(pixels.width(), c.expected.rect().width);
        EXPECT_EQ(pixels.height(), c.expected.rect().height);
    }
}

// Worked extents: crop {4, 3, 100, 100} on 16 x 12 keeps x 4..16 and y 3..12, giving 12 x 9. The
// crop of a crop keeps 2..12 on both axes, then x 0..4 and y 5..25, leaving {2, 5, 2, 7}. A blur
// of sigma 2 grows by 6 on each side: 16 + 12 = 28 and 12 + 12 = 24.
INSTANTIATE_TEST_SUITE_P(
    Table, RecipeExtents,
    ::testing::Values(
        ExtentCase{"source", picture(), Extent(IntRect{0, 0, 16, 12})},
        ExtentCase{"crop", picture().croppedTo({4, 3, 100, 100}), Extent(IntRect{4, 3, 12, 9})},
        ExtentCase{"crop outside", picture().croppedTo({20, 0, 5, 5}), Extent()},
        ExtentCase{"crop of a crop", picture().croppedTo({2, 2, 10, 10}).croppedTo({0, 5, 4, 20}),
                   Extent(IntRect{2, 5, 2, 7})},
        ExtentCase{"clamp", picture().clampedToExtent(), Extent::infinite()},
        ExtentCase{"blurred keeps the extent", picture().blurred(30.0),
                   Extent(IntRect{0, 0, 16, 12})},
        // The raw blur lets the transparent surroundings in: 3 sigma further on each side.
        ExtentCase{"raw blur grows", picture().applying(imaging::GaussianBlur{2.0}),
                   Extent(IntRect{-6, -6, 28, 24})},
        ExtentCase{"constant colour", Recipe::constantColor(Rgba{1, 0, 0, 1}), Extent::infinite()},
        ExtentCase{"constant colour cropped",
                   Recipe::constantColor(Rgba{1, 0, 0, 1}).croppedTo({0, 0, 5, 4}),
                   Extent(IntRect{0, 0, 5, 4})},
        ExtentCase{"empty", Recipe(), Extent()},
        ExtentCase{"empty buffer", Recipe(PixelBuffer()), Extent()}),
    imagingtest::caseName<ExtentCase>);

TEST(Recipe, ConstantColourCroppedToASizeIsUniform) {
    const Rgba color = Rgba::fromStraight(0.1f, 0.8f, 0.3f, 0.6f);
    // A negative crop origin still gives a 5 x 4 render, and every pixel must equal the colour
    // exactly.
    const PixelBuffer pixels = Recipe::constantColor(color).croppedTo({-3, 7, 5, 4}).render();
    ASSERT_EQ(pixels.width(), 5);
    ASSERT_EQ(pixels.height(), 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(pixels.pixel(x, y), color);
        }
    }
}

TEST(Recipe, CropRendersFromTheCropOrigin) {
    const PixelBuffer source = imagingtest::blockPicture(16, 12);
    // Output (x, y) is source (x + 4, y + 3): (4, 4) reads source (8, 7).
    const PixelBuffer pixels = Recipe(source).croppedTo({4, 3, 5, 5}).render();
    EXPECT_EQ(pixels.pixel(0, 0), source.pixel(4, 3));
    EXPECT_EQ(pixels.pixel(4, 4), source.pixel(8, 7));
}

TEST(Recipe, ClampRepeatsTheEdgePixels) {
    const PixelBuffer source = imagingtest::blockPicture(16, 12);
    // Output (x, y) reads source (clamp(x - 2, 0, 15), clamp(y - 3, 0, 11)); e.g. (7, 8) reads (5,
    // 5), and (19, 17) reads the corner (15, 11).
    const PixelBuffer pixels = Recipe(source).clampedToExtent().render({-2, -3, 20, 18});
    ASSERT_EQ(pixels.width(), 20);
    EXPECT_EQ(pixels.pixel(0, 0), source.pixel(0, 0));
    EXPECT_EQ(pixels.pixel(19, 17), source.pixel(15, 11));
    EXPECT_EQ(pixels.pixel(5, 0), source.pixel(3, 0));
    EXPECT_EQ(pixels.pixel(0, 10), source.pixel(0, 7));
    EXPECT_EQ(pixels.pixel(7, 8), source.pixel(5, 5));
}

TEST(Recipe, RegionOutsideTheExtentIsTransparent) {
    // A colour matrix with an alpha bias would paint transparent pixels: it must not reach
    // beyond the extent.
    imaging::ColorMatrix opaque;
    opaque.m[19] = 1.0f;
    // The 4 x 4 crop lands at output 2..5; (0, 0) and (7, 7) fall outside it and must stay fully
    // transparent.
    const PixelBuffer pixels =
        picture().croppedTo({0, 0, 4, 4}).applying(opaque).render({-2, -2, 8, 8});
    EXPECT_EQ(pixels.pixel(0, 0), Rgba{});
    EXPECT_EQ(pixels.pixel(7, 7), Rgba{});
    EXPECT_GT(pixels.pixel(2, 2).a, 0.0f);
}

TEST(Recipe, BlurredMatchesTheBlurOfTheWholeBuffer) {
    const PixelBuffer source = imagingtest::blockPicture(64, 48);
    PixelBuffer expected = source;
    imaging::Blur::gaussian(expected, 6.0);
    const Recipe recipe = Recipe(source).blurred(6.0);
    // The whole render must agree with the direct blur to within a thousandth of a level; a part
    // rendered alone must agree to within half a level.
    EXPECT_LT(imagingtest::maxLevelDifference(recipe.render(), expected), 1e-3f);
    // A part rendered on its own agrees with the same part of the whole.
    const PixelBuffer part = recipe.render({30, 20, 10, 8});
    EXPECT_LT(imagingtest::maxLevelDifference(part, expected.copyRect({30, 20, 10, 8})), 0.5f);
}

TEST(Recipe, BlurOfAClampedImageOutsideItsExtentContinuesTheEdges) {
    const Rgba color{0.2f, 0.3f, 0.4f, 1.0f};
    const Recipe recipe =
        Recipe(PixelBuffer(8, 8, color)).clampedToExtent().applying(imaging::GaussianBlur{3.0});
    // The region lies far outside the 8 x 8 source, but the clamp repeats its single colour
    // without end, so the blur must give that colour back.
    const PixelBuffer pixels = recipe.render({-20, -20, 10, 10});
    imagingtest::expectPixelNear(pixels, 0, 0, color, 1e-5f);
    imagingtest::expectPixelNear(pixels, 9, 9, color, 1e-5f);
}

TEST(Recipe, UnusableOperationsAreLoggedAndLeftOut) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    // Gamma 0, a NaN exposure and a crop of negative width: each is logged and none is added to
    // the chain.
    const Recipe recipe = picture()
                              .applying(imaging::Gamma{0.0f})
                              .applying(imaging::Exposure{std::nanf("")})
                              .croppedTo({0, 0, -4, 5});
    EXPECT_TRUE(recipe.operations().empty());
    EXPECT_EQ(lines.size(), 3u);
    // An infinite image has no whole-extent render.
    EXPECT_TRUE(Recipe::constantColor(Rgba{1, 1, 1, 1}).render().isEmpty());
    EXPECT_EQ(lines.size(), 4u);
}

TEST(Recipe, RendersTheSameOnSeveralThreadsAtOnce) {
    const Recipe recipe = picture()
                              .applying(imaging::ColorControls{1.2f, 0.1f, 0.8f})
                              .blurred(3.0)
                              .applying(imaging::Vignette{1.0f, 0.5f});
    const PixelBuffer expected = recipe.render();
    std::vector<PixelBuffer> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each thread writes only its own result slot; every result must match the single-thread
        // render bit for bit.
        threads.emplace_back([&recipe, &results, i] { results[i] = recipe.render(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const PixelBuffer& result : results) {
        EXPECT_TRUE(sameBits(result, expected));
    }
}

} // namespace
