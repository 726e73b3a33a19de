#pragma once

// Float pixels for the CPU filters.
//
// Layout: interleaved R, G, B, A floats per pixel (16 bytes), premultiplied by alpha, rows
// contiguous with no padding: pixel (x, y) starts at data()[4 * (y * width + x)]. A whole row is
// one contiguous float array, which is what the filters vectorise over (all four channels get
// the same arithmetic, so a pixel is one SIMD lane group and a row a long array).
//
// Values are the stored sRGB-encoded values / 255: nothing is linearised and there is no colour
// management. While processing, values may leave [0, 1] (filters never clamp between stages);
// the 8-bit ends clamp, multiply by 255 and round to nearest.
//
// A buffer made on shared 8-bit pixels (fromSharedBytes: an image's pixels) reads those bytes
// and makes its floats only when they are first asked for (once, whichever thread asks
// first): the filters that can read bytes (the narrow blur into bytes, a copy of part of the
// buffer, 8-bit output) take them from sourceBytes() instead, and a whole-size float copy of a
// photo is never made for them. Any write through the buffer drops the bytes; from then on it
// is a float buffer like any other.

#include "platform/imaging/Extent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace imaging {

/// A premultiplied colour, components nominally in [0, 1].
struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    /// The premultiplied form of a straight (non-premultiplied) colour.
    static Rgba fromStraight(float red, float green, float blue, float alpha) {
        return {red * alpha, green * alpha, blue * alpha, alpha};
    }

    bool operator==(const Rgba&) const = default;
};

/// Byte layouts of 8-bit pixels at the ends of a filter chain: four bytes a pixel.
enum class PixelFormat {
    /// R, G, B, A bytes; colour premultiplied by alpha.
    Rgba8Premultiplied,
    /// R, G, B, A bytes; colour not premultiplied.
    Rgba8Straight,
    /// B, G, R, A bytes, premultiplied: Cairo's ARGB32 (a native-endian 32-bit word) on a
    /// little-endian machine.
    Bgra8Premultiplied,
    /// B, G, R, A bytes; colour not premultiplied.
    Bgra8Straight,
};

/// 8-bit pixels a buffer was read from (see PixelBuffer::sourceBytes).
struct BytePixels {
    /// Row 0; row y starts at bytes + y x stride.
    const std::uint8_t* bytes = nullptr;
    std::size_t stride = 0;
    PixelFormat format = PixelFormat::Rgba8Premultiplied;

    const std::uint8_t* row(int y) const { return bytes + stride * static_cast<std::size_t>(y); }
};

class PixelBuffer {
public:
    static constexpr int kChannels = 4;
    /// Largest width or height we allocate.
    static constexpr int kMaxDimension = 1 << 16;
    /// Largest pixel count we allocate (2 GiB of floats).
    static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;

    /// The empty buffer (0 x 0).
    PixelBuffer() = default;
    /// A buffer filled with `fill` (transparent by default). A size outside the caps gives the
    /// empty buffer and a log line; a zero width or height gives the empty buffer.
    PixelBuffer(int width, int height, Rgba fill = {});

    /// A buffer whose contents are left as they come, for code that overwrites every pixel.
    static PixelBuffer uninitialized(int width, int height);

    PixelBuffer(const PixelBuffer& other);
    PixelBuffer& operator=(const PixelBuffer& other);
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    ~PixelBuffer() = default;

    /// Frees the large blocks kept for reuse after their buffers were freed (a full-size photo's
    /// float copy stays there after its work is done): when memory runs short, or once the
    /// application is quiet.
    static void releaseKeptBlocks();
    /// Bytes of freed blocks kept for reuse right now.
    static std::size_t keptBlockBytes();

    /// True when width and height are positive and within the caps.
    static bool isValidSize(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    /// The buffer's own rectangle (0, 0, width, height).
    IntRect bounds() const { return {0, 0, m_width, m_height}; }
    /// Floats in one row (4 x width).
    std::size_t rowFloats() const { return static_cast<std::size_t>(m_width) * kChannels; }
    std::size_t floatCount() const { return rowFloats() * static_cast<std::size_t>(m_height); }

    /// Writable pixels. Threads that each write their own rows may ask at the same time, also
    /// on a buffer still reading bytes.
    float* data() {
        if (readsBytes()) [[unlikely]] {
            ownFloats();
        }
        return m_data.get();
    }
    const float* data() const {
        if (readsBytes()) [[unlikely]] {
            return floatsFromBytes();
        }
        return m_data.get();
    }
    float* row(int y) { return data() + rowFloats() * static_cast<std::size_t>(y); }
    const float* row(int y) const { return data() + rowFloats() * static_cast<std::size_t>(y); }

    /// The 8-bit pixels the buffer was read from while it still holds them (they are its
    /// pixels: data() gives the same values as floats); nothing once it was written to.
    std::optional<BytePixels> sourceBytes() const;
    /// Converts `count` pixels from (x, y) of the 8-bit pixels to floats at `out` (4 x count):
    /// the reading of fromBytes.
    static void readBytes(const BytePixels& pixels, int x, int y, int count, float* out);

    /// One pixel; coordinates must be inside the buffer.
    Rgba pixel(int x, int y) const;
    void setPixel(int x, int y, Rgba color);
    void fill(Rgba color);

    /// A copy of `rect` (clipped to the buffer; empty when nothing is left).
    PixelBuffer copyRect(const IntRect& rect) const;

    /// Reads 8-bit pixels: `stride` bytes from one row to the next (at least 4 x width), `bytes`
    /// must hold stride x (height - 1) + 4 x width bytes. Bad arguments give the empty buffer
    /// and a log line.
    static PixelBuffer fromBytes(std::span<const std::uint8_t> bytes, int width, int height,
                                 std::size_t stride, PixelFormat format);
    /// The same pixels without copying or converting the bytes: the buffer reads them until
    /// it is written to. `owner` keeps them alive and unchanged for as long as the buffer (or
    /// a copy of it) may read them.
    static PixelBuffer fromSharedBytes(std::shared_ptr<const void> owner,
                                       std::span<const std::uint8_t> bytes, int width, int height,
                                       std::size_t stride, PixelFormat format);

    /// Writes 8-bit pixels (clamp to [0, 1], x 255, round to nearest; premultiplied colour is
    /// also kept at or below alpha). Returns false (and logs) when `bytes` or `stride` are too
    /// small for the buffer.
    bool toBytes(std::span<std::uint8_t> bytes, std::size_t stride, PixelFormat format) const;
    /// The same into a new tightly packed vector (stride 4 x width).
    std::vector<std::uint8_t> toBytes(PixelFormat format) const;
    /// The conversion of toBytes for one run of `count` pixels: 4 x count floats to
    /// 4 x count bytes.
    static void writeBytes(const float* pixels, std::uint8_t* bytes, int count, PixelFormat format);

private:
    // Large blocks go back to a small process-wide cache when released, so that the
    // same-sized buffers a render chain allocates again and again do not pay for fresh pages
    // (page faults and zeroing by the kernel) every time.
    struct Release {
        std::size_t capacity;
        void operator()(float* data) const;
    };
    using Storage = std::unique_ptr<float, Release>;

    // The 8-bit pixels a buffer holds until it is written to, and the one-time making of its
    // floats from them.
    struct ByteSource {
        std::shared_ptr<const void> owner;
        BytePixels pixels;
        std::once_flag floatsMade;
        // Set by the first write: the floats are the pixels from then on. The source itself
        // stays until the buffer is replaced or gone, since writers on several threads may get
        // here at once (each asking for its rows) and none may free it under the others.
        std::atomic<bool> written{false};
    };

    /// True while the pixels are the source bytes (not yet written to).
    bool readsBytes() const { return m_bytes && !m_bytes->written.load(std::memory_order_acquire); }

    PixelBuffer(int width, int height, Storage data);
    static Storage allocate(int width, int height);
    static bool checkBytes(std::span<const std::uint8_t> bytes, int width, int height,
                           std::size_t stride);
    /// The floats of the byte source, made on the first call.
    const float* floatsFromBytes() const;
    /// Makes the floats and leaves the bytes, before a write.
    void ownFloats();

    int m_width = 0;
    int m_height = 0;
    // Made from m_bytes on first use (under its once flag) while m_bytes is set.
    mutable Storage m_data;
    std::unique_ptr<ByteSource> m_bytes;
};

} // namespace imaging
