#include "platform/gfx/Downscale.h"

#include "platform/gfx/Image.h"

#include "tests/platform/gfx/GfxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

namespace gfx {
namespace {

/// A buffer whose pixel (x, y) is `fill(x, y)` (premultiplied words).
PixelBuffer downscaleFixture(int width, int height, Opacity opacity,
                             const std::function<std::uint32_t(int, int)>& fill) {
    auto buffer = PixelBuffer::create(width, height, opacity);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            buffer->row(y)[x] = fill(x, y);
        }
    }
    return std::move(*buffer);
}

std::uint32_t grey(int value) {
    const auto v = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    return pixel::pack(v, v, v, 255);
}

int channel(std::uint32_t word, int index) {
    return static_cast<int>((word >> (8 * index)) & 0xFF);
}

TEST(DownscaleTest, KeepsSizesFlatColoursAndOpacity) {
    struct Case {
        int fromWidth, fromHeight, width, height;
        Opacity opacity;
        std::uint32_t colour;
    };
    const std::uint32_t halfRed = pixel::pack(128, 0, 0, 128);
    const std::uint32_t orange = pixel::pack(250, 120, 3, 255);
    for (const Case c : {
             Case{1, 1, 1, 1, Opacity::Opaque, orange},
             Case{7, 1, 3, 1, Opacity::Opaque, orange},
             Case{1, 9, 1, 2, Opacity::Translucent, halfRed},
             Case{301, 199, 1, 1, Opacity::Translucent, halfRed},
             Case{301, 199, 300, 199, Opacity::Opaque, orange},
             Case{640, 480, 213, 161, Opacity::Translucent, halfRed},
             Case{3000, 8, 2048, 5, Opacity::Opaque, orange},
             // Squeezed to one row: taken in steps, so the rows kept while filtering stay few.
             Case{2500, 2500, 2500, 1, Opacity::Translucent, halfRed},
         }) {
        SCOPED_TRACE(::testing::Message() << c.fromWidth << " x " << c.fromHeight << " -> "
                                          << c.width << " x " << c.height);
        const PixelBuffer source = downscaleFixture(c.fromWidth, c.fromHeight, c.opacity,
                                                    [&](int, int) { return c.colour; });
        const auto shrunk = downscalePixels(source, c.width, c.height);
        ASSERT_TRUE(shrunk);
        ASSERT_EQ(shrunk->width(), c.width);
        ASSERT_EQ(shrunk->height(), c.height);
        EXPECT_EQ(shrunk->opacity(), c.opacity);
        // The weights of every pixel sum to exactly one: a flat area stays exactly itself.
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(shrunk->row(y)[x], c.colour) << x << ", " << y;
            }
        }
    }
}

TEST(DownscaleTest, BoxesAverageTheirBlocksAndTheLastOnesTakeWhatRemains) {
    // 7 x 5 by 3: blocks of 3 x 3, a last column of 1 pixel, a last row of 2.
    const PixelBuffer source = downscaleFixture(7, 5, Opacity::Translucent, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(10 * x + 40 * y);
        return pixel::pack(v, static_cast<std::uint8_t>(255 - v), 0, 255);
    });
    const auto boxes = boxReducedPixels(source, 3);
    ASSERT_TRUE(boxes);
    ASSERT_EQ(boxes->width(), 3);
    ASSERT_EQ(boxes->height(), 2);
    EXPECT_EQ(boxes->opacity(), Opacity::Translucent);
    const auto mean = [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                sum += channel(source.row(y)[x], 2); // the red byte of a word A R G B
            }
        }
        return static_cast<int>(std::lround(sum / ((x1 - x0) * (y1 - y0))));
    };
    EXPECT_EQ(channel(boxes->row(0)[0], 2), mean(0, 0, 3, 3));
    EXPECT_EQ(channel(boxes->row(0)[2], 2), mean(6, 0, 7, 3));
    EXPECT_EQ(channel(boxes->row(1)[1], 2), mean(3, 3, 6, 5));
    EXPECT_EQ(channel(boxes->row(1)[2], 2), mean(6, 3, 7, 5));
    // Half-covered pixels average as premultiplied values; a flat area stays exactly itself.
    const std::uint32_t halfRed = pixel::pack(128, 0, 0, 128);
    const auto flat = boxReducedPixels(
        downscaleFixture(9, 4, Opacity::Translucent, [&](int, int) { return halfRed; }), 4);
    ASSERT_TRUE(flat);
    for (int y = 0; y < flat->height(); ++y) {
        for (int x = 0; x < flat->width(); ++x) {
            EXPECT_EQ(flat->row(y)[x], halfRed);
        }
    }
    EXPECT_FALSE(boxReducedPixels(source, 1));
    EXPECT_FALSE(boxReducedPixels(source, kLargestBoxFactor + 1));
    EXPECT_FALSE(boxReducedPixels(PixelBuffer(), 2));
}

TEST(DownscaleTest, RefusesWhatIsNotAShrink) {
    const PixelBuffer source =
        downscaleFixture(10, 6, Opacity::Opaque, [](int x, int y) { return grey(x * y); });
    EXPECT_FALSE(downscalePixels(source, 11, 6));
    EXPECT_FALSE(downscalePixels(source, 5, 7));
    EXPECT_FALSE(downscalePixels(source, 0, 3));
    EXPECT_FALSE(downscalePixels(PixelBuffer(), 1, 1));
    // The same size is an exact copy.
    const auto same = downscalePixels(source, 10, 6);
    ASSERT_TRUE(same);
    for (int y = 0; y < 6; ++y) {
        EXPECT_TRUE(std::equal(same->row(y), same->row(y) + 10, source.row(y)));
    }
}

// A ramp comes out as the ramp at each output pixel's centre: a band of rows placed a row off,
// or a pixel grid shifted by half a pixel, shows at once. Rows run in bands over the pool, so
// the fixture is several bands high with a short last one.
TEST(DownscaleTest, PlacesEveryOutputPixelAtItsFootprintsCentre) {
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{1000, 333}, Case{700, 409}, Case{256, 255}, Case{900, 64}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        const double step = 250.0 / c.from;
        const PixelBuffer source = downscaleFixture(3, c.from, Opacity::Opaque, [&](int, int y) {
            return grey(static_cast<int>(std::lround(y * step)));
        });
        const auto shrunk = downscalePixels(source, 2, c.to);
        ASSERT_TRUE(shrunk);
        const double scale = static_cast<double>(c.from) / c.to;
        // Away from the ends, where the repeated edge bends the ramp.
        const int margin = static_cast<int>(std::ceil(2.0 + 2.0 / scale));
        for (int y = margin; y < c.to - margin; ++y) {
            const double centre = (y + 0.5) * scale - 0.5;
            ASSERT_NEAR(channel(shrunk->row(y)[1], 1), centre * step, 1.0) << "row " << y;
        }
    }
}

// Detail finer than the new pixel grid averages out instead of folding into false patterns
// (point sampling turns one-pixel stripes into solid black or white, a bilinear filter into
// beats of full contrast). A zone plate sweeps every frequency up to the source's limit.
TEST(DownscaleTest, FineDetailDoesNotAlias) {
    constexpr int side = 600;
    const auto zonePlate = [](int x, int y) {
        const double dx = x - side / 2.0;
        const double dy = y - side / 2.0;
        // The local frequency grows with the radius, reaching half a cycle per pixel at the edge.
        const double phase = std::numbers::pi * (dx * dx + dy * dy) / side;
        return grey(static_cast<int>(std::lround(127.5 + 127.5 * std::cos(phase))));
    };
    struct Case {
        const char* name;
        std::function<std::uint32_t(int, int)> fill;
        int to;
        // Where the detail is finer than the output grid: the output pixels' radius from the
        // centre above which only a mild ripple may remain.
        double fromRadius;
    };
    for (const Case& c : {
             Case{"one-pixel stripes", [](int x, int) { return grey(x % 2 == 0 ? 0 : 255); },
                  side / 3, 0},
             Case{"three-pixel stripes", [](int x, int) { return grey(x % 3 == 0 ? 0 : 255); },
                  side / 4, 0},
             // Output Nyquist (1/2 cycle per output pixel = 1/8 per source pixel at 4x) is met
             // at a quarter of the plate's half-side; beyond 0.4 every frequency is well above.
             Case{"zone plate", zonePlate, side / 4, 0.4 * side / 8},
         }) {
        SCOPED_TRACE(c.name);
        const PixelBuffer source = downscaleFixture(side, side, Opacity::Opaque, c.fill);
        const auto shrunk = downscalePixels(source, c.to, c.to);
        ASSERT_TRUE(shrunk);
        double sum = 0;
        int count = 0;
        int worst = 0;
        std::vector<int> values;
        for (int y = 0; y < c.to; ++y) {
            for (int x = 0; x < c.to; ++x) {
                const double dx = x + 0.5 - c.to / 2.0;
                const double dy = y + 0.5 - c.to / 2.0;
                if (std::hypot(dx, dy) < c.fromRadius) {
                    continue;
                }
                values.push_back(channel(shrunk->row(y)[x], 1));
                sum += values.back();
                ++count;
            }
        }
        ASSERT_GT(count, 0);
        const double mean = sum / count;
        for (const int v : values) {
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(v - mean))));
        }
        // Full-contrast aliases would swing by 127; what is left is a faint ripple.
        EXPECT_LE(worst, 32) << "mean " << mean;
    }
}

// A photo-like picture (soft shading, edges, fine texture, a translucent part) shrunk by the
// photo pick's factors looks like Cairo's best filter made it.
TEST(DownscaleTest, LooksLikeCairosBestFilter) {
    const int width = 900;
    const int height = 675;
    const Image source(downscaleFixture(width, height, Opacity::Translucent, [](int x, int y) {
        const double shade = 0.5 + 0.25 * std::sin(x / 37.0) * std::cos(y / 53.0);
        const bool disc = std::hypot(x - 450, y - 300) < 180;
        const double texture = 0.08 * std::sin(x * 0.9 + y * 1.7);
        const int r = static_cast<int>(255 * std::clamp(shade + texture, 0.0, 1.0));
        const int g = disc ? 220 : static_cast<int>(255 * shade * 0.6);
        const int b = (x / 40 + y / 40) % 2 == 0 ? 40 : 200;
        const int a = x > 750 ? 255 - (x - 750) : 255;
        return pixel::packStraight(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a));
    }));
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{614, 461}, Case{400, 300}, Case{899, 337}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const auto ours = downscalePixels(*source.pixels(), c.width, c.height);
        ASSERT_TRUE(ours);
        const std::vector<std::uint32_t> cairo = gfxtest::cairoBestPaint(source, c.width, c.height);
        double total = 0;
        int worst = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t p = ours->row(y)[x];
                for (int i = 0; i < 4; ++i) {
                    const int d =
                        std::abs(channel(p, i) -
                                 channel(cairo[static_cast<std::size_t>(y) * c.width + x], i));
                    total += d;
                    worst = std::max(worst, d);
                }
                // Premultiplied colours never exceed their alpha.
                ASSERT_LE(std::max({channel(p, 0), channel(p, 1), channel(p, 2)}), channel(p, 3));
            }
        }
        EXPECT_LE(total / (4.0 * c.width * c.height), 0.25);
        EXPECT_LE(worst, 4);
    }
}

// --- Shrinking while the source is written -----------------------------------------------------

/// Fills rows [from, to) of `buffer` with a noisy pattern (as a decoder writes them).
void writeDownscaleStreamRows(PixelBuffer& buffer, int from, int to) {
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            const auto v = static_cast<std::uint32_t>(x * 7919 + y * 104729);
            const std::uint32_t alpha = buffer.isOpaque() ? 255 : 128 + (v >> 5) % 128;
            buffer.row(y)[x] = pixel::pack(static_cast<std::uint8_t>((v >> 3) % (alpha + 1)),
                                           static_cast<std::uint8_t>((v >> 9) % (alpha + 1)),
                                           static_cast<std::uint8_t>((v >> 13) % (alpha + 1)),
                                           static_cast<std::uint8_t>(alpha));
        }
    }
}

TEST(DownscaleTest, AStreamGivesThePixelsOfTheWholeShrink) {
    // Rows arrive in uneven runs (and some runs report no new row); each band is shrunk by the
    // pool or by finish(), whichever gets it first. The pixels must match the plain shrink's.
    struct Case {
        int fromWidth, fromHeight, width, height;
        Opacity opacity;
        int rowsPerWrite;
    };
    for (const Case c : {
             Case{1001, 757, 683, 517, Opacity::Opaque, 16},
             Case{1001, 757, 683, 517, Opacity::Opaque, 757}, // whole, then finished
             Case{333, 1001, 111, 333, Opacity::Translucent, 7},
             Case{257, 301, 257, 300, Opacity::Opaque, 1},
             Case{97, 65, 96, 64, Opacity::Translucent, 64}, // a single band
             Case{640, 480, 1, 1, Opacity::Opaque, 5},
         }) {
        SCOPED_TRACE(::testing::Message()
                     << c.fromWidth << " x " << c.fromHeight << " -> " << c.width << " x "
                     << c.height << " by " << c.rowsPerWrite);
        auto source = PixelBuffer::create(c.fromWidth, c.fromHeight, c.opacity,
                                          PixelBuffer::Fill::Uninitialized);
        ASSERT_TRUE(source);
        const auto stream = DownscaleStream::start(*source, c.width, c.height);
        ASSERT_TRUE(stream);
        for (int top = 0; top < c.fromHeight; top += c.rowsPerWrite) {
            const int bottom = std::min(c.fromHeight, top + c.rowsPerWrite);
            writeDownscaleStreamRows(*source, top, bottom);
            stream->sourceRowsDone(bottom);
            stream->sourceRowsDone(bottom);
        }
        const auto streamed = stream->finish();
        ASSERT_TRUE(streamed);
        const auto whole = downscalePixels(*source, c.width, c.height);
        ASSERT_TRUE(whole);
        EXPECT_EQ(streamed->opacity(), c.opacity);
        ASSERT_EQ(streamed->byteCount(), whole->byteCount());
        EXPECT_EQ(std::memcmp(streamed->bytes(), whole->bytes(), whole->byteCount()), 0);
    }
}

TEST(DownscaleTest, AStreamStartsOnlyForAShrinkItCanDoInOnePass) {
    auto source = PixelBuffer::create(300, 200, Opacity::Opaque);
    ASSERT_TRUE(source);
    EXPECT_FALSE(DownscaleStream::start(*source, 301, 200));
    EXPECT_FALSE(DownscaleStream::start(*source, 0, 10));
    EXPECT_FALSE(DownscaleStream::start(PixelBuffer(), 1, 1));
    // Squeezed to one row, the plain shrink goes in steps: the whole source is needed first.
    auto tall = PixelBuffer::create(2500, 2500, Opacity::Opaque);
    ASSERT_TRUE(tall);
    EXPECT_FALSE(DownscaleStream::start(*tall, 2500, 1));
}

TEST(DownscaleTest, AStreamLeftUnfinishedLeavesNothingRunning) {
    // A decode that fails part-way drops its stream and then its source: no band may still be
    // reading the source afterwards (the sanitizers see a late reader).
    for (const int rows : {0, 300, 757}) {
        SCOPED_TRACE(rows);
        auto source = std::make_unique<PixelBuffer>(
            *PixelBuffer::create(1001, 757, Opacity::Opaque, PixelBuffer::Fill::Uninitialized));
        auto stream = DownscaleStream::start(*source, 500, 378);
        ASSERT_TRUE(stream);
        writeDownscaleStreamRows(*source, 0, rows);
        stream->sourceRowsDone(rows);
        stream.reset();
        source.reset();
    }
}

} // namespace
} // namespace gfx
