/*
 * Runs VXRImageColorsDetector on flat-block pictures, on a gradient, and on images without pixels.
 * It also drives detectBackgroundColor directly with hand-made colour counts and checks the colour
 * predicates on fixed values. The last test starts several asynchronous detections and pumps the
 * main run loop until every callback has reported. Expected colours are passed through quantized,
 * because the detector reads 8-bit pixels.
 */
#include "ui/VXRImageColorsDetector.h"

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Block {
    gfx::Rect rect;
    gfx::Color color;
};

/// A 200 x 150 point picture at scale 1: a background and flat blocks.
gfx::Image picture(const gfx::Color& background, const std::vector<Block>& blocks) {
    // Uses scale 1, so one point is one pixel and the picture holds 200 × 150 = 30000 pixels. The
    // context is opaque, so no pixel carries partial alpha.
    gfx::ImageContext context(gfx::Size(200, 150), gfx::Opacity::Opaque, 1);
    auto& canvas = context.canvas();
    canvas.setFillColor(background);
    // The background covers the whole picture first. The blocks are then painted in list order,
    // each over what came before.
    canvas.fillRect(gfx::Rect(0, 0, 200, 150));
    for (const Block& block : blocks) {
        canvas.setFillColor(block.color);
        canvas.fillRect(block.rect);
    }
    return context.takeImage();
}

/// The colour as the detector sees it: 8-bit components.
gfx::Color quantized(const gfx::Color& color) {
    // A round trip through 8-bit components. With alpha 1, premultiplying leaves the channels
    // unchanged, so only the step to 8 bits changes the colour. White survives the trip exactly.
    const auto rgba = color.toPremultipliedRGBA8();
    return gfx::Color::fromRGBA8(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void expectColor(const std::optional<gfx::Color>& actual, const std::optional<gfx::Color>& expected,
                 const char* what) {
    SCOPED_TRACE(what);
    // Stops the helper before dereferencing actual when only one side has a value.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (expected) {
        // A 1e-9 tolerance allows only floating-point noise, so the 8-bit values themselves must
        // match.
        EXPECT_TRUE(gfx::approxEqual(*actual, *expected, 1e-9))
            << actual->red << " " << actual->green << " " << actual->blue;
    }
}

TEST(VXRImageColorsDetector, FindsBackgroundAndContrastingTextColours) {
    const gfx::Color white(1, 1, 1, 1);
    const gfx::Color navy = quantized({0.1, 0.1, 0.4, 1});
    const gfx::Color darkRed = quantized({0.5, 0.05, 0.05, 1});
    const gfx::Color darkGreen = quantized({0.05, 0.35, 0.1, 1});
    const gfx::Color night = quantized({0.1, 0.12, 0.2, 1});
    const gfx::Color yellow = quantized({1, 0.9, 0.2, 1});
    const gfx::Color sky = quantized({0.6, 0.9, 1, 1});
    const gfx::Color pink = quantized({1, 0.6, 0.8, 1});
    // In the block pictures, the text colours are expected in order of block area: 140 × 40 =
    // 5600, 100 × 25 = 2500 and 60 × 20 = 1200 pixels. The background keeps the remaining 20700
    // pixels. A picture of a single colour yields a background and no text colours.
    const struct {
        const char* name;
        gfx::Image image;
        gfx::Color background;
        std::optional<gfx::Color> primary, secondary, detail;
    } cases[] = {
        {"white background, dark text",
         picture(white, {{{40, 20, 140, 40}, navy},
                         {{40, 70, 100, 25}, darkRed},
                         {{40, 110, 60, 20}, darkGreen}}),
         white, navy, darkRed, darkGreen},
        {"dark background, light text",
         picture(
             night,
             {{{40, 20, 140, 40}, yellow}, {{40, 70, 100, 25}, sky}, {{40, 110, 60, 20}, pink}}),
         night, yellow, sky, pink},
        {"one flat colour", picture(navy, {}), navy, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VXRImageColors colors = VXRImageColorsDetector::detectColorsForImage(c.image);
        expectColor(colors.backgroundColor, c.background, "background");
        expectColor(colors.primaryColor, c.primary, "primary");
        expectColor(colors.secondaryColor, c.secondary, "secondary");
        expectColor(colors.detailColor, c.detail, "detail");
    }
}

TEST(VXRImageColorsDetector, PhotoLikeGradientGivesItsLeftColourTwoLightTextColoursAndNoDetail) {
    // Dark blue on the left to warm orange on the right, brighter towards the top.
    gfx::ImageContext context(gfx::Size(300, 200), gfx::Opacity::Opaque, 1);
    // The ramp runs horizontally from x 0 to x 300, so every column has one colour, from dark blue
    // at the left to light orange at the right.
    context.canvas().drawLinearGradient(
        gfx::Gradient{{gfx::Color(0.05, 0.1, 0.3, 1), gfx::Color(1, 0.75, 0.45, 1)}, {}},
        gfx::Point(0, 0), gfx::Point(300, 0));
    const gfx::Image photo = context.takeImage();

    const VXRImageColors colors = VXRImageColorsDetector::detectColorsForImage(photo);
    // The background is expected from the dark left end, with a start colour of 0.05, 0.1, 0.3, so
    // it is dark and bluer than it is red.
    EXPECT_TRUE(vxr_isDarkColor(colors.backgroundColor));
    EXPECT_LT(colors.backgroundColor.red, 0.15);
    EXPECT_GT(colors.backgroundColor.blue, colors.backgroundColor.red);
    ASSERT_TRUE(colors.primaryColor);
    EXPECT_FALSE(vxr_isDarkColor(*colors.primaryColor));
    EXPECT_TRUE(vxr_isContrastingColor(*colors.primaryColor, colors.backgroundColor));
    // The warm half gives two light text colours: the middle of the ramp (primary) and its
    // bright orange end (secondary), distinct from each other. No third light colour differs
    // enough from both, so there is no detail colour.
    ASSERT_TRUE(colors.secondaryColor);
    EXPECT_FALSE(vxr_isDarkColor(*colors.secondaryColor));
    EXPECT_TRUE(vxr_isContrastingColor(*colors.secondaryColor, colors.backgroundColor));
    EXPECT_TRUE(vxr_isDistinct(*colors.primaryColor, *colors.secondaryColor));
    // The secondary colour is expected further towards the orange end than the primary one.
    EXPECT_GT(colors.secondaryColor->red, colors.primaryColor->red);
    EXPECT_GT(colors.secondaryColor->red, 0.85);
    EXPECT_FALSE(colors.detailColor);
}

// The cases bound the ratio that lets a colour replace white as the background: 40 against 100 is
// enough, while 30 against 100 is not. A band of only five pixels, or an empty band, gives black.
TEST(VXRImageColorsDetector, BackgroundPrefersAColourOverBlackAndWhiteWhenCommonEnough) {
    const gfx::Color white(1, 1, 1, 1);
    const gfx::Color black(0, 0, 0, 1);
    const gfx::Color blue(0, 0, 1, 1);
    const gfx::Color red(1, 0, 0, 1);
    const struct {
        const char* name;
        std::vector<VXRCountedColor> counts;
        gfx::Color background;
    } cases[] = {
        {"ratio 0.4 wins", {{white, 100}, {blue, 40}}, blue},
        {"ratio 0.3 does not", {{white, 100}, {blue, 30}}, white},
        {"black and white are skipped", {{black, 100}, {white, 50}, {red, 40}}, red},
        {"a colour first stays", {{red, 100}, {white, 90}}, red},
        {"three pixels are too few", {{red, 3}, {blue, 2}}, black},
        {"nothing", {}, black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VXRCountedColorSet band;
        for (const auto& entry : c.counts) {
            band.add(entry.color, entry.count);
        }
        // Black is the result when no candidate qualifies.
        EXPECT_EQ(VXRImageColorsDetector::detectBackgroundColor(band), c.background);
    }
}

TEST(VXRImageColorsDetector, ImagesWithoutPixelsGiveBlackAndNoText) {
    // Both a default-constructed image and a zero-sized crop of a real picture must be handled.
    for (const gfx::Image& image :
         {gfx::Image(), picture(gfx::Color(1, 1, 1, 1), {}).cropped(gfx::Rect(0, 0, 0, 0))}) {
        const VXRImageColors colors = VXRImageColorsDetector::detectColorsForImage(image);
        EXPECT_EQ(colors.backgroundColor, gfx::Color::black());
        EXPECT_FALSE(colors.primaryColor);
        EXPECT_FALSE(colors.detailColor);
    }
}

TEST(VXRColorPredicates, Table) {
    // Two greys are not distinct even though they are 0.6 apart, so the test expects distinctness
    // to depend on more than channel distance.
    EXPECT_FALSE(vxr_isDistinct({0.2, 0.2, 0.2, 1}, {0.8, 0.8, 0.8, 1})); // two greys
    EXPECT_TRUE(vxr_isDistinct({0.2, 0.2, 0.2, 1}, {0.8, 0.2, 0.2, 1}));
    EXPECT_FALSE(vxr_isDistinct({0.2, 0.3, 0.4, 1}, {0.4, 0.5, 0.6, 0.1})); // alpha not compared
    // Pure red counts as dark because its luma, 0.2126, is low.
    EXPECT_TRUE(vxr_isDarkColor({1, 0, 0, 1}));                             // luma 0.2126
    // Green at 0.92 still counts as near white, while 0.9 does not. The limit lies between these
    // two values.
    EXPECT_TRUE(vxr_isBlackOrWhite({0.95, 0.92, 0.99, 1}));
    EXPECT_FALSE(vxr_isBlackOrWhite({0.95, 0.9, 0.99, 1}));
    EXPECT_TRUE(vxr_isContrastingColor({1, 1, 1, 1}, {0.5, 0.5, 0.5, 1}));
    EXPECT_FALSE(vxr_isContrastingColor({0.6, 0.6, 0.6, 1}, {0.5, 0.5, 0.5, 1}));

    const gfx::Color pale = gfx::Color::fromHSB(0.6, 0.05, 0.8);
    const gfx::HSB raised = vxr_colorWithMinimumSaturation(pale, 0.15).toHSB();
    EXPECT_NEAR(raised.hue, 0.6, 1e-9);
    EXPECT_NEAR(raised.saturation, 0.15, 1e-9);
    EXPECT_NEAR(raised.brightness, 0.8, 1e-9);
    const gfx::Color vivid = gfx::Color::fromHSB(0.3, 0.5, 0.7);
    EXPECT_EQ(vxr_colorWithMinimumSaturation(vivid, 0.15), vivid);
}

TEST(VXRImageColorsDetector, OverlappingDetectionsEachReportTheirOwnResult) {
    const gfx::Color red(1, 0, 0, 1);
    const gfx::Color blue(0, 0, 1, 1);
    std::vector<std::pair<int, gfx::Color>> reports;
    for (int i = 0; i < 4; ++i) {
        // All four detections are started before the run loop turns, so they overlap. Each
        // callback captures its own i, and the red or blue result is matched to i rather than to
        // arrival order.
        VXRImageColorsDetector::detectColorsForImage(
            picture(i % 2 ? blue : red, {}), [&reports, i](const VXRImageColors& colors) {
                EXPECT_TRUE(base::isMainThread());
                reports.emplace_back(i, colors.backgroundColor);
            });
    }
    // The callbacks are expected on the main thread, and runUntil runs there. This is why reports
    // is touched from one thread only.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return reports.size() == 4; }));
    for (const auto& [i, background] : reports) {
        EXPECT_EQ(background, i % 2 ? blue : red) << i;
    }
}

} // namespace
