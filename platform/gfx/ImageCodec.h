#pragma once

// Reading and writing JPEG and PNG files.
//
// Decoding never throws and never trusts its input: the format is judged by the first bytes,
// the pixel count is checked against a cap from the header before any pixel memory is taken,
// damaged or cut-off data is an error value. A JPEG's EXIF orientation is applied, so decoded
// images are upright (orientation Up). PNG files are taken as upright. Sample values are kept as
// stored (no gamma or colour-profile conversion).

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageError.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace gfx {

enum class ImageFormat { Unknown, Jpeg, Png };

/// Default cap on width x height of a decoded picture (about 100 megapixels).
inline constexpr std::uint64_t kDefaultMaxPixels = 100'000'000;
/// Default cap on the size of an image file read from disk.
inline constexpr std::uint64_t kDefaultMaxImageFileBytes = 256ull * 1024 * 1024;
/// Progressive JPEG files with more scans than this are refused, whatever the use: each scan
/// passes over every block of its components, so a small file of many tiny scans costs seconds
/// (500 scans of an 8-megapixel picture took 4 s). Cameras and encoders write about 10 scans;
/// 100 is generous and keeps the worst 8-megapixel picture near 100 ms.
inline constexpr int kMaxJpegScans = 100;

/// Where an outside picture is used; each use has caps that fit it (see decodeOptionsFor).
enum class ImageUse {
    /// A photo of the library or a file opened from another application: up to the largest
    /// camera pictures (100 megapixels, 256 MB).
    LibraryPhoto,
    /// A raster picture of a downloaded artwork: at most 4096 x 4096 (16 megapixels, 32 MB).
    DownloadedArtwork,
    /// A banner picture from the content service: a screen or two wide (8 megapixels, 8 MB).
    BannerPicture,
};

struct DecodeOptions {
    /// Largest width x height (of the full picture in the file) accepted.
    std::uint64_t maxPixels = kDefaultMaxPixels;
    /// Largest file accepted by the file functions.
    std::uint64_t maxFileBytes = kDefaultMaxImageFileBytes;
    /// For thumbnails and fitted pictures: when either is positive, a JPEG is decoded at the
    /// smallest scaling factor its decoder offers (1/8 ... 1) whose upright result is at least
    /// this wide and this high (full size when even that is smaller); a PNG is reduced by the
    /// largest whole factor (up to 1024) that keeps it that large, averaging blocks while its
    /// rows are read, so its full size is never in memory (except for interlaced files, which
    /// keep one sum per reduced pixel).
    int minimumWidth = 0;
    int minimumHeight = 0;
    /// Scale (pixels per point) of the resulting image.
    double scale = 1;
    /// A JPEG's pixels are left as stored, its orientation set on the image, for a caller that
    /// shrinks the picture first and turns only the smaller result.
    bool keepStoredOrientation = false;
};

/// Decode options with the caps of a use.
DecodeOptions decodeOptionsFor(ImageUse use);

/// What the header says.
struct ImageInfo {
    ImageFormat format = ImageFormat::Unknown;
    /// Stored size (before the orientation is applied).
    int pixelWidth = 0;
    int pixelHeight = 0;
    /// From the EXIF orientation tag of a JPEG; Up otherwise.
    Orientation orientation = Orientation::Up;

    int uprightWidth() const { return swapsWidthAndHeight(orientation) ? pixelHeight : pixelWidth; }
    int uprightHeight() const {
        return swapsWidthAndHeight(orientation) ? pixelWidth : pixelHeight;
    }
};

/// The format of the data by its magic bytes.
ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

/// Size and orientation from the header, without decoding pixels.
base::Expected<ImageInfo> probeImage(std::span<const std::uint8_t> bytes);
/// Like probeImage for a regular file (only its beginning is read when that is enough).
base::Expected<ImageInfo> probeImageFile(const std::filesystem::path& path,
                                         std::uint64_t maxFileBytes = kDefaultMaxImageFileBytes);

/// Decodes JPEG or PNG data into an upright image (unless options.keepStoredOrientation). Before
/// any pixel memory is taken, the size in the header is checked against options.maxPixels and
/// against what the data's length can hold (a JPEG needs a bit per 8 x 8 block, a PNG's rows
/// deflate at most 1032 times): a small file declaring a huge picture is refused as Truncated.
base::Expected<Image> decodeImage(std::span<const std::uint8_t> bytes,
                                  const DecodeOptions& options = {});
/// A size in whole pixels.
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

/// The upright size decodeImage gives a picture whose header says `info` with `options` (the
/// reduced scale its minimum size asks for), known before any pixel is decoded: room can be
/// made for it first.
PixelSize decodedPixelSize(const ImageInfo& info, const DecodeOptions& options);

/// width x height fitted inside box, never enlarged: the larger of the two ratios that keep
/// both sides within the box (at most 1), each side rounded to the nearest pixel and at least 1.
PixelSize fittedPixelSize(int width, int height, PixelSize box);

/// decodeImage, then fitted inside `box` upright pixels (fittedPixelSize of the upright size)
/// at InterpolationQuality::High, shrunk as stored and turned afterwards: the result is upright
/// (options.keepStoredOrientation is not used). A JPEG is shrunk band
/// by band on the thread pool while its later rows are still decoding, so the fitted picture
/// is ready soon after the decode; the pixels are the same as a whole decode resized.
base::Expected<Image> decodeImageFitted(std::span<const std::uint8_t> bytes,
                                        const DecodeOptions& options, PixelSize box);
/// Decodes a regular file of at most options.maxFileBytes bytes.
base::Expected<Image> decodeImageFile(const std::filesystem::path& path,
                                      const DecodeOptions& options = {});

/// JPEG of the upright picture at a quality in [0, 1] (clamped). Transparent parts come out as
/// they would over black (premultiplied colours are written as they are).
base::Expected<base::Bytes> encodeJpeg(const Image& image, double quality);
/// How hard a PNG is compressed.
enum class PngCompression {
    /// zlib's level 6, each row's filter chosen by libpng: the smallest files, for pictures a
    /// person keeps or hands on.
    Small,
    /// One filter (Sub) and zlib's run-length strategy at level 1: several times faster than
    /// Small on a photograph (and on a transparent picture as small), for cache files that are
    /// made often and never leave this machine.
    Fast,
};

/// PNG of the upright picture: RGB for opaque images, else RGBA with straight alpha.
base::Expected<base::Bytes> encodePng(const Image& image,
                                      PngCompression compression = PngCompression::Small);

/// Reads a whole regular file of at most maxBytes bytes (errno codes for system failures,
/// NotRegularFile, TooLarge).
base::Expected<base::Bytes> readImageFileBytes(const std::filesystem::path& path,
                                               std::uint64_t maxBytes);

} // namespace gfx
