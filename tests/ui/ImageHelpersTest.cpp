/*
 * Tests the image helpers on small synthetic bitmaps, mostly a red-left, blue-right picture and
 * solid fills. Each fixture test runs under the phone-667 profile, whose screen scale is 2. Most
 * results carry that scale, so pixel checks use coordinates twice the point ones. One table-driven
 * test checks each helper's result size, scale and pixel width, whether the result shares pixels
 * with its input, and that a null input gives a null result. Further tests check where pixels land
 * after cropping, rounding, tinting, filling, padding and rotation. They also cover orientation
 * normalisation, centred image rectangles, equality by encoded data, dark-versus-light
 * classification, the asynchronous tint callback, and whole-pixel extents of filter recipes.
 */
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/DeviceProfile.h"
#include "ui/CIImage+TSNColoredImage.h"
#include "ui/CIImage+TSNCropping.h"
#include "ui/UIImage+BlackWhiteColor.h"
#include "ui/UIImage+CGImageSize.h"
#include "ui/UIImage+Compare.h"
#include "ui/UIImage+TSNColoredImage.h"
#include "ui/UIImage+TSNInsets.h"
#include "ui/UIImage+TSNTransformations.h"
#include "ui/UIImage+fixOrientation.h"
#include "ui/UIImageView+TSNImageRect.h"

#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace {

using kittest::kBlue;
using kittest::kClear;
using kittest::kRed;
using kittest::near;
using kittest::pixel;

/// w x h pixels: the left half red, the right half blue.
gfx::Image halves(int width, int height, double scale = 1,
                  gfx::Orientation orientation = gfx::Orientation::Up) {
    // Each half is width / 2.0 wide, so an odd width splits the two colours inside a pixel.
    gfx::BitmapContext context(width, height);
    context.canvas().setFillColor(gfx::Color(1, 0, 0));
    context.canvas().fillRect({0, 0, width / 2.0, static_cast<double>(height)});
    context.canvas().setFillColor(gfx::Color(0, 0, 1));
    context.canvas().fillRect({width / 2.0, 0, width / 2.0, static_cast<double>(height)});
    return context.makeImage(scale, orientation);
}

gfx::Image solid(int width, int height, const gfx::Color& color, double scale = 1) {
    gfx::BitmapContext context(width, height);
    context.canvas().setFillColor(color);
    context.canvas().fillRect({0, 0, static_cast<double>(width), static_cast<double>(height)});
    return context.makeImage(scale);
}

class ImageHelpersTest : public testing::Test {
protected:
    // Every test using this fixture runs under this profile, which is where the expected scale of
    // 2 and the doubled pixel coordinates come from.
    kit::ScopedDeviceProfile m_profile{"phone-667"}; // screen scale 2
};

// The operation runs on input and must give a result of the given point size and scale. sameImage
// says whether the result is expected to share the input's pixels, that is, come back unchanged.
struct SizeCase {
    const char* name;
    std::function<gfx::Image(const gfx::Image&)> operation;
    gfx::Image input;
    gfx::Size points;
    double scale;
    bool sameImage;
};

// The expected sizes follow from aspect-preserving limits. The width and height in pixel checks
// are ceil(points × scale).
TEST_F(ImageHelpersTest, ResultSizesScalesAndIdentity) {
    const gfx::Image small = halves(200, 100);
    const gfx::Image large = halves(600, 300);
    const gfx::Image retina = halves(800, 400, 2); // 400 x 200 points
    const gfx::Image tiny = halves(20, 20);
    const SizeCase cases[] = {
        {"scaled: fits",
         [](auto& i) {
             // The 200 x 100 source already fits inside 300 x 300, so the input comes back as is,
             // at scale 1.
             return tsn_scaledToSizeImage(i, {300, 300});
         },
         small,
         {200, 100},
         1,
         true},
        {"scaled: down",
         [](auto& i) {
             // 600 x 300 shrinks by 0.5 to fit 300 x 300, giving 300 x 150 points, drawn at screen
             // scale 2.
             return tsn_scaledToSizeImage(i, {300, 300});
         },
         large,
         {300, 150},
         2,
         false},
        {"scaled: one side too large",
         [](auto& i) {
             // Only the height exceeds its limit: 300 > 150 gives a factor of 0.5, so the result
             // is again 300 x 150.
             return tsn_scaledToSizeImage(i, {1000, 150});
         },
         large,
         {300, 150},
         2,
         false},
        {"fit to pixels",
         [](auto& i) {
             // The limit is in pixels. 800 x 400 pixels fit 100 x 100 at a factor of 1/8, giving
             // 100 x 50 pixels, which is 50 x 25 points at scale 2.
             return tsn_imagegByFittingToMaxSize(i, {100, 100});
         },
         retina,
         {50, 25},
         2,
         false},
        {"fill to pixels",
         [](auto& i) {
             // Filling scales until the shorter side reaches the limit: 400 → 100 is a factor of
             // 1/4, so 800 x 400 becomes 200 x 100 pixels, which is 100 x 50 points.
             return tsn_imagegByFillingToMaxSize(i, {100, 100});
         },
         retina,
         {100, 50},
         2,
         false},
        {"fit: already smaller",
         [](auto& i) {
             return tsn_imagegByFittingToMaxSize(i, {100, 100});
         },
         tiny,
         {20, 20},
         1,
         true},
        {"fill: already smaller",
         [](auto& i) {
             return tsn_imagegByFillingToMaxSize(i, {100, 100});
         },
         tiny,
         {20, 20},
         1,
         true},
        {"rotated a quarter",
         [](auto& i) { return tsn_imageRotatedBy(i, std::numbers::pi / 2); },
         halves(40, 10),
         {10, 40},
         2,
         false},
        {"resized",
         [](auto& i) {
             // The target size is taken as points exactly, with no aspect kept: 200 x 100 becomes
             // 30 x 7.
             return tsn_imageResizedToSize(i, {30, 7});
         },
         small,
         {30, 7},
         2,
         false},
        {"cropped",
         [](auto& i) {
             // A 20 x 10 point rectangle from (10, 5) gives a 20 x 10 point result at scale 2.
             return tsn_imageCroppedToRect(i, {10, 5, 20, 10});
         },
         small,
         {20, 10},
         2,
         false},
        {"rounded corners",
         [](auto& i) { return tsn_imageWithRoundedCorners(i, 8); },
         retina,
         {400, 200},
         1,
         false},
        {"tinted",
         [](auto& i) { return tsn_tintedImageWithColor(i, gfx::Color(0, 1, 0)); },
         retina,
         {400, 200},
         2,
         false},
        {"background",
         [](auto& i) { return tsn_imageByFillingBackground(i, gfx::Color::white()); },
         tiny,
         {20, 20},
         2,
         false},
        {"insets",
         [](auto& i) {
             // Insets run top, left, bottom, right: the width grows by 2 + 4 to 26 and the height
             // by 1 + 3 to 24.
             return tsn_imageWithInsets(i, {1, 2, 3, 4});
         },
         tiny,
         {26, 24},
         2,
         false},
        {"fix orientation: up",
         [](auto& i) { return fixOrientation(i); },
         retina,
         {400, 200},
         2,
         true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::Image result = c.operation(c.input);
        ASSERT_FALSE(result.isNull());
        EXPECT_TRUE(gfx::approxEqual(result.size(), c.points, 1e-9));
        EXPECT_EQ(result.scale(), c.scale);
        // For example, 50 points at scale 2 must be exactly 100 pixels wide.
        EXPECT_EQ(result.pixelWidth(), static_cast<int>(std::ceil(c.points.width * c.scale)));
        EXPECT_EQ(result.sharesPixelsWith(c.input), c.sameImage);
        // A null image gives a null image.
        EXPECT_TRUE(c.operation(gfx::Image()).isNull());
    }
    // An eighth turn of a square makes the square's diagonal.
    const gfx::Image diagonal = tsn_imageRotatedBy(halves(10, 10), std::numbers::pi / 4);
    // A 10-point square turned by π/4 needs bounds of 10√2 ≈ 14.14. The 0.5 tolerance allows for
    // rounding of the bounds.
    EXPECT_NEAR(diagonal.size().width, 10 * std::sqrt(2.0), 0.5);
    // Without a size, the colour image is a single point.
    EXPECT_EQ(tsn_imageWithColor(gfx::Color::black()).size(), gfx::Size(1, 1));
    // Even with an explicit size, the colour image stays at scale 1, not the screen's 2.
    EXPECT_EQ(tsn_imageWithColor(gfx::Color::black(), {3, 4}).scale(), 1);
}

// Results are at scale 2, so the quarter-turned picture is 20 x 80 pixels and the mirrored one is
// 80 x 20. Pixel rows 10 and 70 therefore fall in the top and bottom halves.
TEST_F(ImageHelpersTest, RotationTurnsClockwiseAndMirrors) {
    // 40 x 10 points: red left, blue right. A quarter turn clockwise puts red on top.
    const gfx::Image turned = tsn_imageRotatedBy(halves(40, 10), std::numbers::pi / 2);
    EXPECT_TRUE(near(pixel(turned, 10, 10), kRed));
    EXPECT_TRUE(near(pixel(turned, 10, 70), kBlue));
    // Mirrored without a turn: red right.
    const gfx::Image mirrored = tsn_imageRotatedBy(halves(40, 10), 0, TSNImageFlip::Mirrored);
    EXPECT_TRUE(near(pixel(mirrored, 10, 10), kBlue));
    EXPECT_TRUE(near(pixel(mirrored, 70, 10), kRed));
    // An oriented image turns as it is shown: a stored 10 x 40 picture shown turned right is
    // 40 x 10 points wide, so a quarter turn gives 10 x 40 again, not a stretched one.
    const gfx::Image oriented = halves(10, 40, 1, gfx::Orientation::Right);
    // The size of the oriented input is taken as displayed, 40 x 10, before turning.
    EXPECT_EQ(tsn_imageRotatedBy(oriented, std::numbers::pi / 2).size(), gfx::Size(10, 40));
}

// Coordinates in these checks are pixels at scale 2. Each block traces which source point a pixel
// maps to.
TEST_F(ImageHelpersTest, DrawingHelpersPutPixelsWhereExpected) {
    {
        SCOPED_TRACE("crop takes the rectangle's content");
        // The crop covers x 15 to 25 of a picture split at x = 20. Pixel 4 is point 2, which is x
        // = 17 and red. Pixel 15 is point 7.5, which is x = 22.5 and blue.
        const gfx::Image cropped = tsn_imageCroppedToRect(halves(40, 20), {15, 0, 10, 20});
        EXPECT_TRUE(near(pixel(cropped, 4, 10), kRed));
        EXPECT_TRUE(near(pixel(cropped, 15, 10), kBlue));
    }
    {
        SCOPED_TRACE("rounded corners are transparent");
        const gfx::Image rounded =
            tsn_imageWithRoundedCorners(solid(40, 40, gfx::Color(1, 0, 0)), 10);
        // With a radius of 10, the extreme corner lies outside the rounded outline, while the
        // centre keeps the fill.
        EXPECT_TRUE(near(pixel(rounded, 0, 0), kClear));
        EXPECT_TRUE(near(pixel(rounded, 20, 20), kRed));
    }
    {
        SCOPED_TRACE("tint keeps the shape's alpha");
        gfx::BitmapContext context(10, 10);
        context.canvas().setFillColor(gfx::Color(1, 0, 0, 0.5));
        context.canvas().fillRect({0, 0, 5, 10});
        const gfx::Image tinted =
            tsn_tintedImageWithColor(context.makeImage(), gfx::Color(0, 1, 0));
        // The left half was red at alpha 0.5. The tint replaces the colour but keeps alpha 0.5,
        // about 128 of 255. Pixel x 15, which is point 7.5, falls in the undrawn right half and
        // stays clear.
        EXPECT_TRUE(near(pixel(tinted, 2, 10), {0, 255, 0, 128}));
        EXPECT_TRUE(near(pixel(tinted, 15, 10), kClear));
    }
    {
        SCOPED_TRACE("filled background shows through transparent parts");
        gfx::BitmapContext context(10, 10);
        context.canvas().setFillColor(gfx::Color(1, 0, 0));
        context.canvas().fillRect({0, 0, 5, 10});
        const gfx::Image filled =
            tsn_imageByFillingBackground(context.makeImage(), gfx::Color(0, 0, 1));
        // The drawn red half is left as is, and only the undrawn half takes the background blue.
        EXPECT_TRUE(near(pixel(filled, 2, 10), kRed));
        EXPECT_TRUE(near(pixel(filled, 15, 10), kBlue));
    }
    {
        SCOPED_TRACE("insets place the picture at (left, top), upright");
        // Top inset 5 and left inset 10 place the 20 x 10 point picture at points (10, 5), which
        // is pixels 20 to 60 by 10 to 30. Red covers pixels 20 to 40 and blue covers 40 to 60.
        const gfx::Image padded = tsn_imageWithInsets(halves(20, 10), {5, 10, 0, 0});
        EXPECT_TRUE(near(pixel(padded, 5, 5), kClear));  // left margin
        EXPECT_TRUE(near(pixel(padded, 30, 5), kClear)); // top margin
        EXPECT_TRUE(near(pixel(padded, 22, 12), kRed));  // picture's left half
        EXPECT_TRUE(near(pixel(padded, 58, 28), kBlue)); // picture's right half
    }
}

TEST_F(ImageHelpersTest, TintInTheBackgroundAnswersOnTheMainQueue) {
    // Leftover work is cleared first, so the run loop below waits only for this tint's callback.
    base::RunLoop::main().discardPendingWork();
    gfx::Image result;
    bool onMain = false;
    tsn_tintedImageWithColor(solid(4, 4, gfx::Color(1, 0, 0)), gfx::Color(0, 0, 1),
                             [&](gfx::Image image) {
                                 onMain = base::isMainThread();
                                 result = std::move(image);
                             });
    // The test requires the callback to arrive within the run loop's wait. The flag records
    // whether it ran on the main thread.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !result.isNull(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(near(pixel(result, 3, 3), kBlue));
}

// One orientation, with the corner of the upright picture where the stored red pixel should land.
struct OrientationCase {
    gfx::Orientation orientation;
    // Where the stored top-left pixel appears in the upright picture (0/1 per axis).
    int cornerX;
    int cornerY;
};

// For the four orientations that swap axes, the pixel size is 4 x 6 instead of 6 x 4. The point
// size divides by the screen's scale 2, not the image's own scale 3, so 6 x 4 gives 3 x 2.
// Normalising keeps scale 3 and the upright pixel size, puts red at the expected corner and blue
// at the opposite one, and returns shared pixels only for Up.
TEST_F(ImageHelpersTest, EveryOrientationMeasuresAndNormalises) {
    const OrientationCase cases[] = {
        {gfx::Orientation::Up, 0, 0},
        {gfx::Orientation::UpMirrored, 1, 0},
        {gfx::Orientation::Down, 1, 1},
        {gfx::Orientation::DownMirrored, 0, 1},
        {gfx::Orientation::LeftMirrored, 0, 0},
        {gfx::Orientation::Right, 1, 0},
        {gfx::Orientation::RightMirrored, 1, 1},
        {gfx::Orientation::Left, 0, 1},
    };
    // Stored 6 x 4 pixels, blue with a red top-left pixel; the image's own scale is 3, the
    // screen's 2.
    gfx::BitmapContext context(6, 4);
    context.canvas().setFillColor(gfx::Color(0, 0, 1));
    context.canvas().fillRect({0, 0, 6, 4});
    context.canvas().setFillColor(gfx::Color(1, 0, 0));
    context.canvas().fillRect({0, 0, 1, 1});
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(gfx::exifValue(c.orientation));
        const gfx::Image image = context.makeImage(3, c.orientation);
        const bool turned = gfx::swapsWidthAndHeight(c.orientation);
        const gfx::Size pixels = turned ? gfx::Size(4, 6) : gfx::Size(6, 4);
        EXPECT_EQ(tsn_pixelImageSize(image), pixels);
        EXPECT_EQ(tsn_pointImageSize(image), pixels / 2);

        const gfx::Image upright = fixOrientation(image);
        EXPECT_EQ(upright.orientation(), gfx::Orientation::Up);
        EXPECT_EQ(upright.scale(), 3);
        EXPECT_EQ(upright.pixelWidth(), pixels.width);
        EXPECT_EQ(upright.pixelHeight(), pixels.height);
        // A corner value of 0 or 1 selects the first or the last column and row.
        const int x = c.cornerX * (upright.pixelWidth() - 1);
        const int y = c.cornerY * (upright.pixelHeight() - 1);
        EXPECT_TRUE(near(pixel(upright, x, y), kRed));
        EXPECT_TRUE(near(
            pixel(upright, upright.pixelWidth() - 1 - x, upright.pixelHeight() - 1 - y), kBlue));
        EXPECT_EQ(fixOrientation(image).sharesPixelsWith(image),
                  c.orientation == gfx::Orientation::Up);
    }
}

// The point size counts stored pixels over the screen's scale 2, ignoring the image's own scale.
// 60 x 40 at scale 3 is therefore 30 x 20, centred at ((100 − 30) / 2, (50 − 20) / 2) = (35, 15).
// A 200-point-wide image centres at x = −50, overhanging both sides. A null image gives the whole
// bounds.
TEST_F(ImageHelpersTest, ImageRectCentresThePointSize) {
    // 60 x 40 stored pixels on a 2x screen: 30 x 20 points.
    EXPECT_EQ(tsn_imageRect({100, 50}, halves(60, 40, 3)), gfx::Rect(35, 15, 30, 20));
    EXPECT_EQ(tsn_imageRect({100, 50}, halves(400, 40)), gfx::Rect(-50, 15, 200, 20));
    EXPECT_EQ(tsn_imageRect({100, 50}, gfx::Image()), gfx::Rect(0, 0, 100, 50));
}

TEST_F(ImageHelpersTest, EqualityByEncodedData) {
    const gfx::Image image = halves(8, 4);
    const auto png = gfx::encodePng(image);
    const auto decoded = gfx::decodeImage(*png);
    // An encode and decode round trip counts as equal.
    EXPECT_TRUE(tsn_isEqualToImage(image, *decoded));
    EXPECT_FALSE(tsn_isEqualToImage(image, gfx::Image()));
    // A null image on either side gives false, even when both are null.
    EXPECT_FALSE(tsn_isEqualToImage(gfx::Image(), gfx::Image()));
    EXPECT_FALSE(tsn_isEqualToImage(image, solid(8, 4, gfx::Color(1, 0, 0))));
    // The upright picture counts, not the stored pixels.
    EXPECT_FALSE(tsn_isEqualToImage(image, image.withOrientation(gfx::Orientation::Down)));
}

// Fully transparent, pure blue and white at 0.33 opacity count as dark. White, mid grey and a
// black-and-white half-split count as light, so an even split goes to light.
TEST_F(ImageHelpersTest, DarkOrLight) {
    gfx::BitmapContext blackAndWhite(10, 10);
    blackAndWhite.canvas().setFillColor(gfx::Color::white());
    blackAndWhite.canvas().fillRect({0, 0, 10, 10});
    blackAndWhite.canvas().setFillColor(gfx::Color::black());
    blackAndWhite.canvas().fillRect({0, 0, 5, 10});
    const std::pair<const char*, std::pair<gfx::Image, bool>> cases[] = {
        {"transparent", {gfx::BitmapContext(4, 4).makeImage(), true}},
        {"white", {solid(4, 4, gfx::Color::white()), false}},
        {"half and half", {blackAndWhite.makeImage(), false}},
        {"mid grey is light", {solid(4, 4, gfx::Color::fromWhite(0.5)), false}},
        {"dark blue", {solid(4, 4, gfx::Color(0, 0, 1)), true}},
        {"white at a third opacity", {solid(4, 4, gfx::Color(1, 1, 1, 0.33)), true}},
    };
    for (const auto& [name, c] : cases) {
        EXPECT_EQ(tsn_isMoreBlackThenWhite(c.first), c.second) << name;
    }
}

} // namespace

namespace {

// The recipe extent rounds out to whole pixels, so a 3.5 x 2 colour image covers 4 x 2. Pixels are
// premultiplied: red 1 at alpha 0.5 stores r = 0.5. A crop from 0.5 to 1.5 rounds out to 0 to 2. A
// crop lying outside the image, or one 1e300 wide, gives an empty extent.
TEST(FilterImageHelpers, ColourImagesAndCropsHaveWholePixelExtents) {
    const imaging::Recipe colour = ci::tsn_imageWithColor(gfx::Color(1, 0, 0, 0.5), {3.5, 2});
    EXPECT_EQ(colour.extent().rect(), (imaging::IntRect{0, 0, 4, 2}));
    const imaging::PixelBuffer pixels = colour.render();
    const imaging::Rgba p = pixels.pixel(3, 1);
    EXPECT_FLOAT_EQ(p.r, 0.5f); // premultiplied
    EXPECT_FLOAT_EQ(p.a, 0.5f);
    EXPECT_EQ(ci::tsn_croppedImageWithRect(colour, {0.5, 0.5, 1, 1}).extent().rect(),
              (imaging::IntRect{0, 0, 2, 2}));
    EXPECT_TRUE(ci::tsn_croppedImageWithRect(colour, {10, 10, 5, 5}).extent().isEmpty());
    EXPECT_TRUE(ci::tsn_croppedImageWithRect(colour, {0, 0, 1e300, 1}).extent().isEmpty());
}

} // namespace
