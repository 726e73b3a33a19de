#pragma once

// Checks shared by the decoders (internal to the codec).

#include "platform/gfx/ImageError.h"
#include "platform/gfx/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace gfx::detail {

/// An error when a picture of width x height may not be decoded under `maxPixels`.
inline std::optional<base::Error> checkPictureSize(long long width, long long height,
                                                   std::uint64_t maxPixels) {
    if (width < 1 || height < 1) {
        return imageError(ImageError::Corrupt, "image header gives no size");
    }
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (pixels > maxPixels) {
        return imageError(ImageError::TooLarge, "image of " + size + " pixels exceeds the cap of " +
                                                    std::to_string(maxPixels) + " pixels");
    }
    if (width > kMaxPixelSide || height > kMaxPixelSide) {
        return imageError(ImageError::TooLarge, "image of " + size + " pixels has a side over " +
                                                    std::to_string(kMaxPixelSide) + " pixels");
    }
    return std::nullopt;
}

/// An error when `fileBytes` bytes cannot hold a picture of width x height: the least data
/// its format needs for that many pixels (`minimumBytes`) is more than the file has. Checked
/// before any pixel memory is taken, so a small file cannot ask for a large allocation.
inline std::optional<base::Error> checkDataCanHold(long long width, long long height,
                                                   double minimumBytes, std::size_t fileBytes) {
    if (minimumBytes <= static_cast<double>(fileBytes)) {
        return std::nullopt;
    }
    return imageError(ImageError::Truncated,
                      "image declares " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels, more than its " + std::to_string(fileBytes) +
                          " bytes can hold");
}

} // namespace gfx::detail
