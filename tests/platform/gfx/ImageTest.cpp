#include "platform/gfx/Image.h"

#include "tests/platform/gfx/GfxTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace gfx {
namespace {

using gfxtest::Rgba;

TEST(PixelFormatTest, PremultiplyRoundsAndUnpremultiplyInvertsIt) {
    EXPECT_EQ(pixel::premultiply(255, 128), 128);
    EXPECT_EQ(pixel::premultiply(128, 64), 32);
    EXPECT_EQ(pixel::premultiply(1, 127), 0);
    EXPECT_EQ(pixel::premultiply(1, 128), 1);
    // Every premultiplied value survives straight and back (what PNG round trips rely on).
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t p = 0; p <= a; ++p) {
            ASSERT_EQ(pixel::premultiply(pixel::unpremultiply(p, a), a), p) << p << "/" << a;
        }
    }
    // Word layout: A R G B from the high byte, which Cairo reads as ARGB32.
    EXPECT_EQ(pixel::pack(0x11, 0x22, 0x33, 0x44), 0x44112233u);
}

TEST(ImageTest, FromRGBA8StoresPremultipliedAndReadsBackBothWays) {
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 10,  20,  30, 255, //
                                            0,   0, 0, 0,   200, 100, 50, 0};
    const Image straight = Image::fromRGBA8(rgba, 2, 2, 8, AlphaMode::Straight);
    ASSERT_FALSE(straight.isNull());
    EXPECT_FALSE(straight.isOpaque());
    EXPECT_EQ(straight.pixelRGBA8(0, 0), (Rgba{128, 0, 0, 128}));
    EXPECT_EQ(straight.pixelRGBA8(1, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(straight.pixelRGBA8(1, 1), (Rgba{0, 0, 0, 0})); // colour under alpha 0 is gone
    const auto back = straight.toRGBA8(AlphaMode::Straight);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 8),
              std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 8));
    EXPECT_EQ(straight.toRGBA8(AlphaMode::Premultiplied)[0], 128);

    // Premultiplied input is taken as it is, with colour clamped to alpha.
    const std::vector<std::uint8_t> premultiplied = {100, 50, 200, 100};
    const Image p = Image::fromRGBA8(premultiplied, 1, 1, 4, AlphaMode::Premultiplied);
    EXPECT_EQ(p.pixelRGBA8(0, 0), (Rgba{100, 50, 100, 100}));

    // Rows with padding.
    const std::vector<std::uint8_t> padded = {1, 2, 3, 255, 9, 9, 4, 5, 6, 255, 9, 9};
    const Image q = Image::fromRGBA8(padded, 1, 2, 6, AlphaMode::Straight);
    EXPECT_TRUE(q.isOpaque());
    EXPECT_EQ(q.pixelRGBA8(0, 1), (Rgba{4, 5, 6, 255}));
}

TEST(ImageTest, InvalidInputGivesTheNullImage) {
    const std::vector<std::uint8_t> bytes(16, 255);
    EXPECT_TRUE(Image::fromRGBA8(bytes, 3, 2, 12, AlphaMode::Straight).isNull()); // too short
    EXPECT_TRUE(Image::fromRGBA8(bytes, 2, 2, 4, AlphaMode::Straight).isNull());  // stride
    EXPECT_TRUE(Image::fromRGBA8(bytes, 0, 2, 8, AlphaMode::Straight).isNull());
    EXPECT_TRUE(Image::fromRGBA8(bytes, -1, 2, 8, AlphaMode::Straight).isNull());
    const Image null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.size(), Size(0, 0));
    EXPECT_TRUE(null.normalizedUp().isNull());
    EXPECT_TRUE(null.cropped(Rect(0, 0, 1, 1)).isNull());
    EXPECT_EQ(null.pixelRGBA8(0, 0), gfxtest::kClear);
    EXPECT_EQ(null.createCairoSurface(), nullptr);
}

TEST(ImageTest, PointSizeFollowsScaleAndOrientation) {
    const Image base = gfxtest::quadrantImage(40, 30, gfxtest::kRed, gfxtest::kGreen,
                                              gfxtest::kBlue, gfxtest::kWhite);
    const std::pair<Orientation, Size> cases[] = {
        {Orientation::Up, {20, 15}},
        {Orientation::UpMirrored, {20, 15}},
        {Orientation::Down, {20, 15}},
        {Orientation::DownMirrored, {20, 15}},
        {Orientation::LeftMirrored, {15, 20}},
        {Orientation::Right, {15, 20}},
        {Orientation::RightMirrored, {15, 20}},
        {Orientation::Left, {15, 20}},
    };
    for (const auto& [orientation, size] : cases) {
        const Image image = base.withScale(2).withOrientation(orientation);
        EXPECT_EQ(image.size(), size) << exifValue(orientation);
        EXPECT_EQ(image.pixelWidth(), 40);
        EXPECT_TRUE(image.sharesPixelsWith(base));
    }
    EXPECT_EQ(base.withScale(0).scale(), 1);
    EXPECT_EQ(base.withScale(std::numeric_limits<double>::quiet_NaN()).scale(), 1);
    EXPECT_EQ(base.withRenderingMode(RenderingMode::AlwaysTemplate).renderingMode(),
              RenderingMode::AlwaysTemplate);
}

/// The stored 3 x 2 picture
///   A B C
///   D E F
/// and what it looks like upright under each orientation (from the EXIF definitions).
TEST(ImageTest, NormalizedUpBakesEveryOrientation) {
    const std::map<char, Rgba> colour = {
        {'A', {255, 0, 0, 255}},   {'B', {0, 255, 0, 255}},   {'C', {0, 0, 255, 255}},
        {'D', {255, 255, 0, 255}}, {'E', {0, 255, 255, 255}}, {'F', {255, 0, 255, 128}},
    };
    const Image stored = gfxtest::imageFromRows(3, 2,
                                                {colour.at('A'), colour.at('B'), colour.at('C'),
                                                 colour.at('D'), colour.at('E'), colour.at('F')});
    struct Case {
        Orientation orientation;
        int width;
        const char* rows; // upright letters, row by row
    };
    const Case cases[] = {
        {Orientation::Up, 3, "ABCDEF"},
        {Orientation::UpMirrored, 3, "CBAFED"},
        {Orientation::Down, 3, "FEDCBA"},
        {Orientation::DownMirrored, 3, "DEFABC"},
        {Orientation::LeftMirrored, 2, "ADBECF"},
        {Orientation::Right, 2, "DAEBFC"},
        {Orientation::RightMirrored, 2, "FCEBDA"},
        {Orientation::Left, 2, "CFBEAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(exifValue(c.orientation));
        const Image up = stored.withScale(3).withOrientation(c.orientation).normalizedUp();
        ASSERT_FALSE(up.isNull());
        EXPECT_EQ(up.orientation(), Orientation::Up);
        EXPECT_EQ(up.scale(), 3);
        ASSERT_EQ(up.pixelWidth(), c.width);
        ASSERT_EQ(up.pixelHeight(), 6 / c.width);
        for (int i = 0; i < 6; ++i) {
            const auto straight = gfxtest::straightPixel(up, i % c.width, i / c.width);
            EXPECT_TRUE(gfxtest::near(straight, colour.at(c.rows[i]), 1)) << "letter " << c.rows[i];
        }
    }
}

TEST(ImageTest, CropWorksInStoredPixels) {
    const Image stored = gfxtest::imageFromRows(3, 2,
                                                {gfxtest::kRed, gfxtest::kGreen, gfxtest::kBlue,
                                                 gfxtest::kWhite, gfxtest::kBlack, gfxtest::kRed},
                                                Orientation::Right, 2);
    const Image right = stored.cropped(Rect(1, 0, 2, 2));
    ASSERT_EQ(right.pixelWidth(), 2);
    ASSERT_EQ(right.pixelHeight(), 2);
    EXPECT_EQ(right.pixelRGBA8(0, 0), gfxtest::kGreen);
    EXPECT_EQ(right.pixelRGBA8(1, 1), gfxtest::kRed);
    EXPECT_EQ(right.orientation(), Orientation::Right);
    EXPECT_EQ(right.scale(), 2);
    // Fractional rectangles grow to whole pixels; the part outside is dropped.
    const Image grown = stored.cropped(Rect(1.5, 1.2, 0.2, 0.5));
    EXPECT_EQ(grown.pixelWidth(), 1);
    EXPECT_EQ(grown.pixelRGBA8(0, 0), gfxtest::kBlack);
    EXPECT_EQ(stored.cropped(Rect(-5, -5, 6, 100)).pixelWidth(), 1);
    EXPECT_TRUE(stored.cropped(Rect(10, 10, 5, 5)).isNull());
    EXPECT_TRUE(stored.cropped(Rect(0, 0, std::numeric_limits<double>::infinity(), 1)).isNull());
    EXPECT_TRUE(stored.cropped(Rect(0, 0, 3, 2)).sharesPixelsWith(stored));
}

TEST(ImageTest, ResizeSamplesTheWholeSource) {
    const Image quadrants = gfxtest::quadrantImage(8, 8, gfxtest::kRed, gfxtest::kGreen,
                                                   gfxtest::kBlue, gfxtest::kWhite);
    for (const auto quality :
         {InterpolationQuality::High, InterpolationQuality::Default, InterpolationQuality::None}) {
        const Image half = quadrants.resized(4, 4, quality);
        ASSERT_EQ(half.pixelWidth(), 4);
        EXPECT_TRUE(half.isOpaque());
        EXPECT_TRUE(gfxtest::near(half.pixelRGBA8(0, 0), gfxtest::kRed, 2));
        EXPECT_TRUE(gfxtest::near(half.pixelRGBA8(3, 0), gfxtest::kGreen, 2));
        EXPECT_TRUE(gfxtest::near(half.pixelRGBA8(0, 3), gfxtest::kBlue, 2));
        EXPECT_TRUE(gfxtest::near(half.pixelRGBA8(3, 3), gfxtest::kWhite, 2));
    }
    const Image wide = quadrants.resized(16, 2, InterpolationQuality::Default);
    EXPECT_TRUE(gfxtest::near(wide.pixelRGBA8(15, 1), gfxtest::kWhite, 2));
    EXPECT_TRUE(quadrants.resized(0, 4).isNull());
}

// A part resampled in place gives the very pixels of the part copied, then resampled, on every
// road resized() takes (Cairo's paint, the boxes, the downscaler, no resampling at all).
TEST(ImageTest, ACroppedResizeIsTheResizeOfTheCroppedPart) {
    const auto texture = [](int width, int height, bool opaque) {
        std::vector<Rgba> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels.push_back({static_cast<std::uint8_t>(x * 13 + y),
                                  static_cast<std::uint8_t>(y * 9),
                                  static_cast<std::uint8_t>(x ^ y),
                                  static_cast<std::uint8_t>(opaque ? 255 : 90 + (x * y) % 160)});
            }
        }
        return gfxtest::imageFromRows(width, height, pixels, Orientation::Right, 2);
    };
    struct Case {
        Rect part;
        int width;
        int height;
        InterpolationQuality quality;
    };
    const Case cases[] = {
        {Rect(7, 0, 47, 47), 40, 40, InterpolationQuality::Medium},     // Cairo, a mild shrink
        {Rect(7, 3, 47, 41), 60, 52, InterpolationQuality::Default},    // Cairo, enlarged
        {Rect(1.4, 2.6, 30, 30), 30, 30, InterpolationQuality::Low},    // made integral
        {Rect(7, 0, 47, 47), 20, 20, InterpolationQuality::Medium},     // boxes first
        {Rect(7, 0, 47, 47), 33, 33, InterpolationQuality::High},       // the downscaler
        {Rect(7, 0, 47, 47), 47, 47, InterpolationQuality::Medium},     // the part itself
        {Rect(-10, -4, 40, 100), 35, 60, InterpolationQuality::Medium}, // clamped to the image
        {Rect(0, 0, 61, 47), 50, 40, InterpolationQuality::Medium},     // the whole image
    };
    for (const bool opaque : {false, true}) {
        const Image source = texture(61, 47, opaque);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.part.origin.x << "," << c.part.origin.y << " " << c.width << " x "
                         << c.height << " opaque " << opaque);
            const Image direct = source.croppedResized(c.part, c.width, c.height, c.quality);
            const Image copied = source.cropped(c.part).resized(c.width, c.height, c.quality);
            ASSERT_FALSE(direct.isNull());
            ASSERT_EQ(direct.pixelWidth(), copied.pixelWidth());
            ASSERT_EQ(direct.pixelHeight(), copied.pixelHeight());
            EXPECT_EQ(direct.scale(), copied.scale());
            EXPECT_EQ(direct.orientation(), copied.orientation());
            EXPECT_EQ(direct.pixels()->isOpaque(), copied.pixels()->isOpaque());
            for (int y = 0; y < direct.pixelHeight(); ++y) {
                ASSERT_EQ(std::memcmp(direct.pixels()->row(y), copied.pixels()->row(y),
                                      static_cast<std::size_t>(direct.pixelWidth()) * 4),
                          0)
                    << "row " << y;
            }
        }
    }
    EXPECT_TRUE(texture(8, 8, true).croppedResized(Rect(20, 20, 4, 4), 2, 2).isNull());
    EXPECT_TRUE(Image().croppedResized(Rect(0, 0, 4, 4), 2, 2).isNull());
}

// A large resize that enlarges a side is painted by Cairo in bands of rows on several threads:
// each band must give the pixels of one paint of the whole picture (no seams where bands meet,
// no rows left unpainted, the last short band whole). Shrinks take the downscaler (its own
// tests pin its bands).
TEST(ImageTest, AResizeInBandsMatchesOnePaintOfTheWholePicture) {
    std::vector<Rgba> pixels;
    const int width = 210;
    const int height = 530;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Stripes eight rows high: a band placed a row off shows at every stripe's edge.
            pixels.push_back({static_cast<std::uint8_t>(x * 7 + y),
                              static_cast<std::uint8_t>((y / 8) % 2 == 0 ? 20 : 230),
                              static_cast<std::uint8_t>((x ^ y) * 5),
                              static_cast<std::uint8_t>(128 + (x + y) % 128)});
        }
    }
    const Image source = gfxtest::imageFromRows(width, height, pixels);
    struct Case {
        int width;
        int height;
    };
    for (const Case c : {Case{97, 601}, Case{300, 700}, Case{212, 577}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const Image banded = source.resized(c.width, c.height);
        ASSERT_EQ(banded.pixelWidth(), c.width);
        ASSERT_EQ(banded.pixelHeight(), c.height);
        // The same map and filter, painted in one go.
        const std::vector<std::uint32_t> whole = gfxtest::cairoBestPaint(source, c.width, c.height);
        // Cairo rounds a channel by a unit or two now and then when its target is a band: no more.
        int worst = 0;
        for (int y = 0; y < c.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                banded.pixels()->bytes() + static_cast<std::size_t>(y) * banded.pixels()->stride());
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t expected = whole[static_cast<std::size_t>(y) * c.width + x];
                for (int shift = 0; shift < 32; shift += 8) {
                    const int a = static_cast<int>((row[x] >> shift) & 0xFF);
                    const int b = static_cast<int>((expected >> shift) & 0xFF);
                    worst = std::max(worst, std::abs(a - b));
                }
            }
        }
        EXPECT_LE(worst, 2);
    }
}

} // namespace
} // namespace gfx

namespace gfx {
namespace {

// Small buffers come from the heap, large ones (from 4 MB) are pages of their own, and scratch
// buffers are page blocks: all kinds start as asked, copy, move and free alike.
TEST(PixelBufferTest, SmallAndLargeBuffersStartAsAskedAndCopyWhole) {
    using Storage = PixelBuffer::Storage;
    struct Case {
        int width;
        int height;
        Opacity opacity;
        std::uint32_t zero;
        Storage storage = Storage::Automatic;
    };
    const Case cases[] = {
        {3, 2, Opacity::Translucent, 0u},
        {3, 2, Opacity::Opaque, 0xFF000000u},
        {1024, 1024, Opacity::Translucent, 0u},     // exactly 4 MB
        {2048, 1537, Opacity::Translucent, 0u},     // past a whole number of huge pages
        {2048, 1536, Opacity::Opaque, 0xFF000000u}, // a photo
        {3, 2, Opacity::Translucent, 0u, Storage::Scratch},
        {3, 2, Opacity::Opaque, 0xFF000000u, Storage::Scratch},
        {700, 1000, Opacity::Translucent, 0u, Storage::Scratch}, // a huge page and a rest
        {2048, 1537, Opacity::Translucent, 0u, Storage::Scratch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.storage == Storage::Scratch ? " (scratch)" : ""));
        std::optional<PixelBuffer> buffer =
            PixelBuffer::create(c.width, c.height, c.opacity, PixelBuffer::Fill::Zero, c.storage);
        ASSERT_TRUE(buffer);
        const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
        const std::uint32_t* words = buffer->words();
        EXPECT_EQ(words[0], c.zero);
        EXPECT_EQ(words[count / 2], c.zero);
        EXPECT_EQ(words[count - 1], c.zero);
        buffer->row(c.height - 1)[c.width - 1] = 0x80402010u;
        buffer->row(0)[0] = 0x01020304u;

        std::optional<PixelBuffer> copy = buffer->clone();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy->words(), buffer->words());
        EXPECT_EQ(copy->row(0)[0], 0x01020304u);
        EXPECT_EQ(copy->row(c.height - 1)[c.width - 1], 0x80402010u);

        PixelBuffer moved = std::move(*buffer);
        EXPECT_EQ(moved.words(), words);
        EXPECT_EQ(moved.row(c.height - 1)[c.width - 1], 0x80402010u);
        moved = std::move(*copy); // frees the first buffer's words
        EXPECT_EQ(moved.row(0)[0], 0x01020304u);
    }
}

// A large buffer's pages are kept for the next buffer of its size: what the last one held never
// shows through a new buffer asked for as zero.
TEST(PixelBufferTest, ALargeBufferFreedAndAskedForAgainStartsClear) {
    for (const Opacity opacity : {Opacity::Translucent, Opacity::Opaque}) {
        const std::uint32_t zero = opacity == Opacity::Opaque ? 0xFF000000u : 0u;
        for (int round = 0; round < 3; ++round) {
            std::optional<PixelBuffer> buffer = PixelBuffer::create(2048, 1536, opacity);
            ASSERT_TRUE(buffer);
            const std::size_t count = std::size_t{2048} * 1536;
            ASSERT_EQ(buffer->words()[0], zero);
            ASSERT_EQ(buffer->words()[count / 3], zero);
            ASSERT_EQ(buffer->words()[count - 1], zero);
            std::fill_n(buffer->words(), count, 0x7F7F7F7Fu);
            if (round == 1) {
                buffer.reset();
                PixelBuffer::releaseKeptPages(); // the next one maps fresh pages
            }
        }
    }
}

} // namespace
} // namespace gfx
