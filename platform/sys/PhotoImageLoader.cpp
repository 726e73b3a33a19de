#include "platform/sys/PhotoImageLoader.h"

#include "platform/gfx/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace sys {

namespace {

/// Largest side of a target we accept: larger ones are almost certainly a mistake and would take
/// huge memory.
constexpr double kMaxTargetSide = 32768;

int roundedSide(double value) {
    return static_cast<int>(std::clamp(std::lround(value), 1L, static_cast<long>(kMaxTargetSide)));
}

/// Sets the decoder's minimum size to the picture fitted into width x height (never enlarged).
std::optional<base::Error> askForFit(std::span<const std::uint8_t> bytes, int width, int height,
                                     gfx::DecodeOptions& options) {
    const auto info = gfx::probeImage(bytes);
    if (!info) {
        return info.error();
    }
    const double uprightWidth = std::max(1, info->uprightWidth());
    const double uprightHeight = std::max(1, info->uprightHeight());
    const double scale = std::min({width / uprightWidth, height / uprightHeight, 1.0});
    options.minimumWidth = roundedSide(std::ceil(uprightWidth * scale));
    options.minimumHeight = roundedSide(std::ceil(uprightHeight * scale));
    return std::nullopt;
}

} // namespace

base::Expected<gfx::Image> PhotoImageLoader::decodeReduced(std::span<const std::uint8_t> bytes,
                                                           gfx::Size box, double share,
                                                           gfx::Size cover,
                                                           std::uint64_t maxPixels) {
    gfx::DecodeOptions options;
    options.maxPixels = maxPixels;
    options.keepStoredOrientation = true;
    if (const auto error =
            askForFit(bytes, roundedSide(box.width), roundedSide(box.height), options)) {
        return *error;
    }
    const double part = std::clamp(share, 0.0, 1.0);
    const auto reach = [&](int fitted, double covered) {
        const double least = std::max(std::ceil(fitted * part), covered);
        return std::isfinite(least) ? roundedSide(least) : fitted;
    };
    options.minimumWidth = reach(options.minimumWidth, cover.width);
    options.minimumHeight = reach(options.minimumHeight, cover.height);
    return gfx::decodeImage(bytes, options);
}

gfx::Image PhotoImageLoader::scaleToTarget(const gfx::Image& upright, int targetWidth,
                                           int targetHeight, ContentMode mode,
                                           gfx::InterpolationQuality quality) {
    if (upright.isNull() || targetWidth <= 0 || targetHeight <= 0) {
        return upright;
    }
    if (mode == ContentMode::AspectFit) {
        const gfx::PixelSize fit = gfx::fittedPixelSize(
            upright.uprightPixelWidth(), upright.uprightPixelHeight(), {targetWidth, targetHeight});
        return upright.resizedUpright(fit.width, fit.height, quality);
    }
    gfx::Image source = upright;
    if (quality == gfx::InterpolationQuality::Medium && mode == ContentMode::AspectFill) {
        // The whole picture is averaged in boxes first, as stored: cutting out and turning the
        // full decode cost more than the boxes (a photo tile's 1/4 decode is 3 MB).
        const int factor = std::min(upright.uprightPixelWidth() / targetWidth,
                                    upright.uprightPixelHeight() / targetHeight);
        if (factor >= 2) {
            source = upright.resized((upright.pixelWidth() + factor - 1) / factor,
                                     (upright.pixelHeight() + factor - 1) / factor, quality);
        }
    }
    const gfx::Image image = source.normalizedUp();
    if (image.isNull()) {
        return image;
    }
    const double width = image.pixelWidth();
    const double height = image.pixelHeight();
    if (mode == ContentMode::AspectFill) {
        const double scale = std::max(targetWidth / width, targetHeight / height);
        // The part of the picture that, scaled, covers the target exactly.
        const double cropWidth = std::min(width, targetWidth / scale);
        const double cropHeight = std::min(height, targetHeight / scale);
        const double x = std::floor((width - cropWidth) / 2);
        const double y = std::floor((height - cropHeight) / 2);
        if (std::lround(cropWidth) < image.pixelWidth() ||
            std::lround(cropHeight) < image.pixelHeight()) {
            // Resampled from the part in place: a thumbnail's tile copies no part of it first.
            return image.croppedResized(
                gfx::Rect(x, y, std::round(cropWidth), std::round(cropHeight)), targetWidth,
                targetHeight, quality);
        }
        return image.resized(targetWidth, targetHeight, quality);
    }
    return image; // AspectFit was handled above
}

base::Expected<gfx::Image> PhotoImageLoader::decode(std::span<const std::uint8_t> bytes,
                                                    gfx::Size targetPixels, ContentMode mode,
                                                    std::uint64_t maxPixels,
                                                    gfx::InterpolationQuality quality) {
    gfx::DecodeOptions options;
    options.maxPixels = maxPixels;
    if (isMaximumSize(targetPixels)) {
        auto full = gfx::decodeImage(bytes, options);
        if (!full) {
            return full;
        }
        gfx::Image upright = full->normalizedUp();
        if (upright.isNull()) {
            return gfx::imageError(gfx::ImageError::OutOfMemory, "no memory to turn the picture");
        }
        return upright;
    }

    const int targetWidth = roundedSide(targetPixels.width);
    const int targetHeight = roundedSide(targetPixels.height);
    // Turned upright only once scaled (see scaleToTarget).
    options.keepStoredOrientation = true;
    // Ask the decoder for the smallest reduced size that still covers what the target needs.
    if (mode == ContentMode::AspectFill) {
        options.minimumWidth = targetWidth;
        options.minimumHeight = targetHeight;
    } else if (const auto error = askForFit(bytes, targetWidth, targetHeight, options)) {
        return *error;
    }
    if (mode == ContentMode::AspectFit && quality == gfx::InterpolationQuality::High) {
        // Shrunk band by band while the rows decode.
        return gfx::decodeImageFitted(bytes, options, {targetWidth, targetHeight});
    }
    auto decoded = gfx::decodeImage(bytes, options);
    if (!decoded) {
        return decoded;
    }
    gfx::Image scaled = scaleToTarget(*decoded, targetWidth, targetHeight, mode, quality);
    if (scaled.isNull()) {
        return gfx::imageError(gfx::ImageError::OutOfMemory, "no memory to scale the picture");
    }
    return scaled;
}

} // namespace sys
