/*
 * Converts pixels between 8-bit byte layouts and premultiplied floats, and manages the memory
 * those floats live in. Float storage is 64-byte-aligned memory whose deleter hands large blocks
 * to a process-wide BlockCache; allocate asks that cache before going to the allocator. A buffer
 * made by fromSharedBytes keeps only a ByteSource: reads convert single pixels or rows on demand,
 * and floatsFromBytes converts the whole image once. A write goes through ownFloats, which makes
 * the floats and sets the written flag, after which the bytes are no longer read. Bulk work is
 * split into row ranges by base::parallelFor, sized by rowsPerTask.
 */
#include "platform/imaging/PixelBuffer.h"

#include "platform/base/Log.h"
#include "platform/base/Parallel.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace imaging {

namespace {

constexpr std::size_t kBufferPixelsPerTask = 32 * 1024;

// Rows per parallel task for about 32K pixels each. For example, width 4000 gives 32768 / 4000 = 8
// rows, and width 40000 gives 0, raised to 1. Callers pass only a positive width, since zero would
// divide by zero.
std::size_t rowsPerTask(int width) {
    return std::max<std::size_t>(1, kBufferPixelsPerTask / static_cast<std::size_t>(width));
}

// Every aligned new and delete here uses this same value, because an aligned operator delete must
// be given the alignment the block was allocated with.
constexpr std::align_val_t kAlignment{64};

// Released blocks of at least kMinBytes wait here (at most kMaxBlocks, kMaxBytes in all, the
// oldest leaving first) for a request of the same size or a little less, until
// PixelBuffer::releaseKeptBlocks frees them.
class BlockCache {
public:
    // 4 MiB is one million floats, so only buffers of at least 262,144 pixels (for example 512 x
    // 512) are kept.
    static constexpr std::size_t kMinBytes = std::size_t{4} << 20;
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
    static constexpr std::size_t kMaxBlocks = 4;

    static BlockCache& shared() {
        // Never destroyed: buffers may be released during static destruction.
        static BlockCache* cache = new BlockCache;
        return *cache;
    }

    // A cached block holding between `floats` and 5/4 of it, or nullptr.
    float* take(std::size_t floats, std::size_t& capacity) {
        std::lock_guard lock(m_mutex);
        auto best = m_blocks.end();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            if (it->capacity >= floats && it->capacity <= floats + floats / 4 &&
                (best == m_blocks.end() || it->capacity < best->capacity)) {
                best = it;
            }
        }
        if (best == m_blocks.end()) {
            return nullptr;
        }
        float* data = best->data;
        // The block's real capacity is reported so that its Release later returns the whole block,
        // and the byte count stays consistent.
        capacity = best->capacity;
        m_bytes -= capacity * sizeof(float);
        m_blocks.erase(best);
        return data;
    }

    // Keeps the block (or frees it when it is too small or too large to keep).
    void give(float* data, std::size_t capacity) {
        const std::size_t bytes = capacity * sizeof(float);
        // A block over kMaxBytes could never fit beside the others, so the eviction loop below
        // always ends with room for this one.
        if (bytes < kMinBytes || bytes > kMaxBytes) {
            ::operator delete[](data, kAlignment);
            return;
        }
        std::vector<float*> evicted;
        {
            std::lock_guard lock(m_mutex);
            // Evicts from the front, the oldest entry, until both the count cap and the byte cap
            // allow the new block.
            while (!m_blocks.empty() &&
                   (m_blocks.size() >= kMaxBlocks || m_bytes + bytes > kMaxBytes)) {
                evicted.push_back(m_blocks.front().data);
                m_bytes -= m_blocks.front().capacity * sizeof(float);
                m_blocks.erase(m_blocks.begin());
            }
            m_blocks.push_back({data, capacity});
            m_bytes += bytes;
        }
        // The evicted blocks are freed after the lock is released, so other threads are not held
        // up by the deallocation.
        for (float* block : evicted) {
            ::operator delete[](block, kAlignment);
        }
    }

    // Frees every kept block.
    void releaseAll() {
        // Swapping empties the cache under the lock, and the actual frees happen outside it.
        std::vector<Block> blocks;
        {
            std::lock_guard lock(m_mutex);
            blocks.swap(m_blocks);
            m_bytes = 0;
        }
        for (const Block& block : blocks) {
            ::operator delete[](block.data, kAlignment);
        }
    }

    std::size_t bytes() {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    struct Block {
        float* data;
        std::size_t capacity;
    };
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
    // Sum of capacity x sizeof(float) over m_blocks, kept in step by take, give and releaseAll.
    std::size_t m_bytes = 0;
};

// Clamp to [0, 1], x 255, round to nearest (halves up). NaN becomes 0.
inline int quantize(float v) {
    // The argument order is what turns NaN into 0: std::min(NaN, 1) keeps NaN, and std::max(0,
    // NaN) returns 0 because comparisons with NaN are false. For example, 0.5 becomes 127.5 + 0.5,
    // which truncates to 128.
    return static_cast<int>(std::max(0.0f, std::min(v, 1.0f)) * 255.0f + 0.5f);
}

// Divides each byte by 255 and, for straight formats, multiplies colour by alpha to premultiply.
// For example, straight red 200 with alpha 128 gives 200/255 x 128/255 ≈ 0.394.
template <bool kBgr, bool kStraight>
void readRow(const std::uint8_t* __restrict in, float* __restrict out, int width) {
    // The BGR layouts only swap which byte holds red and which holds blue.
    constexpr int red = kBgr ? 2 : 0;
    constexpr int blue = kBgr ? 0 : 2;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + 4 * x;
        float* q = out + 4 * x;
        const float a = static_cast<float>(p[3]) / 255.0f;
        const float scale = kStraight ? a : 1.0f;
        q[0] = static_cast<float>(p[red]) / 255.0f * scale;
        q[1] = static_cast<float>(p[1]) / 255.0f * scale;
        q[2] = static_cast<float>(p[blue]) / 255.0f * scale;
        q[3] = a;
    }
}

// Straight output divides colour by alpha before quantizing. Premultiplied output caps each colour
// byte at the quantized alpha.
template <bool kBgr, bool kStraight>
[[gnu::always_inline]] inline void writeRow(const float* __restrict in,
                                            std::uint8_t* __restrict out, int width) {
    constexpr int red = kBgr ? 2 : 0;
    constexpr int blue = kBgr ? 0 : 2;
    for (int x = 0; x < width; ++x) {
        const float* p = in + 4 * x;
        std::uint8_t* q = out + 4 * x;
        const int a = quantize(p[3]);
        if constexpr (kStraight) {
            // A pixel that ends fully transparent carries no colour.
            const float inverse = (a > 0 && p[3] > 0.0f) ? 1.0f / p[3] : 0.0f;
            q[red] = static_cast<std::uint8_t>(quantize(p[0] * inverse));
            q[1] = static_cast<std::uint8_t>(quantize(p[1] * inverse));
            q[blue] = static_cast<std::uint8_t>(quantize(p[2] * inverse));
        } else {
            // The cap keeps the bytes a valid premultiplied pixel. For example, colour 1.2 with
            // alpha 0.5 gives min(255, 128) = 128.
            q[red] = static_cast<std::uint8_t>(std::min(quantize(p[0]), a));
            q[1] = static_cast<std::uint8_t>(std::min(quantize(p[1]), a));
            q[blue] = static_cast<std::uint8_t>(std::min(quantize(p[2]), a));
        }
        q[3] = static_cast<std::uint8_t>(a);
    }
}

// Cairo's pixels, the end of every chain the screen shows, also compiled for AVX2.
TSN_IMAGING_VECTOR_CLONES
void writeCairoRow(const float* __restrict in, std::uint8_t* __restrict out, int width) {
    // A plain, non-template function, so that the clone macro above can apply to the
    // Bgra8Premultiplied writer.
    writeRow<true, false>(in, out, width);
}

using ReadRow = void (*)(const std::uint8_t*, float*, int);
using WriteRow = void (*)(const float*, std::uint8_t*, int);

// The fallback after the switch covers values outside the enumerators.
ReadRow readerFor(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgba8Premultiplied:
        return &readRow<false, false>;
    case PixelFormat::Rgba8Straight:
        return &readRow<false, true>;
    case PixelFormat::Bgra8Premultiplied:
        return &readRow<true, false>;
    case PixelFormat::Bgra8Straight:
        return &readRow<true, true>;
    }
    return &readRow<false, false>;
}

WriteRow writerFor(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgba8Premultiplied:
        return &writeRow<false, false>;
    case PixelFormat::Rgba8Straight:
        return &writeRow<false, true>;
    case PixelFormat::Bgra8Premultiplied:
        // The same conversion as writeRow<true, false>, reached through its cloned function.
        return &writeCairoRow;
    case PixelFormat::Bgra8Straight:
        return &writeRow<true, true>;
    }
    return &writeRow<false, false>;
}

} // namespace

// capacity can exceed width x height x 4 when the block came from the cache, and the whole
// capacity is what goes back.
void PixelBuffer::Release::operator()(float* data) const {
    if (data != nullptr) {
        BlockCache::shared().give(data, capacity);
    }
}

// capacity starts at the exact size, and take overwrites it only when it returns a kept block.
// Fresh memory is uninitialized.
PixelBuffer::Storage PixelBuffer::allocate(int width, int height) {
    const std::size_t floats =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kChannels;
    std::size_t capacity = floats;
    float* data = BlockCache::shared().take(floats, capacity);
    if (data == nullptr) {
        data = static_cast<float*>(::operator new[](floats * sizeof(float), kAlignment));
    }
    return Storage(data, Release{capacity});
}

void PixelBuffer::releaseKeptBlocks() {
    BlockCache::shared().releaseAll();
}

std::size_t PixelBuffer::keptBlockBytes() {
    return BlockCache::shared().bytes();
}

// The product is taken in 64 bits because 65536 x 65536 would overflow int. The kMaxPixels cap of
// 2^27 allows, for example, 16384 x 8192.
bool PixelBuffer::isValidSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           static_cast<std::int64_t>(width) * height <= kMaxPixels;
}

PixelBuffer::PixelBuffer(int width, int height, Storage data)
    : m_width(width), m_height(height), m_data(std::move(data)) {}

// A zero size gives the empty buffer without a log line, while a negative or oversized one is
// logged.
PixelBuffer::PixelBuffer(int width, int height, Rgba fill) {
    if (width == 0 || height == 0) {
        return;
    }
    if (!isValidSize(width, height)) {
        base::Log::warning("imaging", "refused a pixel buffer of " + std::to_string(width) + " x " +
                                          std::to_string(height) + " pixels");
        return;
    }
    m_width = width;
    m_height = height;
    m_data = allocate(width, height);
    // this-> is needed because the parameter named fill hides the member function.
    this->fill(fill);
}

PixelBuffer PixelBuffer::uninitialized(int width, int height) {
    if (width == 0 || height == 0) {
        return {};
    }
    if (!isValidSize(width, height)) {
        base::Log::warning("imaging", "refused a pixel buffer of " + std::to_string(width) + " x " +
                                          std::to_string(height) + " pixels");
        return {};
    }
    return PixelBuffer(width, height, allocate(width, height));
}

// A copy of a byte-reading buffer gets its own once flag and written flag, so it converts its
// floats independently. Any floats the source already made are not copied.
PixelBuffer::PixelBuffer(const PixelBuffer& other)
    : m_width(other.m_width), m_height(other.m_height) {
    if (other.readsBytes()) {
        // The bytes never change while a buffer holds them: the copy shares them.
        m_bytes = std::make_unique<ByteSource>();
        m_bytes->owner = other.m_bytes->owner;
        m_bytes->pixels = other.m_bytes->pixels;
    } else if (!other.isEmpty()) {
        m_data = allocate(m_width, m_height);
        const float* from = other.data();
        float* to = data();
        const std::size_t floatsPerRow = rowFloats();
        // Rows have no padding, so each task copies its whole row range with a single memcpy.
        base::parallelFor(
            static_cast<std::size_t>(m_height),
            [&](std::size_t begin, std::size_t end) {
                std::memcpy(to + begin * floatsPerRow, from + begin * floatsPerRow,
                            (end - begin) * floatsPerRow * sizeof(float));
            },
            rowsPerTask(m_width));
    }
}

// Building the copy first leaves *this unchanged if allocation throws, and the move then releases
// the old storage.
PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
    if (this != &other) {
        PixelBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The moved-from buffer is left 0 x 0 with no storage or source.
PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_data(std::move(other.m_data)),
      m_bytes(std::move(other.m_bytes)) {
    other.m_width = 0;
    other.m_height = 0;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        m_width = other.m_width;
        m_height = other.m_height;
        m_data = std::move(other.m_data);
        m_bytes = std::move(other.m_bytes);
        other.m_width = 0;
        other.m_height = 0;
    }
    return *this;
}

// The returned pointer stays valid only while the owner held by m_bytes is alive.
std::optional<BytePixels> PixelBuffer::sourceBytes() const {
    if (!readsBytes()) {
        return std::nullopt;
    }
    return m_bytes->pixels;
}

// Each pixel is 4 bytes, so x is scaled by 4 within the row.
void PixelBuffer::readBytes(const BytePixels& pixels, int x, int y, int count, float* out) {
    readerFor(pixels.format)(pixels.row(y) + static_cast<std::size_t>(x) * 4, out, count);
}

// call_once makes threads that ask at the same time wait for a single conversion. m_data is
// mutable so this const path can store the result, and later calls just return m_data.
const float* PixelBuffer::floatsFromBytes() const {
    std::call_once(m_bytes->floatsMade, [this] {
        Storage floats = allocate(m_width, m_height);
        float* out = floats.get();
        const BytePixels& pixels = m_bytes->pixels;
        const std::size_t floatsPerRow = rowFloats();
        base::parallelFor(
            static_cast<std::size_t>(m_height),
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t y = begin; y < end; ++y) {
                    readBytes(pixels, 0, static_cast<int>(y), m_width, out + floatsPerRow * y);
                }
            },
            rowsPerTask(m_width));
        m_data = std::move(floats);
    });
    return m_data.get();
}

void PixelBuffer::ownFloats() {
    floatsFromBytes();
    // The order matters: the floats exist before written is set with release. A thread whose
    // acquire load in readsBytes sees true also sees m_data. Several writers may call this, and
    // call_once converts only once.
    m_bytes->written.store(true, std::memory_order_release);
}

// Reading one pixel from the bytes avoids converting the whole image.
Rgba PixelBuffer::pixel(int x, int y) const {
    assert(x >= 0 && x < m_width && y >= 0 && y < m_height);
    if (readsBytes()) {
        float p[kChannels];
        readBytes(m_bytes->pixels, x, y, 1, p);
        return {p[0], p[1], p[2], p[3]};
    }
    const float* p = row(y) + static_cast<std::size_t>(x) * kChannels;
    return {p[0], p[1], p[2], p[3]};
}

void PixelBuffer::setPixel(int x, int y, Rgba color) {
    assert(x >= 0 && x < m_width && y >= 0 && y < m_height);
    // row() goes through the non-const data(), so the first write here switches the buffer to its
    // floats.
    float* p = row(y) + static_cast<std::size_t>(x) * kChannels;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
}

void PixelBuffer::fill(Rgba color) {
    if (isEmpty()) {
        return;
    }
    // Floats that already exist are reused, and otherwise storage is allocated without converting,
    // since every value is overwritten.
    if (readsBytes()) {
        // Every pixel is overwritten: no need to make the floats from the bytes first.
        if (m_data == nullptr) {
            m_data = allocate(m_width, m_height);
        }
    }
    m_bytes.reset(); // one caller writes the whole buffer: nothing else can be using the source
    base::parallelFor(
        static_cast<std::size_t>(m_height),
        [&](std::size_t begin, std::size_t end) {
            // A task's rows are contiguous, so one flat loop covers (end - begin) x width pixels.
            float* __restrict p = row(static_cast<int>(begin));
            const std::size_t pixels = (end - begin) * static_cast<std::size_t>(m_width);
            for (std::size_t i = 0; i < pixels; ++i) {
                p[4 * i] = color.r;
                p[4 * i + 1] = color.g;
                p[4 * i + 2] = color.b;
                p[4 * i + 3] = color.a;
            }
        },
        rowsPerTask(m_width));
}

// Example: rect (-10, -10, 50, 50) on a 100 x 100 buffer gives the area (0, 0, 40, 40).
PixelBuffer PixelBuffer::copyRect(const IntRect& rect) const {
    const IntRect area = rect.intersected(bounds());
    if (area.isEmpty()) {
        return {};
    }
    PixelBuffer out = uninitialized(area.width, area.height);
    // Only the rectangle's rows are converted from the bytes, and the full floats are never made.
    if (readsBytes()) {
        for (int y = 0; y < area.height; ++y) {
            readBytes(m_bytes->pixels, area.x, area.y + y, area.width, out.row(y));
        }
        return out;
    }
    // The source and destination row lengths differ, so the copy is done one row at a time.
    for (int y = 0; y < area.height; ++y) {
        std::memcpy(out.row(y), row(area.y + y) + static_cast<std::size_t>(area.x) * kChannels,
                    out.rowFloats() * sizeof(float));
    }
    return out;
}

// The last row needs only its pixels, not a full stride. For example, width 10, height 3 and
// stride 48 need 48 x 2 + 40 = 136 bytes. isValidSize runs first, so height - 1 does not go
// negative.
bool PixelBuffer::checkBytes(std::span<const std::uint8_t> bytes, int width, int height,
                             std::size_t stride) {
    if (!isValidSize(width, height)) {
        base::Log::warning("imaging", "refused 8-bit pixels of " + std::to_string(width) + " x " +
                                          std::to_string(height));
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (stride < rowBytes ||
        bytes.size() < stride * static_cast<std::size_t>(height - 1) + rowBytes) {
        base::Log::warning("imaging", "8-bit pixels: stride or byte count too small for " +
                                          std::to_string(width) + " x " + std::to_string(height));
        return false;
    }
    return true;
}

// The whole image is converted at once, in parallel row ranges, into uninitialized storage.
PixelBuffer PixelBuffer::fromBytes(std::span<const std::uint8_t> bytes, int width, int height,
                                   std::size_t stride, PixelFormat format) {
    if (width == 0 || height == 0 || !checkBytes(bytes, width, height, stride)) {
        return {};
    }
    PixelBuffer out = uninitialized(width, height);
    const ReadRow read = readerFor(format);
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                read(bytes.data() + stride * y, out.row(static_cast<int>(y)), width);
            }
        },
        rowsPerTask(width));
    return out;
}

// Only the pointer, stride and format are stored, and no float storage is allocated until floats
// are asked for.
PixelBuffer PixelBuffer::fromSharedBytes(std::shared_ptr<const void> owner,
                                         std::span<const std::uint8_t> bytes, int width, int height,
                                         std::size_t stride, PixelFormat format) {
    if (width == 0 || height == 0 || !checkBytes(bytes, width, height, stride)) {
        return {};
    }
    PixelBuffer out;
    out.m_width = width;
    out.m_height = height;
    out.m_bytes = std::make_unique<ByteSource>();
    out.m_bytes->owner = std::move(owner);
    out.m_bytes->pixels = BytePixels{bytes.data(), stride, format};
    return out;
}

bool PixelBuffer::toBytes(std::span<std::uint8_t> bytes, std::size_t stride,
                          PixelFormat format) const {
    // An empty buffer writes nothing and reports success.
    if (isEmpty()) {
        return true;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 4;
    if (stride < rowBytes ||
        bytes.size() < stride * static_cast<std::size_t>(m_height - 1) + rowBytes) {
        base::Log::warning("imaging", "8-bit output: stride or byte count too small for " +
                                          std::to_string(m_width) + " x " +
                                          std::to_string(m_height));
        return false;
    }
    const WriteRow write = writerFor(format);
    // The source is read once, so every task uses the same bytes.
    const std::optional<BytePixels> source = sourceBytes();
    base::parallelFor(
        static_cast<std::size_t>(m_height),
        [&](std::size_t begin, std::size_t end) {
            // Straight from the bytes a row at a time, without making the whole buffer's floats.
            std::vector<float> scratch(source ? rowFloats() : 0);
            for (std::size_t y = begin; y < end; ++y) {
                const float* in = scratch.data();
                if (source) {
                    readBytes(*source, 0, static_cast<int>(y), m_width, scratch.data());
                } else {
                    in = row(static_cast<int>(y));
                }
                write(in, bytes.data() + stride * y, m_width);
            }
        },
        rowsPerTask(m_width));
    return true;
}

void PixelBuffer::writeBytes(const float* pixels, std::uint8_t* bytes, int count,
                             PixelFormat format) {
    // Picks the writer for the format and applies it to a single run of pixels.
    writerFor(format)(pixels, bytes, count);
}

std::vector<std::uint8_t> PixelBuffer::toBytes(PixelFormat format) const {
    // A row of 4 x width bytes has the same count as rowFloats, so both the size and the stride
    // come from the float counts. The result fits by construction, and an empty buffer gives an
    // empty vector.
    std::vector<std::uint8_t> out(floatCount());
    toBytes(out, rowFloats(), format);
    return out;
}

} // namespace imaging
