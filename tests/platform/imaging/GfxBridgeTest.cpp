/*
 * Checks the bridge between gfx images and float pixel buffers. Straight RGBA bytes become
 * premultiplied inside gfx, fromImage reads them as floats, and toImage turns them back into an
 * image with the requested scale and the same premultiplied bytes. The tests also cover opaque
 * marking, null and empty inputs, and a buffer that keeps reading an image's bytes after the image
 * is gone.
 */
#include "platform/imaging/GfxBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using imaging::GfxBridge;

TEST(GfxBridge, RoundTripsImagePixelsThroughFloat) {
    // Straight RGBA in, premultiplied inside gfx.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 10, 200, 30, 128, //
                                            0,   0, 0, 0,   1,  2,   3,  255};
    // Two by two pixels, eight bytes per row (two pixels of four bytes), scale 2.0.
    const gfx::Image image = gfx::Image::fromRGBA8(rgba, 2, 2, 8, gfx::AlphaMode::Straight, 2.0);
    ASSERT_FALSE(image.isNull());

    const imaging::PixelBuffer pixels = GfxBridge::fromImage(image);
    ASSERT_EQ(pixels.width(), 2);
    ASSERT_EQ(pixels.height(), 2);
    EXPECT_FLOAT_EQ(pixels.pixel(0, 0).r, 1.0f);
    EXPECT_FLOAT_EQ(pixels.pixel(0, 0).b, 0.0f);
    // The expected green is read back from the stored pixel, so the test holds whatever rounding
    // gfx used when premultiplying.
    const auto stored = image.pixelRGBA8(1, 0);
    EXPECT_FLOAT_EQ(pixels.pixel(1, 0).g, stored[1] / 255.0f);
    EXPECT_FLOAT_EQ(pixels.pixel(1, 0).a, 128.0f / 255.0f);

    const gfx::Image back = GfxBridge::toImage(pixels, 2.0);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.scale(), 2.0);
    // The alpha of 128 at (1, 0) and 0 at (0, 1) keep the result from being opaque.
    EXPECT_FALSE(back.isOpaque());
    EXPECT_EQ(back.toRGBA8(gfx::AlphaMode::Premultiplied),
              image.toRGBA8(gfx::AlphaMode::Premultiplied));
}

TEST(GfxBridge, MarksFullyOpaqueResultsOpaque) {
    imaging::PixelBuffer opaque(3, 2, imaging::Rgba{0.2f, 0.4f, 0.6f, 1.0f});
    EXPECT_TRUE(GfxBridge::toImage(opaque).isOpaque());
    EXPECT_TRUE(GfxBridge::toImage(imaging::PixelBuffer()).isNull());
    EXPECT_TRUE(GfxBridge::fromImage(gfx::Image()).isEmpty());
}

TEST(GfxBridge, ReadsAnImagesPixelsInPlaceEvenAfterTheImageIsGone) {
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 10, 200, 30, 128, //
                                            0,   0, 0, 0,   1,  2,   3,  255};
    imaging::PixelBuffer pixels;
    std::vector<std::uint8_t> expected;
    {
        const gfx::Image image =
            gfx::Image::fromRGBA8(rgba, 2, 2, 8, gfx::AlphaMode::Straight, 1.0);
        pixels = GfxBridge::fromImage(image);
        const auto bytes = pixels.sourceBytes();
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->bytes, image.pixels()->bytes());
        expected = image.toRGBA8(gfx::AlphaMode::Premultiplied);
    }
    EXPECT_EQ(pixels.toBytes(imaging::PixelFormat::Rgba8Premultiplied), expected);
}

} // namespace
