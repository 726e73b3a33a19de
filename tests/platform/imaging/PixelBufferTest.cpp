/*
 * Tests how PixelBuffer turns 8-bit pixels in each RGBA/BGRA, premultiplied/straight layout and
 * stride into premultiplied floats and back, how it rounds and clamps on output, which sizes and
 * strides it refuses, and how its copies behave. A second group covers buffers made over shared
 * bytes by fromSharedBytes. Such a buffer keeps sourceBytes() while it is only read. A write, or
 * non-const data(), turns that copy into plain floats. Every read path must agree with such a
 * float copy, the original and its bytes must survive writes to other copies, and threads must
 * share one conversion. Refusals are counted by catching log lines with a ScopedLogSink.
 */
#include "platform/imaging/PixelBuffer.h"

#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using imaging::PixelBuffer;
using imaging::PixelFormat;
using imaging::Rgba;

// Every (colour, alpha) byte pair that the format can hold: premultiplied colour never exceeds
// alpha. Red walks the colour values, green and blue other values, alpha the rows.
std::vector<std::uint8_t> allValues(bool premultiplied) {
    std::vector<std::uint8_t> bytes;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            // For premultiplied formats every colour byte is capped at alpha, so each pixel is
            // valid premultiplied data; e.g. a = 10, c = 200 gives red 10, green min(55, 10) = 10,
            // blue min(66, 10) = 10.
            const int limit = premultiplied ? a : 255;
            const auto fit = [&](int v) { return static_cast<std::uint8_t>(std::min(v, limit)); };
            // A straight colour under alpha 0 is lost on the way in: keep it 0 there.
            const auto keep = [&](int v) { return a == 0 ? std::uint8_t{0} : fit(v); };
            // One pixel per (a, c) pair, appended in row-major order: row a holds alpha a and
            // column c walks the colours, giving 256 x 256 pixels with 1024-byte rows.
            bytes.insert(bytes.end(),
                         {keep(c), keep(255 - c), keep(c / 3), static_cast<std::uint8_t>(a)});
        }
    }
    return bytes;
}

class EightBitRoundTrip : public ::testing::TestWithParam<PixelFormat> {};

// Straight formats are premultiplied on the way in and divided on the way out; the expectation is
// that this loses no level for any pixel whose alpha is above 0.
TEST_P(EightBitRoundTrip, EveryValueComesBackExactly) {
    const PixelFormat format = GetParam();
    const bool premultiplied =
        format == PixelFormat::Rgba8Premultiplied || format == PixelFormat::Bgra8Premultiplied;
    const std::vector<std::uint8_t> bytes = allValues(premultiplied);
    const PixelBuffer buffer = PixelBuffer::fromBytes(bytes, 256, 256, 256 * 4, format);
    // Asserting the width first stops the test if fromBytes refused the input and returned an
    // empty buffer, before the long byte comparison.
    ASSERT_EQ(buffer.width(), 256);
    EXPECT_EQ(buffer.toBytes(format), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, EightBitRoundTrip,
                         ::testing::Values(PixelFormat::Rgba8Premultiplied,
                                           PixelFormat::Rgba8Straight,
                                           PixelFormat::Bgra8Premultiplied,
                                           PixelFormat::Bgra8Straight));

TEST(PixelBuffer, ReadsAndWritesCairoOrderWithAStride) {
    // 2 x 2 pixels, 12-byte rows (4 bytes of padding), B G R A order.
    const std::vector<std::uint8_t> bytes = {
        10, 20, 30, 255, 0, 0, 64, 128, 0xEE, 0xEE, 0xEE, 0xEE, //
        0,  0,  0,  0,   1, 2, 3,  4,   0xEE, 0xEE, 0xEE, 0xEE};
    // Memory order is B G R A, so the first pixel is red 30, green 20, blue 10; the second, bytes
    // 0 0 64 128, is red 64 at alpha 128.
    const PixelBuffer buffer =
        PixelBuffer::fromBytes(bytes, 2, 2, 12, PixelFormat::Bgra8Premultiplied);
    ASSERT_EQ(buffer.width(), 2);
    const Rgba first = buffer.pixel(0, 0);
    EXPECT_FLOAT_EQ(first.r, 30.0f / 255.0f);
    EXPECT_FLOAT_EQ(first.g, 20.0f / 255.0f);
    EXPECT_FLOAT_EQ(first.b, 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(first.a, 1.0f);
    EXPECT_FLOAT_EQ(buffer.pixel(1, 0).r, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(buffer.pixel(1, 0).a, 128.0f / 255.0f);

    // Writing back leaves the padding alone.
    std::vector<std::uint8_t> out(bytes.size(), 0xEE);
    // The span form writes only the 8 pixel bytes of each 12-byte row; out starts as 0xEE
    // everywhere, so it can equal the input only if the padding was never touched.
    ASSERT_TRUE(buffer.toBytes(out, 12, PixelFormat::Bgra8Premultiplied));
    EXPECT_EQ(out, bytes);

    // The same pixels in RGBA order.
    const auto rgba = buffer.toBytes(PixelFormat::Rgba8Premultiplied);
    // Packed RGBA output has no padding, so the first 8 bytes are both pixels with red and blue
    // swapped: 30 20 10 255 and 64 0 0 128.
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 8),
              (std::vector<std::uint8_t>{30, 20, 10, 255, 64, 0, 0, 128}));
}

TEST(PixelBuffer, StraightInputIsPremultiplied) {
    // Straight input: alpha 51 / 255 = 0.2, red 255 / 255 = 1.0, green 102 / 255 = 0.4;
    // premultiplying gives red 0.2 and green 0.08.
    const std::vector<std::uint8_t> bytes = {255, 102, 0, 51};
    const PixelBuffer buffer = PixelBuffer::fromBytes(bytes, 1, 1, 4, PixelFormat::Rgba8Straight);
    const Rgba p = buffer.pixel(0, 0);
    EXPECT_FLOAT_EQ(p.a, 0.2f);
    EXPECT_FLOAT_EQ(p.r, 0.2f);
    EXPECT_FLOAT_EQ(p.g, 0.4f * 0.2f);
    EXPECT_FLOAT_EQ(p.b, 0.0f);
}

struct OutputCase {
    Rgba pixel;
    PixelFormat format;
    std::vector<std::uint8_t> expected;
};

class EightBitOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(EightBitOutput, ClampsAndRoundsToNearest) {
    const OutputCase& c = GetParam();
    PixelBuffer buffer(1, 1, c.pixel);
    EXPECT_EQ(buffer.toBytes(c.format), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EightBitOutput,
    ::testing::Values(
        // Round to nearest: 100.4 -> 100, 100.6 -> 101, 0.2 * 255 = 51.
        OutputCase{{100.4f / 255, 100.6f / 255, 0.2f, 1.0f},
                   PixelFormat::Rgba8Premultiplied,
                   {100, 101, 51, 255}},
        // Out of range and NaN clamp; premultiplied colour never exceeds alpha.
        OutputCase{
            {1.7f, -0.3f, std::nanf(""), 0.5f}, PixelFormat::Rgba8Premultiplied, {128, 0, 0, 128}},
        OutputCase{{0.25f, 0.5f, 0.0f, 2.0f}, PixelFormat::Rgba8Premultiplied, {64, 128, 0, 255}},
        // Straight output divides by alpha, then clamps.
        OutputCase{{0.1f, 0.3f, 0.2f, 0.4f}, PixelFormat::Rgba8Straight, {64, 191, 128, 102}},
        OutputCase{{0.6f, 0.3f, 0.2f, 0.4f}, PixelFormat::Bgra8Straight, {128, 191, 255, 102}},
        // Nothing left of a pixel whose alpha rounds to 0.
        OutputCase{{0.001f, 0.001f, 0.001f, 0.001f}, PixelFormat::Rgba8Straight, {0, 0, 0, 0}}));

TEST(PixelBuffer, RefusesBadSizesAndStrides) {
    std::vector<std::string> lines;
    base::ScopedLogSink sink([&](base::LogLevel, std::string_view, std::string_view message) {
        lines.emplace_back(message);
    });
    // 48 bytes: 4 x 3 pixels at 16 bytes a row exactly. Stride 12 is under the 16-byte row, and 4
    // rows need 64 bytes, so both are refused while the 4 x 3, stride-16 case fits.
    const std::vector<std::uint8_t> bytes(4 * 4 * 3, 0);
    // Stride shorter than a row; too few bytes for the rows.
    EXPECT_TRUE(PixelBuffer::fromBytes(bytes, 4, 3, 12, PixelFormat::Rgba8Premultiplied).isEmpty());
    EXPECT_TRUE(PixelBuffer::fromBytes(bytes, 4, 4, 16, PixelFormat::Rgba8Premultiplied).isEmpty());
    EXPECT_FALSE(
        PixelBuffer::fromBytes(bytes, 4, 3, 16, PixelFormat::Rgba8Premultiplied).isEmpty());
    // Sizes beyond the caps or negative.
    EXPECT_TRUE(PixelBuffer(-1, 5).isEmpty());
    EXPECT_TRUE(PixelBuffer(PixelBuffer::kMaxDimension + 1, 1).isEmpty());
    EXPECT_TRUE(PixelBuffer(1 << 15, 1 << 15).isEmpty());
    // Output into too small a span.
    const PixelBuffer buffer(4, 3);
    // 40 bytes is less than the 3 rows x 16 = 48 the buffer needs. The six refusals in this test
    // are each expected to log one line, hence the count of 6.
    std::vector<std::uint8_t> small(40);
    EXPECT_FALSE(buffer.toBytes(small, 16, PixelFormat::Rgba8Premultiplied));
    EXPECT_EQ(lines.size(), 6u);
}

TEST(PixelBuffer, CopiesAreIndependent) {
    PixelBuffer a(3, 2, Rgba{0.5f, 0.5f, 0.5f, 1.0f});
    PixelBuffer b = a;
    b.setPixel(1, 1, Rgba{});
    EXPECT_EQ(a.pixel(1, 1).a, 1.0f);
    EXPECT_EQ(b.pixel(1, 1).a, 0.0f);
    // copyRect clips the rectangle to the buffer: x from 1 to 3 and y from 1 to 2 leave a 2 x 1
    // part.
    const PixelBuffer part = a.copyRect({1, 1, 5, 5});
    EXPECT_EQ(part.width(), 2);
    EXPECT_EQ(part.height(), 1);
}

// A buffer made on shared 8-bit pixels reads them until it is written to; every way of reading
// it must give what its floats give.
class BytesKept : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(BytesKept, ReadsGiveTheFloatsOfTheBytes) {
    const PixelFormat format = GetParam();
    const bool premultiplied =
        format == PixelFormat::Rgba8Premultiplied || format == PixelFormat::Bgra8Premultiplied;
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(allValues(premultiplied));
    // The byte-backed buffer under test; floats is a copy that is forced to plain floats below, so
    // each read of kept can be checked against a float copy.
    const PixelBuffer kept = PixelBuffer::fromSharedBytes(bytes, *bytes, 256, 256, 256 * 4, format);
    PixelBuffer floats = kept;
    // Non-const data() on the copy makes it hold floats and drop its sourceBytes, as the next two
    // assertions check; kept stays on the bytes.
    floats.data();
    ASSERT_TRUE(kept.sourceBytes().has_value());
    ASSERT_FALSE(floats.sourceBytes().has_value());

    // Corners and one interior pixel cover the first and last rows of the table and a middle one.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{255, 255}, std::pair{17, 200}}) {
        EXPECT_EQ(kept.pixel(x, y), floats.pixel(x, y)) << x << ", " << y;
    }
    const imaging::IntRect rect{31, 7, 100, 60};
    const PixelBuffer part = kept.copyRect(rect);
    const PixelBuffer floatPart = floats.copyRect(rect);
    ASSERT_EQ(part.floatCount(), floatPart.floatCount());
    // Bitwise equality, not a tolerance: both read paths of copyRect must give the same floats.
    EXPECT_EQ(std::memcmp(part.data(), floatPart.data(), part.floatCount() * sizeof(float)), 0);
    for (const PixelFormat out : {PixelFormat::Rgba8Premultiplied, PixelFormat::Bgra8Straight}) {
        EXPECT_EQ(kept.toBytes(out), floats.toBytes(out));
    }
    // The floats of the whole buffer, made on first use; the bytes stay.
    EXPECT_EQ(std::memcmp(kept.data(), floats.data(), kept.floatCount() * sizeof(float)), 0);
    EXPECT_TRUE(kept.sourceBytes().has_value());
}

INSTANTIATE_TEST_SUITE_P(Formats, BytesKept,
                         ::testing::Values(PixelFormat::Rgba8Premultiplied,
                                           PixelFormat::Rgba8Straight,
                                           PixelFormat::Bgra8Premultiplied,
                                           PixelFormat::Bgra8Straight));

TEST(PixelBufferBytesKept, WritesLeaveTheOriginalAndItsOtherCopiesAlone) {
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 128, 1, 2, 3, 4, 0, 0, 0, 0});
    // 2 x 2 pixels in packed 8-byte rows; pixel (1, 0) is 40 50 60 at alpha 128.
    const PixelBuffer original =
        PixelBuffer::fromSharedBytes(bytes, *bytes, 2, 2, 8, PixelFormat::Rgba8Premultiplied);
    const Rgba before = original.pixel(1, 0);

    PixelBuffer written = original;
    // setPixel on a byte-backed copy gives that copy its own floats and drops its sourceBytes; the
    // other pixels must still hold what the bytes gave.
    written.setPixel(1, 0, Rgba{});
    EXPECT_FALSE(written.sourceBytes().has_value());
    EXPECT_EQ(written.pixel(1, 0), Rgba{});
    EXPECT_EQ(written.pixel(0, 1), original.pixel(0, 1));

    PixelBuffer filled = original;
    filled.fill(Rgba{0.5f, 0.5f, 0.5f, 1.0f});
    EXPECT_EQ(filled.pixel(0, 0), (Rgba{0.5f, 0.5f, 0.5f, 1.0f}));

    PixelBuffer moved = original;
    // A move keeps the byte backing: taken still reports sourceBytes and reads the same pixels.
    const PixelBuffer taken = std::move(moved);
    EXPECT_TRUE(taken.sourceBytes().has_value());
    EXPECT_EQ(taken.pixel(1, 0), before);

    EXPECT_EQ(original.pixel(1, 0), before);
    // After writes to other copies, the original still encodes back to exactly its input bytes.
    EXPECT_EQ(original.toBytes(PixelFormat::Rgba8Premultiplied), *bytes);
}

TEST(PixelBufferBytesKept, SharedBytesLiveAsLongAsTheBuffer) {
    auto owner = std::make_shared<std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>{9, 8, 7, 255, 0xEE, 0xEE, 6, 5, 4, 255, 0xEE, 0xEE});
    // The span points into owner's vector; fromSharedBytes gets the owner pointer together with
    // the span, so the bytes can stay alive with the buffer.
    const std::span<const std::uint8_t> span(*owner);
    // Rows of 6 bytes: one pixel and 2 bytes of padding.
    PixelBuffer buffer =
        PixelBuffer::fromSharedBytes(owner, span, 1, 2, 6, PixelFormat::Bgra8Premultiplied);
    // Two pixels need 8 bytes a row, more than the 6-byte stride, so this is refused.
    EXPECT_TRUE(
        PixelBuffer::fromSharedBytes(owner, span, 2, 2, 6, PixelFormat::Rgba8Straight).isEmpty());
    // After the outside owner is dropped and the first buffer is emptied, only copy still refers
    // to the bytes, and it must still read them; BGRA 9 8 7 comes out in RGBA as 7 8 9.
    owner.reset();
    const PixelBuffer copy = buffer;
    buffer = PixelBuffer();
    EXPECT_EQ(copy.toBytes(PixelFormat::Rgba8Premultiplied),
              (std::vector<std::uint8_t>{7, 8, 9, 255, 4, 5, 6, 255}));
}

TEST(PixelBufferBytesKept, FloatsAreMadeOnceForReadersOnSeveralThreads) {
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(allValues(true));
    const PixelBuffer kept = PixelBuffer::fromSharedBytes(bytes, *bytes, 256, 256, 256 * 4,
                                                          PixelFormat::Bgra8Premultiplied);
    PixelBuffer floats = kept;
    floats.data();
    // Each thread writes only its own slot of seen and same, and the results are read after all
    // joins, so the test itself adds no data race.
    std::vector<const float*> seen(4);
    std::vector<int> same(4);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        readers.emplace_back([&, i] {
            // Const data() on a buffer still on bytes makes its floats on first use; every thread
            // must get the same pointer, so the floats are made only once.
            seen[i] = kept.data();
            same[i] = std::memcmp(seen[i], floats.data(), kept.floatCount() * sizeof(float));
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(same[i], 0);
    }
}

// Filters write a buffer's rows from several threads at once; the first writes of a buffer that
// still reads bytes must make its floats once and leave the source alone under the others.
TEST(PixelBufferBytesKept, WritersOnSeveralThreadsShareOneSetOfFloats) {
    // Large enough that making the floats takes a while: the writers all ask meanwhile.
    constexpr int kSide = 1024;
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(kSide) * kSide * 4);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Every fourth byte, the alpha, is 255, so any colour byte is valid premultiplied data.
        pattern[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 % 251);
    }
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(pattern));
    const PixelBuffer original = PixelBuffer::fromSharedBytes(
        bytes, *bytes, kSide, kSide, kSide * 4, PixelFormat::Bgra8Premultiplied);
    PixelBuffer written = original;
    constexpr int kWriters = 4;
    // The latch holds all four writers until each has arrived, so their first row() calls, which
    // must make the floats, happen together.
    std::latch start(kWriters);
    std::vector<std::thread> writers;
    for (int part = 0; part < kWriters; ++part) {
        writers.emplace_back([&, part] {
            start.arrive_and_wait();
            // Rows are dealt out by part, so each writer touches different rows and the only
            // shared step is making the floats.
            for (int y = part; y < kSide; y += kWriters) {
                written.row(y)[3] = 0.25f; // alpha of each row's first pixel
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_FALSE(written.sourceBytes().has_value());
    // Every 37th row: the written alpha must have stuck in each row, and the second pixel, never
    // written, must still match the original's bytes.
    for (int y = 0; y < kSide; y += 37) {
        EXPECT_EQ(written.pixel(0, y).a, 0.25f);
        EXPECT_EQ(written.pixel(1, y), original.pixel(1, y));
    }
    // A copy of the written buffer carries the written floats, not the original bytes.
    const PixelBuffer copy = written;
    EXPECT_EQ(copy.pixel(0, kSide - 1).a, 0.25f);
}

} // namespace
