/*
 * Reads image files and byte buffers, recognises JPEG and PNG by their leading bytes, and hands
 * probing, decoding and encoding to the per-format codecs. Every file read goes through one helper
 * that opens without blocking, rejects anything that is not a regular file or is over a size cap,
 * and reads up to a limit. Probing first tries a fixed prefix and reads the whole file only when
 * that prefix came back full and still failed. Fitted decoding shrinks before turning upright, and
 * both encoders bake the orientation into the pixels first.
 */
#include "platform/gfx/ImageCodec.h"

#include "platform/gfx/JpegCodec.h"
#include "platform/gfx/PngCodec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace gfx {

namespace {

// Prefix that probeImageFile reads first; a header that runs past it costs a second, whole-file
// read.
constexpr std::uint64_t kProbePrefixBytes = 256 * 1024;

// Closes the descriptor on destruction, so each early return in readRegularFile releases the file;
// copying is deleted so one descriptor is never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Message is the verb phrase then the path, e.g. "cannot open" followed by the file's path.
base::Error systemError(int code, const std::filesystem::path& path, const char* what) {
    return base::Error(std::error_code(code, std::generic_category()),
                       std::string(what) + " " + path.string());
}

/// Reads at most `limit` bytes of a regular file; `wholeFileCap` rejects larger files.
base::Expected<base::Bytes> readRegularFile(const std::filesystem::path& path,
                                            std::uint64_t wholeFileCap, std::uint64_t limit) {
    // O_NONBLOCK so that opening a FIFO cannot hang; it does not matter for regular files.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return systemError(errno, path, "cannot open");
    }
    // fstat on the open descriptor rather than stat on the path, so the file checked is the one
    // being read.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return systemError(errno, path, "cannot inspect");
    }
    if (!S_ISREG(info.st_mode)) {
        return base::Error(base::DataError::NotRegularFile, "not a regular file: " + path.string());
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The cap is tested against the whole file size even when only a prefix will be read, so
    // probing rejects the same files decoding would.
    if (size > wholeFileCap) {
        return imageError(ImageError::TooLarge,
                          "image file of " + std::to_string(size) + " bytes exceeds the cap of " +
                              std::to_string(wholeFileCap) + " bytes: " + path.string());
    }
    // Example: a 1 MiB file with a 256 KiB limit reads 256 KiB; a 10 KB file reads all 10 KB.
    const std::uint64_t wanted = std::min(size, limit);
    base::Bytes bytes;
    // Resizing reports failure by throwing, which is mapped to OutOfMemory instead of escaping.
    try {
        bytes.resize(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        return imageError(ImageError::OutOfMemory, "no memory to read " + path.string());
    }
    std::size_t done = 0;
    // read may return fewer bytes than asked, so it loops; an interrupted call is retried rather
    // than treated as an error.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError(errno, path, "cannot read");
        }
        if (n == 0) {
            break; // the file shrank meanwhile
        }
        done += static_cast<std::size_t>(n);
    }
    // Trimmed to what was actually read, so callers see the true length when the file shrank.
    bytes.resize(done);
    return bytes;
}

} // namespace

// A use not listed here leaves DecodeOptions' defaults.
DecodeOptions decodeOptionsFor(ImageUse use) {
    DecodeOptions options;
    switch (use) {
    case ImageUse::LibraryPhoto:
        options.maxPixels = kDefaultMaxPixels;
        options.maxFileBytes = kDefaultMaxImageFileBytes;
        break;
    case ImageUse::DownloadedArtwork:
        options.maxPixels = 4096ull * 4096;
        options.maxFileBytes = 32ull * 1024 * 1024;
        break;
    case ImageUse::BannerPicture:
        options.maxPixels = 8'000'000;
        options.maxFileBytes = 8ull * 1024 * 1024;
        break;
    }
    return options;
}

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // JPEG needs three leading bytes, PNG its full eight-byte signature; shorter or other input is
    // Unknown.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return ImageFormat::Jpeg;
    }
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
        return ImageFormat::Png;
    }
    return ImageFormat::Unknown;
}

base::Expected<ImageInfo> probeImage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return imageError(ImageError::Empty, "no image data");
    }
    switch (sniffImageFormat(bytes)) {
    case ImageFormat::Jpeg:
        return detail::probeJpeg(bytes);
    case ImageFormat::Png:
        return detail::probePng(bytes);
    case ImageFormat::Unknown:
        break;
    }
    return imageError(ImageError::UnknownFormat, "data is neither JPEG nor PNG");
}

base::Expected<ImageInfo> probeImageFile(const std::filesystem::path& path,
                                         std::uint64_t maxFileBytes) {
    auto prefix = readRegularFile(path, maxFileBytes, kProbePrefixBytes);
    if (!prefix) {
        return prefix.error();
    }
    auto info = probeImage(*prefix);
    // A prefix shorter than the limit already held the whole file, so a second read could not
    // change the result; only a full prefix that failed is worth retrying.
    if (info || prefix->size() < kProbePrefixBytes) {
        return info;
    }
    // The header runs past the prefix (large metadata segments): read the whole file.
    auto whole = readRegularFile(path, maxFileBytes, maxFileBytes);
    if (!whole) {
        return whole.error();
    }
    return probeImage(*whole);
}

base::Expected<Image> decodeImage(std::span<const std::uint8_t> bytes,
                                  const DecodeOptions& options) {
    if (bytes.empty()) {
        return imageError(ImageError::Empty, "no image data");
    }
    switch (sniffImageFormat(bytes)) {
    case ImageFormat::Jpeg:
        return detail::decodeJpeg(bytes, options);
    case ImageFormat::Png:
        return detail::decodePng(bytes, options);
    case ImageFormat::Unknown:
        break;
    }
    return imageError(ImageError::UnknownFormat, "data is neither JPEG nor PNG");
}

// Unknown formats report the upright size unchanged.
PixelSize decodedPixelSize(const ImageInfo& info, const DecodeOptions& options) {
    switch (info.format) {
    case ImageFormat::Jpeg:
        return detail::scaledJpegSize(info, options);
    case ImageFormat::Png:
        return detail::reducedPngSize(info, options);
    case ImageFormat::Unknown:
        break;
    }
    return {info.uprightWidth(), info.uprightHeight()};
}

// The scale is capped at 1, so the picture is never enlarged, and each side rounds to at least 1.
// Example: 4000x3000 into a 300x300 box gives scale min(0.075, 0.1, 1) = 0.075, hence 300x225.
// Sides below 1 count as 1.
PixelSize fittedPixelSize(int width, int height, PixelSize box) {
    const double w = std::max(1, width);
    const double h = std::max(1, height);
    const double scale = std::min({box.width / w, box.height / h, 1.0});
    return {static_cast<int>(std::max(1L, std::lround(w * scale))),
            static_cast<int>(std::max(1L, std::lround(h * scale)))};
}

base::Expected<Image> decodeImageFitted(std::span<const std::uint8_t> bytes,
                                        const DecodeOptions& options, PixelSize box) {
    // JPEG gets the box passed to its decoder; other formats are decoded at full size in stored
    // orientation and shrunk afterwards.
    if (sniffImageFormat(bytes) == ImageFormat::Jpeg) {
        return detail::decodeJpeg(bytes, options, &box);
    }
    DecodeOptions stored = options;
    stored.keepStoredOrientation = true; // turned once shrunk
    auto decoded = decodeImage(bytes, stored);
    if (!decoded) {
        return decoded;
    }
    const PixelSize fit =
        fittedPixelSize(decoded->uprightPixelWidth(), decoded->uprightPixelHeight(), box);
    // The fit is an upright size; resizedUpright resizes the stored pixels and then turns them,
    // and a null result here is reported as lack of memory.
    const Image fitted = decoded->resizedUpright(fit.width, fit.height, InterpolationQuality::High);
    if (fitted.isNull()) {
        return imageError(ImageError::OutOfMemory, "no memory to fit the picture");
    }
    return fitted;
}

base::Expected<Image> decodeImageFile(const std::filesystem::path& path,
                                      const DecodeOptions& options) {
    // Cap and limit are equal, so an oversized file is rejected before any allocation.
    auto bytes = readRegularFile(path, options.maxFileBytes, options.maxFileBytes);
    if (!bytes) {
        return bytes.error();
    }
    auto image = decodeImage(*bytes, options);
    if (!image) {
        // Decode errors get the path appended; read errors already carry it.
        base::Error error = image.error();
        error.message += ": " + path.string();
        return error;
    }
    return image;
}

base::Expected<base::Bytes> encodeJpeg(const Image& image, double quality) {
    // normalizedUp gives null for a null image or when memory runs out; both end as EncodeFailed.
    const Image upright = image.normalizedUp();
    if (upright.isNull()) {
        return imageError(ImageError::EncodeFailed, "cannot encode a null image as JPEG");
    }
    return detail::encodeJpegPixels(*upright.pixels(), quality);
}

base::Expected<base::Bytes> encodePng(const Image& image, PngCompression compression) {
    const Image upright = image.normalizedUp();
    if (upright.isNull()) {
        return imageError(ImageError::EncodeFailed, "cannot encode a null image as PNG");
    }
    return detail::encodePngPixels(*upright.pixels(), compression);
}

base::Expected<base::Bytes> readImageFileBytes(const std::filesystem::path& path,
                                               std::uint64_t maxBytes) {
    // Same cap and limit, so the whole file is read or it is rejected for size.
    return readRegularFile(path, maxBytes, maxBytes);
}

} // namespace gfx
