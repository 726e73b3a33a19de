#include "platform/gfx/PngCodec.h"

#include "platform/gfx/CodecSupport.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace gfx::detail {

namespace {

// libpng reports errors by longjmp. The functions that call setjmp below hold only trivially
// destructible locals, so that no destructor is skipped; everything with a destructor lives in
// their callers.

struct PngIo {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    std::vector<std::uint8_t>* output = nullptr;
    bool outOfMemory = false;
    bool truncated = false;
    char message[200] = {};
};

void onError(png_structp png, png_const_charp message) {
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep out, png_size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (length > io->size - io->position) {
        io->truncated = true;
        png_error(png, "PNG data ends early");
    }
    std::memcpy(out, io->data + io->position, length);
    io->position += length;
}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        io->output->insert(io->output->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed = true;
    } catch (const std::length_error&) {
        failed = true;
    }
    if (failed) {
        io->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void onFlush(png_structp) {}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool opaque = true;
    bool interlaced = false;
    /// Bits per pixel as stored (before the conversion).
    int storedBitsPerPixel = 0;
    std::size_t rowBytes = 0;
};

/// Whether an opaque picture's rows can come from libpng as pixel words: B, G, R and a full
/// alpha in memory are the premultiplied word on a little-endian machine.
constexpr bool kPngOpaqueRowsAreWords = std::endian::native == std::endian::little;

/// Reads the chunks before the pixels and sets up the conversion to 8-bit RGBA. With
/// `combinePasses` libpng puts interlaced passes together into whole rows (which needs the
/// whole picture in memory); without, every pass comes as its own rows. With `opaqueAsWords`
/// (only where kPngOpaqueRowsAreWords), an opaque picture's rows come as pixel words instead.
bool readHeader(png_structp png, png_infop info, PngHeader* header, bool combinePasses,
                bool opaqueAsWords = false) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // The size is checked by the caller against its own cap.
    png_set_user_limits(png, 0x7fffffffu, 0x7fffffffu);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8u * 1024 * 1024);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    header->storedBitsPerPixel = bitDepth * png_get_channels(png, info);
    header->opaque = (colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (hasTransparency) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
#ifdef PNG_READ_SCALE_16_TO_8_SUPPORTED
        png_set_scale_16(png);
#else
        png_set_strip_16(png);
#endif
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        if (opaqueAsWords) {
            png_set_bgr(png);
        }
    }
    if (combinePasses) {
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

/// Averages f x f blocks of the picture into a smaller one while its rows arrive, pass by
/// pass for interlaced files, so the full-size picture is never in memory: only one band of
/// sums (all of them for interlaced files, whose passes cover the picture several times).
struct Reducer {
    int factor = 1;
    png_uint_32 width = 0;  // of the picture in the file
    png_uint_32 height = 0;
    int outWidth = 0;
    int outHeight = 0;
    bool wholeGrid = false; // interlaced: sums for every output row
    int heldFrom = 0;       // first output row the sums are for
    std::vector<std::uint32_t> sums; // premultiplied R, G, B, A per output pixel held
    std::vector<std::uint8_t> row;   // one decoded row, 8-bit straight RGBA
    PixelBuffer* out = nullptr;

    std::uint32_t cellSide(png_uint_32 start, png_uint_32 limit) const {
        return std::min<png_uint_32>(static_cast<png_uint_32>(factor), limit - start);
    }

    /// Adds the pixels of `row` (pass `pass`, its row `passRow`) to their output pixels.
    void addRow(int pass, png_uint_32 passRow, png_uint_32 pixels) {
        png_uint_32 y = passRow;
        png_uint_32 x0 = 0;
        png_uint_32 dx = 1;
        if (pass >= 0) {
            y = PNG_ROW_FROM_PASS_ROW(passRow, pass);
            x0 = PNG_PASS_START_COL(pass);
            dx = static_cast<png_uint_32>(1) << PNG_PASS_COL_SHIFT(pass);
        }
        const int outY = static_cast<int>(y / static_cast<png_uint_32>(factor)) - heldFrom;
        std::uint32_t* line = sums.data() + static_cast<std::size_t>(outY) * outWidth * 4;
        for (png_uint_32 i = 0, x = x0; i < pixels; ++i, x += dx) {
            const std::uint8_t* p = row.data() + 4 * static_cast<std::size_t>(i);
            std::uint32_t* cell = line + 4 * static_cast<std::size_t>(x / factor);
            cell[0] += pixel::premultiply(p[0], p[3]);
            cell[1] += pixel::premultiply(p[1], p[3]);
            cell[2] += pixel::premultiply(p[2], p[3]);
            cell[3] += p[3];
        }
    }

    /// Writes the averages of the output rows held, from `first` on, and clears them.
    void flush(int first, int count) {
        for (int r = 0; r < count; ++r) {
            const int outY = first + r;
            std::uint32_t* line =
                sums.data() + static_cast<std::size_t>(outY - heldFrom) * outWidth * 4;
            const std::uint32_t cellHeight = cellSide(static_cast<png_uint_32>(outY) * factor, height);
            std::uint32_t* target = out->row(outY);
            for (int x = 0; x < outWidth; ++x) {
                const std::uint32_t n =
                    cellSide(static_cast<png_uint_32>(x) * factor, width) * cellHeight;
                std::uint32_t* cell = line + 4 * static_cast<std::size_t>(x);
                const auto average = [n](std::uint32_t sum) {
                    return static_cast<std::uint8_t>((sum + n / 2) / n);
                };
                target[x] = pixel::pack(average(cell[0]), average(cell[1]), average(cell[2]),
                                        average(cell[3]));
                cell[0] = cell[1] = cell[2] = cell[3] = 0;
            }
        }
    }
};

bool readReduced(png_structp png, Reducer* reducer) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    if (!reducer->wholeGrid) {
        for (png_uint_32 y = 0; y < reducer->height; ++y) {
            png_read_row(png, reducer->row.data(), nullptr);
            reducer->addRow(-1, y, reducer->width);
            const bool bandEnds = (y + 1) % static_cast<png_uint_32>(reducer->factor) == 0 ||
                                  y + 1 == reducer->height;
            if (bandEnds) {
                reducer->flush(reducer->heldFrom, 1);
                ++reducer->heldFrom;
            }
        }
        return true;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 columns = PNG_PASS_COLS(reducer->width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(reducer->height, pass);
        if (columns == 0 || rows == 0) {
            continue; // libpng skips empty passes
        }
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, reducer->row.data(), nullptr);
            reducer->addRow(pass, r, columns);
        }
    }
    reducer->flush(0, reducer->outHeight);
    return true;
}

/// Largest reduction factor: keeps the 32-bit sums of a block from overflowing.
constexpr png_uint_32 kLargestFactor = 1024;

/// The largest whole factor that keeps the reduced picture at least as large as asked, or 1.
int reductionFactor(png_uint_32 width, png_uint_32 height, const DecodeOptions& opts) {
    if (opts.minimumWidth <= 0 && opts.minimumHeight <= 0) {
        return 1;
    }
    const auto fits = [&](png_uint_32 f) {
        const auto reduced = [f](png_uint_32 side) { return (side + f - 1) / f; };
        return reduced(width) >= static_cast<png_uint_32>(std::max(opts.minimumWidth, 0)) &&
               reduced(height) >= static_cast<png_uint_32>(std::max(opts.minimumHeight, 0));
    };
    // ceil(side / f) >= want holds for every f up to (side - 1) / (want - 1).
    const auto bound = [](png_uint_32 side, int want) {
        return want <= 1 ? kLargestFactor : (side - 1) / static_cast<png_uint_32>(want - 1);
    };
    png_uint_32 f = std::min({kLargestFactor, bound(width, opts.minimumWidth),
                              bound(height, opts.minimumHeight), std::max(width, height)});
    f = std::max<png_uint_32>(f, 1);
    while (f > 1 && !fits(f)) {
        --f;
    }
    return static_cast<int>(f);
}

/// Below this many pixels a fast PNG's deflater keeps a small window and small tables (a large
/// picture's deflate slows down with them: the window slides often and the blocks are short).
constexpr std::uint64_t kPngSmallPicturePixels = 128 * 128;

bool writeAll(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int colorType,
              png_bytepp rows, PngCompression compression) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression == PngCompression::Fast) {
        // Trying every filter on every row and deflating with lazy matches took most of a
        // thumbnail's making; a photograph's noise leaves little for either to find.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_strategy(png, Z_RLE);
        png_set_compression_level(png, 1);
        if (static_cast<std::uint64_t>(width) * height < kPngSmallPicturePixels) {
            // Run lengths look back one byte only: a small window and tables lose a small
            // picture nothing, and spare it the large tables' fresh pages (most of its time).
            png_set_compression_window_bits(png, 9);
            png_set_compression_mem_level(png, 6);
        }
    } else {
        png_set_compression_level(png, 6);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

class ReadStruct {
public:
    explicit ReadStruct(PngIo* io) {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, io, onError, onWarning);
        if (m_png != nullptr) {
            m_info = png_create_info_struct(m_png);
        }
    }
    ~ReadStruct() {
        if (m_png != nullptr) {
            png_destroy_read_struct(&m_png, m_info != nullptr ? &m_info : nullptr, nullptr);
        }
    }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;
    bool ok() const { return m_png != nullptr && m_info != nullptr; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

class WriteStruct {
public:
    explicit WriteStruct(PngIo* io) {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, io, onError, onWarning);
        if (m_png != nullptr) {
            m_info = png_create_info_struct(m_png);
        }
    }
    ~WriteStruct() {
        if (m_png != nullptr) {
            png_destroy_write_struct(&m_png, m_info != nullptr ? &m_info : nullptr);
        }
    }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;
    bool ok() const { return m_png != nullptr && m_info != nullptr; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

} // namespace

namespace {

base::Expected<Image> decodeReduced(png_structp png, const PngHeader& header, int factor,
                                    const PngIo& io, const DecodeOptions& opts) {
    Reducer reducer;
    reducer.factor = factor;
    reducer.width = header.width;
    reducer.height = header.height;
    const auto f = static_cast<png_uint_32>(factor);
    reducer.outWidth = static_cast<int>((header.width + f - 1) / f);
    reducer.outHeight = static_cast<int>((header.height + f - 1) / f);
    reducer.wholeGrid = header.interlaced;
    auto buffer = PixelBuffer::create(reducer.outWidth, reducer.outHeight, Opacity::Translucent,
                                      PixelBuffer::Fill::Zero);
    if (!buffer) {
        return imageError(ImageError::OutOfMemory, "no memory for the PNG pixels");
    }
    reducer.out = &*buffer;
    try {
        const std::size_t heldRows = reducer.wholeGrid ? static_cast<std::size_t>(reducer.outHeight) : 1;
        reducer.sums.assign(heldRows * static_cast<std::size_t>(reducer.outWidth) * 4, 0);
        reducer.row.assign(header.rowBytes, 0);
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::OutOfMemory, "no memory for the PNG rows");
    }
    if (!readReduced(png, &reducer)) {
        return imageError(io.truncated ? ImageError::Truncated : ImageError::Corrupt,
                          std::string("PNG data: ") + io.message);
    }
    if (header.opaque) {
        buffer->setOpacity(Opacity::Opaque);
    }
    return Image(std::move(*buffer), opts.scale);
}

} // namespace

base::Expected<ImageInfo> probePng(std::span<const std::uint8_t> bytes) {
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        return imageError(ImageError::Corrupt, "PNG data has no readable header");
    }
    if (readBigEndian32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return imageError(ImageError::Corrupt, "PNG data does not start with a header chunk");
    }
    const std::uint32_t width = readBigEndian32(bytes.data() + 16);
    const std::uint32_t height = readBigEndian32(bytes.data() + 20);
    if (width < 1 || height < 1 || width > 0x7fffffffu || height > 0x7fffffffu) {
        return imageError(ImageError::Corrupt, "PNG header gives an invalid size");
    }
    ImageInfo info;
    info.format = ImageFormat::Png;
    info.pixelWidth = static_cast<int>(width);
    info.pixelHeight = static_cast<int>(height);
    return info;
}

PixelSize reducedPngSize(const ImageInfo& info, const DecodeOptions& options) {
    const auto width = static_cast<png_uint_32>(std::max(info.pixelWidth, 1));
    const auto height = static_cast<png_uint_32>(std::max(info.pixelHeight, 1));
    const auto factor = static_cast<png_uint_32>(reductionFactor(width, height, options));
    return {static_cast<int>((width + factor - 1) / factor),
            static_cast<int>((height + factor - 1) / factor)};
}

base::Expected<Image> decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& opts) {
    // The factor is known from the header alone; libpng is set up for it from the start.
    int factor = 1;
    if (const auto info = probePng(bytes)) {
        factor = reductionFactor(static_cast<png_uint_32>(info->pixelWidth),
                                 static_cast<png_uint_32>(info->pixelHeight), opts);
    }
    PngIo io;
    io.data = bytes.data();
    io.size = bytes.size();
    ReadStruct read(&io);
    if (!read.ok()) {
        return imageError(ImageError::OutOfMemory, "cannot start the PNG decoder");
    }
    png_set_read_fn(read.png(), &io, onRead);
    PngHeader header;
    const bool rowsAsWords = factor == 1 && kPngOpaqueRowsAreWords;
    if (!readHeader(read.png(), read.info(), &header, factor == 1, rowsAsWords)) {
        return imageError(io.truncated ? ImageError::Truncated : ImageError::Corrupt,
                          std::string("PNG header: ") + io.message);
    }
    if (auto error = checkPictureSize(header.width, header.height, opts.maxPixels)) {
        return std::move(*error);
    }
    // The rows (each with its filter byte) are deflated, which shrinks data at most 1032 times.
    const double storedRowBytes =
        1 + std::ceil(static_cast<double>(header.width) * header.storedBitsPerPixel / 8);
    if (auto error = checkDataCanHold(header.width, header.height,
                                      storedRowBytes * header.height / 1032, bytes.size())) {
        return std::move(*error);
    }
    if (header.rowBytes != static_cast<std::size_t>(header.width) * 4) {
        return imageError(ImageError::Corrupt, "PNG rows do not convert to 8-bit RGBA");
    }
    if (factor > 1) {
        return decodeReduced(read.png(), header, factor, io, opts);
    }
    // Every row is written by the decode (or the picture is given up): nothing to clear. An
    // opaque picture whose rows come as words is opaque from the start (libpng fills alpha).
    const bool wordsOpaque = header.opaque && rowsAsWords;
    auto buffer = PixelBuffer::create(
        static_cast<int>(header.width), static_cast<int>(header.height),
        wordsOpaque ? Opacity::Opaque : Opacity::Translucent, PixelBuffer::Fill::Uninitialized);
    if (!buffer) {
        return imageError(ImageError::OutOfMemory, "no memory for the PNG pixels");
    }
    if (header.rowBytes != static_cast<std::size_t>(buffer->stride())) {
        return imageError(ImageError::Corrupt, "PNG rows do not convert to 8-bit RGBA");
    }
    std::vector<png_bytep> rows;
    try {
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::OutOfMemory, "no memory for the PNG rows");
    }
    for (png_uint_32 y = 0; y < header.height; ++y) {
        rows[y] = reinterpret_cast<png_bytep>(buffer->row(static_cast<int>(y)));
    }
    if (!readRows(read.png(), rows.data())) {
        return imageError(io.truncated ? ImageError::Truncated : ImageError::Corrupt,
                          std::string("PNG data: ") + io.message);
    }
    if (wordsOpaque) {
        return Image(std::move(*buffer), opts.scale); // already the pixel words
    }
    // Straight RGBA bytes to premultiplied words, in place.
    for (int y = 0; y < buffer->height(); ++y) {
        std::uint32_t* row = buffer->row(y);
        const auto* rgba = reinterpret_cast<const unsigned char*>(row);
        for (int x = 0; x < buffer->width(); ++x) {
            const unsigned char* p = rgba + 4 * x;
            row[x] = pixel::packStraight(p[0], p[1], p[2], p[3]);
        }
    }
    if (header.opaque) {
        buffer->setOpacity(Opacity::Opaque);
    }
    return Image(std::move(*buffer), opts.scale);
}

base::Expected<base::Bytes> encodePngPixels(const PixelBuffer& pixels, PngCompression compression) {
    if (pixels.isEmpty()) {
        return imageError(ImageError::EncodeFailed, "cannot encode a null image as PNG");
    }
    const bool opaque = pixels.isOpaque();
    const std::size_t channels = opaque ? 3 : 4;
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width()) * channels;
    std::vector<std::uint8_t> straight;
    std::vector<png_bytep> rows;
    base::Bytes out;
    try {
        straight.resize(rowBytes * static_cast<std::size_t>(pixels.height()));
        rows.resize(static_cast<std::size_t>(pixels.height()));
        out.reserve(straight.size() / 2 + 1024);
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::OutOfMemory, "no memory to encode the PNG");
    }
    for (int y = 0; y < pixels.height(); ++y) {
        std::uint8_t* dst = straight.data() + rowBytes * static_cast<std::size_t>(y);
        rows[static_cast<std::size_t>(y)] = dst;
        const std::uint32_t* src = pixels.row(y);
        for (int x = 0; x < pixels.width(); ++x, dst += channels) {
            const auto p = opaque ? pixel::unpack(src[x]) : pixel::unpackStraight(src[x]);
            std::memcpy(dst, p.data(), channels);
        }
    }
    PngIo io;
    io.output = &out;
    WriteStruct write(&io);
    if (!write.ok()) {
        return imageError(ImageError::OutOfMemory, "cannot start the PNG encoder");
    }
    png_set_write_fn(write.png(), &io, onWrite, onFlush);
    if (!writeAll(write.png(), write.info(), static_cast<png_uint_32>(pixels.width()),
                  static_cast<png_uint_32>(pixels.height()),
                  opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, rows.data(),
                  compression)) {
        return imageError(io.outOfMemory ? ImageError::OutOfMemory : ImageError::EncodeFailed,
                          std::string("PNG encoder: ") + io.message);
    }
    return out;
}

} // namespace gfx::detail
