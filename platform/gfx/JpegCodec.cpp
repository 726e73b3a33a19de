#include "platform/gfx/JpegCodec.h"

#include "platform/base/Log.h"
#include "platform/gfx/CodecSupport.h"
#include "platform/gfx/Downscale.h"
#include "platform/gfx/JpegHeader.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

namespace gfx::detail {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE kJpegDecodeSpace = JCS_EXT_BGRA; // bytes B G R A = native word A R G B
constexpr int kEncodeFormat = TJPF_BGRX;
#else
constexpr J_COLOR_SPACE kJpegDecodeSpace = JCS_EXT_ARGB;
constexpr int kEncodeFormat = TJPF_XRGB;
#endif
/// Rows asked of the decoder at a time, and so how often the shrink hears of new rows.
constexpr int kJpegRowsPerRead = 16;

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
    int num = 1;
    int denom = 1;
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
            best = {w, h, f.num, f.denom};
        }
    }
    return best;
}

void convertInvertedCmyk(PixelBuffer& buffer, int top, int bottom) {
    // Decoded as C M Y K bytes; CMYK JPEG files store inverted values (Adobe convention), so
    // R = C·K / 255 and so on.
    for (int y = top; y < bottom; ++y) {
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

/// libjpeg's error manager, extended: a fatal error jumps back to the decode with its message;
/// warnings are noted (the first one's message kept, and whether the data ended early).
struct JpegDecodeErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool warned;
    bool endedEarly;
};

struct JpegDecodeProgress {
    jpeg_progress_mgr manager;
    JpegDecodeErrors* errors;
};

void jpegDecodeFatal(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegDecodeErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpegDecodeMessage(j_common_ptr info, int level) {
    if (level >= 0) {
        return; // trace messages
    }
    auto* errors = reinterpret_cast<JpegDecodeErrors*>(info->err);
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        // The data ends before the picture does: the decoder fills the rest with grey.
        errors->endedEarly = true;
        (*info->err->format_message)(info, errors->message);
    } else if (!errors->warned && !errors->endedEarly) {
        // The first warning tells what went wrong, unless the data ends early: that one counts
        // whatever came before (a cut file used to pass as a whole one after a milder warning).
        (*info->err->format_message)(info, errors->message);
    }
    errors->warned = true;
    info->err->num_warnings++;
}

/// Why a file of more than kMaxJpegScans scans is refused (found before the decode, or by the
/// decoder itself should the count before it have missed a scan).
void formatTooManyScans(char* message, std::size_t size) {
    std::snprintf(message, size, "Progressive JPEG image has more than %d scans", kMaxJpegScans);
}

void jpegDecodeProgress(j_common_ptr info) {
    auto* progress = reinterpret_cast<JpegDecodeProgress*>(info->progress);
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        formatTooManyScans(progress->errors->message, sizeof progress->errors->message);
        std::longjmp(progress->errors->jump, 1);
    }
}

/// Told how many rows from the top are decoded (after each read of rows).
using JpegRowsDecoded = void (*)(void* context, int rows);

/// One decode with libjpeg's row interface, straight into `pixels`. Plain data only, as it
/// crosses the jumps back from the decoder's errors.
struct JpegRowDecode {
    const unsigned char* data;
    unsigned long size;
    int scaleNum;
    int scaleDenom;
    J_COLOR_SPACE space;
    unsigned char* pixels;
    std::size_t stride;
    int width;
    int height;
    JpegRowsDecoded rowsDecoded;
    void* context;
    JpegDecodeErrors errors;
};

/// Runs the decode (the same settings TurboJPEG's whole-picture decode uses: accurate integer
/// DCT, smooth upsampling): false on a fatal error, its message in job.errors. Nothing with a
/// destructor may live here, as libjpeg's errors jump back into this function.
bool runJpegRowDecode(JpegRowDecode& job) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    JpegDecodeProgress progress;
    std::memset(&progress, 0, sizeof progress);
    std::memset(&job.errors, 0, sizeof job.errors);
    info.err = jpeg_std_error(&job.errors.manager);
    job.errors.manager.error_exit = jpegDecodeFatal;
    job.errors.manager.emit_message = jpegDecodeMessage;
    progress.manager.progress_monitor = jpegDecodeProgress;
    progress.errors = &job.errors;
    if (setjmp(job.errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress.manager;
    jpeg_mem_src(&info, job.data, job.size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = job.space;
    info.scale_num = static_cast<unsigned int>(job.scaleNum);
    info.scale_denom = static_cast<unsigned int>(job.scaleDenom);
    jpeg_start_decompress(&info);
    if (info.output_width != static_cast<JDIMENSION>(job.width) ||
        info.output_height != static_cast<JDIMENSION>(job.height) || info.output_components != 4) {
        std::snprintf(job.errors.message, sizeof job.errors.message,
                      "decoder gives %u x %u pixels of %d bytes, not the %d x %d expected",
                      info.output_width, info.output_height, info.output_components, job.width,
                      job.height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[kJpegRowsPerRead];
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kJpegRowsPerRead, info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = job.pixels + (first + i) * job.stride;
        }
        jpeg_read_scanlines(&info, rows, count);
        if (job.rowsDecoded != nullptr) {
            job.rowsDecoded(job.context, static_cast<int>(info.output_scanline));
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

/// What happens to decoded rows as they come: CMYK turned to RGB, and the finished rows handed
/// to a shrink in progress.
struct JpegRowsConsumer {
    PixelBuffer* buffer = nullptr;
    bool cmyk = false;
    DownscaleStream* shrink = nullptr;
    int converted = 0;

    static void rowsDecoded(void* context, int rows) {
        auto* self = static_cast<JpegRowsConsumer*>(context);
        if (self->cmyk) {
            convertInvertedCmyk(*self->buffer, self->converted, rows);
            self->converted = rows;
        }
        if (self->shrink != nullptr) {
            self->shrink->sourceRowsDone(rows);
        }
    }
};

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

PixelSize scaledJpegSize(const ImageInfo& info, const DecodeOptions& options) {
    const ScaledSize scaled =
        chooseScale(info.pixelWidth, info.pixelHeight, info.orientation, options);
    return swapsWidthAndHeight(info.orientation) ? PixelSize{scaled.height, scaled.width}
                                                 : PixelSize{scaled.width, scaled.height};
}

base::Expected<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& opts,
                                 const PixelSize* fitBox) {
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
    // Scans are counted before any is decoded: the decoder's own cap stops a file only once it
    // has read that many scans, and a file of many tiny scans costs most of its time there.
    if (countJpegScans(bytes, kMaxJpegScans) > kMaxJpegScans) {
        char message[JMSG_LENGTH_MAX];
        formatTooManyScans(message, sizeof message);
        return imageError(ImageError::Corrupt, std::string("JPEG data: ") + message);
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
    // Fitted: the shrink starts on the pool as soon as its first band's rows are decoded.
    std::optional<PixelSize> fit;
    std::unique_ptr<DownscaleStream> shrink;
    if (fitBox != nullptr) {
        const bool turned = swapsWidthAndHeight(orientation);
        const PixelSize upright = fittedPixelSize(turned ? scaled.height : scaled.width,
                                                  turned ? scaled.width : scaled.height, *fitBox);
        fit = turned ? PixelSize{upright.height, upright.width} : upright;
        if (*fit != PixelSize{scaled.width, scaled.height}) {
            shrink = DownscaleStream::start(*buffer, fit->width, fit->height);
        }
    }
    JpegRowsConsumer consumer{&*buffer, cmyk, shrink.get()};
    JpegRowDecode job{};
    job.data = bytes.data();
    job.size = static_cast<unsigned long>(bytes.size());
    job.scaleNum = scaled.num;
    job.scaleDenom = scaled.denom;
    job.space = cmyk ? JCS_CMYK : kJpegDecodeSpace;
    job.pixels = buffer->bytes();
    job.stride = static_cast<std::size_t>(buffer->stride());
    job.width = scaled.width;
    job.height = scaled.height;
    job.rowsDecoded = &JpegRowsConsumer::rowsDecoded;
    job.context = &consumer;
    if (!runJpegRowDecode(job)) {
        return imageError(ImageError::Corrupt, std::string("JPEG data: ") + job.errors.message);
    }
    if (job.errors.endedEarly) {
        return imageError(ImageError::Truncated, std::string("JPEG data: ") + job.errors.message);
    }
    if (job.errors.warned) {
        // Other warnings (extraneous bytes, a damaged restart marker...) leave a usable picture.
        base::Log::warning("gfx.codec",
                           std::string("JPEG decoded with a warning: ") + job.errors.message);
    }
    std::optional<PixelBuffer> pixels;
    if (shrink) {
        pixels = shrink->finish();
    } else if (fit && *fit != PixelSize{scaled.width, scaled.height}) {
        // A shrink that could not run alongside (a picture squeezed to very few rows).
        pixels = downscalePixels(*buffer, fit->width, fit->height);
    } else {
        pixels = std::move(buffer);
    }
    if (!pixels) {
        return imageError(ImageError::OutOfMemory, "no memory to fit the JPEG");
    }
    shrink.reset();
    buffer.reset(); // the decoded size is not needed while the fitted picture turns
    Image image(std::move(*pixels), opts.scale, orientation);
    if (orientation != Orientation::Up && (fit || !opts.keepStoredOrientation)) {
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
