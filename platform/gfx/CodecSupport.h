#pragma once

// Checks shared by the decoders (internal to the codec).

#include "platform/gfx/ImageError.h"
#include "platform/gfx/PixelFormat.h"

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

} // namespace gfx::detail
