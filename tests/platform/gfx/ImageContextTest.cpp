/*
 * Tests ImageContext's mapping from point sizes to pixels at a scale, its Image snapshots, its
 * handling of invalid sizes, and the handover of its pixels through takeImage. They also test
 * reusing a taken picture's memory through Image::reclaimPixels. BitmapContext is checked for
 * premultiplied and straight readback, and for drawing one shared Image from several threads at
 * once. The main screen scale is global state, so tests that change it use ScopedScreenScale to
 * put it back.
 */
#include "platform/gfx/ImageContext.h"

#include "platform/base/Log.h"
#include "platform/gfx/ScreenScale.h"
#include "tests/platform/gfx/GfxTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <thread>

namespace gfx {
namespace {

using gfxtest::Rgba;

/// Sets the screen scale for one test and puts the old one back.
class ScopedScreenScale {
public:
    // The old scale is read in the initializer before setMainScreenScale runs, so the destructor
    // restores the value that was in force when the guard was built.
    explicit ScopedScreenScale(double scale) : m_previous(mainScreenScale()) {
        setMainScreenScale(scale);
    }
    ~ScopedScreenScale() { setMainScreenScale(m_previous); }

private:
    double m_previous;
};

TEST(ImageContextTest, PointsMapToPixelsAtTheScale) {
    // At scale 3 the 10 x 5 point size gives 30 x 15 pixels. The 5 x 5 point rectangle covers
    // pixels 0 to 14, so (14, 14) is red and (15, 0) is still clear.
    ImageContext context(Size(10, 5), Opacity::Translucent, 3);
    ASSERT_TRUE(context.isValid());
    EXPECT_EQ(context.pixelWidth(), 30);
    EXPECT_EQ(context.pixelHeight(), 15);
    context.canvas().setFillColor(Color(1, 0, 0));
    context.canvas().fillRect(Rect(0, 0, 5, 5)); // points
    EXPECT_EQ(context.bitmap().pixelRGBA8(14, 14), gfxtest::kRed);
    EXPECT_EQ(context.bitmap().pixelRGBA8(15, 0), gfxtest::kClear);

    // The snapshot reports its size in points, 10 x 5, and carries scale 3 alongside it.
    const Image image = context.image();
    EXPECT_EQ(image.scale(), 3);
    EXPECT_EQ(image.size(), Size(10, 5));
    EXPECT_EQ(image.orientation(), Orientation::Up);
    EXPECT_FALSE(image.isOpaque());
    EXPECT_EQ(image.pixelRGBA8(0, 0), gfxtest::kRed);

    // Drawing goes on after a snapshot and does not change it.
    context.canvas().fillRect(Rect(5, 0, 5, 5));
    // Pixel x 20 lies inside points 5 to 10, which is pixels 15 to 29. The earlier snapshot stays
    // clear there, while a fresh snapshot shows the new red.
    EXPECT_EQ(image.pixelRGBA8(20, 0), gfxtest::kClear);
    EXPECT_EQ(context.image().pixelRGBA8(20, 0), gfxtest::kRed);
}

TEST(ImageContextTest, ScaleZeroMeansTheScreenScale) {
    const ScopedScreenScale screen(3);
    // A scale of 0 takes the main screen scale, so 4 points become 12 pixels.
    ImageContext context(Size(4, 2), Opacity::Translucent, 0);
    EXPECT_EQ(context.scale(), 3);
    EXPECT_EQ(context.pixelWidth(), 12);
    EXPECT_EQ(context.image().scale(), 3);
    // A negative scale is rejected, and the earlier value stays in force.
    setMainScreenScale(-1); // ignored
    EXPECT_EQ(mainScreenScale(), 3);
}

TEST(ImageContextTest, FractionalSizesRoundUp) {
    // Each case pairs a point size with the expected pixels at scale 2. 10.25 gives 20.5, which
    // rounds up to 21, and 0.1 gives 0.2, which rounds up to 1. 100.0000000001 gives
    // 200.0000000002, yet 200 is expected, so an excess this tiny does not round up.
    const std::pair<Size, std::pair<int, int>> cases[] = {
        {{10.25, 3}, {21, 6}},
        {{0.1, 0.1}, {1, 1}},
        {{100.0000000001, 1}, {200, 2}},
    };
    for (const auto& [size, pixels] : cases) {
        ImageContext context(size, Opacity::Translucent, 2);
        EXPECT_EQ(context.pixelWidth(), pixels.first) << size.width;
        EXPECT_EQ(context.pixelHeight(), pixels.second) << size.height;
    }
}

TEST(ImageContextTest, OpaqueContextsStartBlackAndStayOpaque) {
    ImageContext context(Size(4, 4), Opacity::Opaque, 1);
    EXPECT_EQ(context.bitmap().pixelRGBA8(1, 1), gfxtest::kBlack);
    // Half-white over the black start blends to about 128 grey with alpha kept at 255.
    context.canvas().setFillColor(Color(1, 1, 1, 0.5));
    context.canvas().fillRect(Rect(0, 0, 2, 4));
    const Image image = context.image();
    EXPECT_TRUE(image.isOpaque());
    EXPECT_TRUE(gfxtest::near(image.pixelRGBA8(0, 0), {128, 128, 128, 255}, 1));
    EXPECT_EQ(image.pixelRGBA8(3, 0), gfxtest::kBlack);
}

TEST(ImageContextTest, InvalidSizesGiveANullImageAndDrawNothing) {
    // The sink discards every log message for the rest of the test.
    const base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    // Zero, negative, NaN and huge sizes all yield an invalid context. The huge case is 1e9
    // points, which is 2e9 pixels at scale 2.
    for (const Size size : {Size(0, 10), Size(-5, 5),
                            Size(std::numeric_limits<double>::quiet_NaN(), 1), Size(1e9, 1)}) {
        ImageContext context(size, Opacity::Translucent, 2);
        EXPECT_FALSE(context.isValid());
        // Drawing on an invalid context, shadows included, must do nothing rather than fail.
        context.canvas().fillRect(Rect(0, 0, 10, 10));
        context.canvas().setShadow(Size(1, 1), 3);
        context.canvas().fillEllipse(Rect(0, 0, 10, 10));
        EXPECT_TRUE(context.image().isNull());
        EXPECT_TRUE(context.takeImage().isNull());
    }
}

TEST(ImageContextTest, TakeImageAdoptsThePixelsAndEndsTheContext) {
    ImageContext context(Size(2, 2), Opacity::Translucent, 1);
    context.canvas().setFillColor(Color(0, 0, 1));
    // takeImage must close the still-open layer, or the blue fill would not reach the pixels.
    context.canvas().beginTransparencyLayer(); // left open: finished by takeImage
    context.canvas().fillRect(Rect(0, 0, 1, 2));
    const Image image = context.takeImage();
    EXPECT_FALSE(context.isValid());
    EXPECT_EQ(image.pixelRGBA8(0, 1), gfxtest::kBlue);
    EXPECT_EQ(image.pixelRGBA8(1, 1), gfxtest::kClear);
    // After takeImage the context is invalid, so this fill is ignored and image() returns null.
    context.canvas().fillRect(Rect(0, 0, 2, 2)); // harmless
    EXPECT_TRUE(context.image().isNull());
}

TEST(ImageContextTest, APictureIsDrawnAgainInItsOwnMemoryOnlyWhenNothingElseHoldsIt) {
    struct Case {
        const char* name;
        Size size;        // of the new context (the old picture is 4 x 4)
        bool copyKept;    // someone else holds the old picture
        bool surfaceOpen; // a Cairo surface still reads the old picture
        bool expectSameMemory;
    };
    // Only the first case may reuse the memory. A kept copy or an open surface blocks reclaiming.
    // A different size reclaims the buffer, but the new context's pixels end up elsewhere.
    const Case cases[] = {
        {"sole holder, same size", Size(4, 4), false, false, true},
        {"a copy is kept", Size(4, 4), true, false, false},
        {"a surface reads it", Size(4, 4), false, true, false},
        {"another size", Size(4, 3), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageContext first(Size(4, 4), Opacity::Translucent, 1);
        first.canvas().setFillColor(Color(0, 0, 1));
        first.canvas().fillRect(Rect(0, 0, 2, 4));
        Image old = first.takeImage();
        const Image copy = c.copyKept ? old : Image();
        // The surface is destroyed at the end of each pass.
        cairo_surface_t* surface = c.surfaceOpen ? old.createCairoSurface() : nullptr;
        // The buffer address is recorded so the redrawn image can be compared against it.
        const unsigned char* oldMemory = old.pixels()->bytes();

        auto reclaimed = Image::reclaimPixels(old);
        EXPECT_EQ(reclaimed.has_value(), !c.copyKept && !c.surfaceOpen);
        // reclaimPixels empties old exactly when it succeeds, and otherwise leaves old untouched.
        EXPECT_EQ(old.isNull(), reclaimed.has_value()); // kept when it could not be had
        // The reclaimed buffer, which may be empty, is handed to the new context to draw in.
        ImageContext again(c.size, Opacity::Translucent, 1, std::move(reclaimed));
        again.canvas().setFillColor(Color(1, 0, 0));
        again.canvas().fillRect(Rect(2, 0, 2, 3));
        const Image redrawn = again.takeImage();
        EXPECT_EQ(redrawn.pixels()->bytes() == oldMemory, c.expectSameMemory);
        // Only the new drawing shows: the old one was cleared away.
        EXPECT_EQ(redrawn.pixelRGBA8(0, 0), gfxtest::kClear);
        EXPECT_EQ(redrawn.pixelRGBA8(3, 0), gfxtest::kRed);
        // Whoever held the old picture still sees it unchanged.
        const Image& held = c.copyKept ? copy : old;
        if (!held.isNull()) {
            EXPECT_EQ(held.pixelRGBA8(0, 0), gfxtest::kBlue);
            EXPECT_EQ(held.pixelRGBA8(3, 0), gfxtest::kClear);
        }
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
}

TEST(BitmapContextTest, ReadsBackPremultipliedAndStraight) {
    BitmapContext bitmap(2, 1);
    bitmap.canvas().setFillColor(Color(1, 0.5, 0, 0.5));
    bitmap.canvas().fillRect(Rect(0, 0, 1, 1));
    // Color(1, 0.5, 0, 0.5) stores about 128, 64, 0, 128 premultiplied.
    const auto premultiplied = bitmap.readRGBA8(AlphaMode::Premultiplied);
    ASSERT_EQ(premultiplied.size(), 8u);
    EXPECT_TRUE(
        gfxtest::near({premultiplied[0], premultiplied[1], premultiplied[2], premultiplied[3]},
                      {128, 64, 0, 128}, 1));
    // Straight readback divides by alpha, giving about 255, 128, 0. The wider tolerance of 2
    // allows for rounding error made larger by the division.
    const auto straight = bitmap.readRGBA8(AlphaMode::Straight);
    EXPECT_TRUE(
        gfxtest::near({straight[0], straight[1], straight[2], straight[3]}, {255, 128, 0, 128}, 2));
    EXPECT_EQ(bitmap.pixelRGBA8(1, 0), gfxtest::kClear);
    // A read outside the bitmap returns clear.
    EXPECT_EQ(bitmap.pixelRGBA8(5, 0), gfxtest::kClear); // outside
}

TEST(BitmapContextTest, OneImageDrawnFromManyThreads) {
    const Image shared = gfxtest::quadrantImage(64, 64, gfxtest::kRed, gfxtest::kGreen,
                                                gfxtest::kBlue, gfxtest::kWhite);
    std::vector<std::thread> threads;
    std::vector<Rgba> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each thread owns its BitmapContext and writes only its own slot in results. The shared
        // Image is only read.
        threads.emplace_back([&shared, &results, i] {
            BitmapContext bitmap(32, 32);
            bitmap.canvas().setShadow(Size(1, 1), 2);
            for (int k = 0; k < 5; ++k) {
                // The Down orientation turns the image by 180 degrees, and the test expects white
                // at the destination's top-left.
                bitmap.canvas().drawImage(shared.withOrientation(Orientation::Down),
                                          Rect(0, 0, 32, 32));
            }
            results[i] = bitmap.pixelRGBA8(4, 4);
        });
    }
    // Every thread is joined before any result is read.
    for (auto& t : threads) {
        t.join();
    }
    for (const Rgba& r : results) {
        EXPECT_TRUE(gfxtest::near(r, gfxtest::kWhite, 2)); // turned by 180 degrees
    }
}

} // namespace
} // namespace gfx
