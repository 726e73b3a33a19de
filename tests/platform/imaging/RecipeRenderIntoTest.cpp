// Rendering straight into 8-bit pixels (band by band, or through the blur's half-float rows)
// gives the bytes of the whole float render, within a level.

#include "platform/imaging/Recipe.h"

#include "platform/base/Log.h"

#include "tests/platform/imaging/ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using imaging::IntRect;
using imaging::PixelBuffer;
using imaging::PixelFormat;
using imaging::Recipe;

struct RenderIntoCase {
    std::string name;
    int width;
    int height;
    std::function<Recipe(const Recipe&)> chain;
    /// Empty: the recipe's whole extent.
    IntRect region;
};

Recipe colours(const Recipe& image) {
    return image.applying(imaging::ColorControls{1.3f, 0.05f, 1.2f})
        .applying(imaging::Vignette{1.0f, 0.4f});
}

class RecipeRenderInto : public ::testing::TestWithParam<RenderIntoCase> {};

TEST_P(RecipeRenderInto, GivesTheBytesOfTheWholeRender) {
    const RenderIntoCase& c = GetParam();
    const Recipe recipe = c.chain(Recipe(imagingtest::blockPicture(c.width, c.height, 7)));
    const IntRect region = c.region.isEmpty() ? recipe.extent().rect() : c.region;
    for (const PixelFormat format : {PixelFormat::Bgra8Premultiplied, PixelFormat::Rgba8Straight}) {
        const std::vector<std::uint8_t> expected = recipe.render(region).toBytes(format);
        // A stride wider than the row: the bytes between rows stay as they were.
        const std::size_t stride = static_cast<std::size_t>(region.width) * 4 + 12;
        std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(region.height), 0xAB);
        ASSERT_TRUE(recipe.renderInto(region, bytes, stride, format));
        int worst = 0;
        for (int y = 0; y < region.height; ++y) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(region.width) * 4; ++i) {
                const int a = expected[static_cast<std::size_t>(y) * region.width * 4 + i];
                const int b = bytes[static_cast<std::size_t>(y) * stride + i];
                worst = std::max(worst, std::abs(a - b));
            }
            for (std::size_t i = static_cast<std::size_t>(region.width) * 4; i < stride; ++i) {
                ASSERT_EQ(bytes[static_cast<std::size_t>(y) * stride + i], 0xAB) << "row " << y;
            }
        }
        EXPECT_LE(worst, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, RecipeRenderInto,
    ::testing::Values(
        // Per-pixel operations: bands of rows over the pool, an odd size, a region partly
        // outside the extent (transparent there).
        RenderIntoCase{"ColoursOddSize", 301, 157, colours, {}},
        RenderIntoCase{"ColoursRegionPartlyOutside", 64, 48, colours, {40, -7, 50, 30}},
        // The chain's blur at the end: narrow (direct) and wide (recursive), the whole picture
        // and a corner region whose reach is cut by the edges.
        RenderIntoCase{"NarrowBlurAtTheEnd", 97, 61,
                       [](const Recipe& r) { return colours(r).blurred(1.5); }, {}},
        RenderIntoCase{"WideBlurAtTheEnd", 131, 203,
                       [](const Recipe& r) { return colours(r).blurred(12.0); }, {}},
        RenderIntoCase{"WideBlurCornerRegion", 131, 203,
                       [](const Recipe& r) { return colours(r).blurred(12.0); },
                       {90, 150, 41, 53}},
        // Wide enough for the blur to go in two panels of columns, tall enough for several
        // bands of rows.
        RenderIntoCase{"BlurInPanelsAndBands", 701, 93,
                       [](const Recipe& r) { return colours(r).blurred(3.0); }, {}},
        RenderIntoCase{"BlurInPanelsInnerRegion", 701, 93,
                       [](const Recipe& r) { return colours(r).blurred(3.0); },
                       {3, 20, 650, 50}},
        // A blur followed by more operations, and an unclamped blur whose extent grows: bands
        // with the blurs' margin.
        RenderIntoCase{"BlurThenColours", 90, 300,
                       [](const Recipe& r) { return colours(r.blurred(5.0)); }, {}},
        RenderIntoCase{"UnclampedBlur", 60, 280,
                       [](const Recipe& r) { return r.applying(imaging::GaussianBlur{4.0}); },
                       {}}),
    imagingtest::caseName<RenderIntoCase>);

TEST(RecipeRenderIntoRefusals, EmptyRegionOrTooFewBytesFailWithALogLine) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    const Recipe recipe = Recipe(imagingtest::blockPicture(10, 10)).blurred(2.0);
    std::vector<std::uint8_t> bytes(10 * 10 * 4);
    EXPECT_FALSE(recipe.renderInto({0, 0, 0, 10}, bytes, 40, PixelFormat::Rgba8Premultiplied));
    EXPECT_FALSE(recipe.renderInto({0, 0, 10, 10}, bytes, 36, PixelFormat::Rgba8Premultiplied));
    bytes.resize(bytes.size() - 1);
    EXPECT_FALSE(recipe.renderInto({0, 0, 10, 10}, bytes, 40, PixelFormat::Rgba8Premultiplied));
    EXPECT_EQ(lines.size(), 3u);
}

} // namespace
