#include "platform/gfx/PngCodec.h"

#include "platform/gfx/CodecSupport.h"

#include <png.h>

#include <csetjmp>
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
    std::size_t rowBytes = 0;
};

/// Reads the chunks before the pixels and sets up the conversion to 8-bit RGBA.
bool readHeader(png_structp png, png_infop info, PngHeader* header) {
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
    }
    png_set_interlace_handling(png);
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

bool writeAll(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int colorType,
              png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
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

base::Expected<Image> decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& opts) {
    PngIo io;
    io.data = bytes.data();
    io.size = bytes.size();
    ReadStruct read(&io);
    if (!read.ok()) {
        return imageError(ImageError::OutOfMemory, "cannot start the PNG decoder");
    }
    png_set_read_fn(read.png(), &io, onRead);
    PngHeader header;
    if (!readHeader(read.png(), read.info(), &header)) {
        return imageError(io.truncated ? ImageError::Truncated : ImageError::Corrupt,
                          std::string("PNG header: ") + io.message);
    }
    if (auto error = checkPictureSize(header.width, header.height, opts.maxPixels)) {
        return std::move(*error);
    }
    auto buffer =
        PixelBuffer::create(static_cast<int>(header.width), static_cast<int>(header.height),
                            Opacity::Translucent, PixelBuffer::Fill::Zero);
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

base::Expected<base::Bytes> encodePngPixels(const PixelBuffer& pixels) {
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
                  opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, rows.data())) {
        return imageError(io.outOfMemory ? ImageError::OutOfMemory : ImageError::EncodeFailed,
                          std::string("PNG encoder: ") + io.message);
    }
    return out;
}

} // namespace gfx::detail
