#include "platform/gfx/JpegCodec.h"

#include "platform/base/Log.h"
#include "platform/gfx/CodecSupport.h"
#include "platform/gfx/JpegHeader.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace gfx::detail {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kDecodeFormat = TJPF_BGRA; // bytes B G R A = native word A R G B
constexpr int kEncodeFormat = TJPF_BGRX;
#else
constexpr int kDecodeFormat = TJPF_ARGB;
constexpr int kEncodeFormat = TJPF_XRGB;
#endif

class TurboHandle {
public:
    explicit TurboHandle(tjhandle handle) : m_handle(handle) {}
    ~TurboHandle() {
        if (m_handle != nullptr) {
            tjDestroy(m_handle);
        }
    }
    TurboHandle(const TurboHandle&) = delete;
    TurboHandle& operator=(const TurboHandle&) = delete;
    tjhandle get() const { return m_handle; }
    std::string error() const { return tjGetErrorStr2(m_handle); }

private:
    tjhandle m_handle;
};

struct ScaledSize {
    int width;
    int height;
};

ScaledSize chooseScale(int width, int height, Orientation orientation, const DecodeOptions& opts) {
    if (opts.minimumWidth <= 0 && opts.minimumHeight <= 0) {
        return {width, height};
    }
    // The wanted size in stored orientation.
    int wantW = std::max(opts.minimumWidth, 0);
    int wantH = std::max(opts.minimumHeight, 0);
    if (swapsWidthAndHeight(orientation)) {
        std::swap(wantW, wantH);
    }
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    ScaledSize best{width, height};
    for (int i = 0; factors != nullptr && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= 0 || f.denom <= 0 || f.num > f.denom) {
            continue; // never enlarge
        }
        const int w = TJSCALED(width, f);
        const int h = TJSCALED(height, f);
        if (w >= wantW && h >= wantH &&
            static_cast<long long>(w) * h < static_cast<long long>(best.width) * best.height) {
            best = {w, h};
        }
    }
    return best;
}

void convertInvertedCmyk(PixelBuffer& buffer) {
    // Decoded as C M Y K bytes; CMYK JPEG files store inverted values (Adobe convention), so
    // R = C·K / 255 and so on.
    for (int y = 0; y < buffer.height(); ++y) {
        std::uint32_t* row = buffer.row(y);
        auto* bytes = reinterpret_cast<unsigned char*>(row);
        for (int x = 0; x < buffer.width(); ++x) {
            const unsigned char* p = bytes + 4 * x;
            const std::uint8_t k = p[3];
            row[x] = pixel::pack(pixel::premultiply(p[0], k), pixel::premultiply(p[1], k),
                                 pixel::premultiply(p[2], k), 255);
        }
    }
}

} // namespace

base::Expected<ImageInfo> probeJpeg(std::span<const std::uint8_t> bytes) {
    const JpegHeader header = scanJpegHeader(bytes);
    if (!header.hasFrame) {
        return imageError(ImageError::Corrupt, "JPEG data has no readable frame header");
    }
    if (header.width < 1 || header.height < 1) {
        return imageError(ImageError::Corrupt, "JPEG frame header gives no size");
    }
    ImageInfo info;
    info.format = ImageFormat::Jpeg;
    info.pixelWidth = header.width;
    info.pixelHeight = header.height;
    info.orientation = exifOrientation(header.exifPayload);
    return info;
}

base::Expected<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& opts) {
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) {
        return imageError(ImageError::TooLarge, "JPEG data too large");
    }
    TurboHandle handle(tjInitDecompress());
    if (handle.get() == nullptr) {
        return imageError(ImageError::OutOfMemory, "cannot start the JPEG decoder");
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const JpegHeader header = scanJpegHeader(bytes);
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return imageError(header.truncated ? ImageError::Truncated : ImageError::Corrupt,
                          "JPEG header: " + handle.error());
    }
    if (width < 1 || height < 1) {
        // Only tables, or data that ends before the frame header.
        return imageError(header.truncated ? ImageError::Truncated : ImageError::Corrupt,
                          "JPEG data has no frame");
    }
    if (auto error = checkPictureSize(width, height, opts.maxPixels)) {
        return std::move(*error);
    }
    // Every 8 x 8 block of the full-resolution component takes at least one bit of Huffman
    // code (a DC difference, and in sequential files an end-of-block as well). Files below that
    // are cut off, or progressive or arithmetic-coded files that skip or squeeze the data of
    // most blocks: nothing a camera or editor writes, refused before any pixel memory is taken.
    const double blocks = std::ceil(width / 8.0) * std::ceil(height / 8.0);
    if (auto error = checkDataCanHold(width, height, blocks / 8, bytes.size())) {
        return std::move(*error);
    }
    const Orientation orientation = exifOrientation(header.exifPayload);
    const ScaledSize scaled = chooseScale(width, height, orientation, opts);
    auto buffer = PixelBuffer::create(scaled.width, scaled.height, Opacity::Opaque,
                                      PixelBuffer::Fill::Uninitialized);
    if (!buffer) {
        return imageError(ImageError::OutOfMemory, "no memory for " + std::to_string(width) +
                                                       " x " + std::to_string(height) +
                                                       " JPEG pixels");
    }
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const int status = tjDecompress2(handle.get(), bytes.data(), bytes.size(), buffer->bytes(),
                                     scaled.width, buffer->stride(), scaled.height,
                                     cmyk ? TJPF_CMYK : kDecodeFormat, TJFLAG_LIMITSCANS);
    if (status != 0) {
        const std::string message = handle.error();
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING) {
            return imageError(ImageError::Corrupt, "JPEG data: " + message);
        }
        if (message.find("Premature end") != std::string::npos) {
            return imageError(ImageError::Truncated, "JPEG data: " + message);
        }
        // Other warnings (extraneous bytes, a damaged restart marker...) leave a usable picture.
        base::Log::warning("gfx.codec", "JPEG decoded with a warning: " + message);
    }
    if (cmyk) {
        convertInvertedCmyk(*buffer);
    }
    Image image(std::move(*buffer), opts.scale, orientation);
    if (orientation != Orientation::Up && !opts.keepStoredOrientation) {
        image = image.normalizedUp();
        if (image.isNull()) {
            return imageError(ImageError::OutOfMemory, "no memory to turn the JPEG upright");
        }
    }
    return image;
}

base::Expected<base::Bytes> encodeJpegPixels(const PixelBuffer& pixels, double quality) {
    if (pixels.isEmpty()) {
        return imageError(ImageError::EncodeFailed, "cannot encode a null image as JPEG");
    }
    const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.8;
    const int turboQuality = std::clamp(static_cast<int>(std::lround(q * 100)), 1, 100);
    TurboHandle handle(tjInitCompress());
    if (handle.get() == nullptr) {
        return imageError(ImageError::OutOfMemory, "cannot start the JPEG encoder");
    }
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int status =
        tjCompress2(handle.get(), pixels.bytes(), pixels.width(), pixels.stride(), pixels.height(),
                    kEncodeFormat, &jpeg, &jpegSize, TJSAMP_420, turboQuality, 0);
    if (status != 0 || jpeg == nullptr) {
        const std::string message = handle.error();
        tjFree(jpeg);
        return imageError(ImageError::EncodeFailed, "JPEG encoder: " + message);
    }
    base::Bytes out(jpeg, jpeg + jpegSize);
    tjFree(jpeg);
    return out;
}

} // namespace gfx::detail
