#pragma once

// What every decode of outside image data must respect, whatever the options.

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/ImageCodec.h"

namespace fuzzsupport {

/// A cap small enough that the fuzzer's memory limit is never the first to fire.
inline constexpr std::uint64_t kFuzzMaxPixels = 16'000'000;

/// The most pixel memory a file of `size` bytes may make the decoder take: what the data can
/// hold (a PNG's rows deflate at most 1032 times, at one bit per pixel; a JPEG needs a bit per
/// 8 x 8 block), four bytes a pixel, plus working memory of the libraries.
inline std::size_t decodeAllowance(std::size_t size) {
    return 64 * 1024 * 1024 + size * 1032 * 8 * 4;
}

inline void decodeAndCheck(std::span<const std::uint8_t> bytes, const gfx::DecodeOptions& options) {
    AllocationWatch watch;
    const auto image = gfx::decodeImage(bytes, options);
    FUZZ_CHECK(watch.largest() <= decodeAllowance(bytes.size()));
    if (!image) {
        FUZZ_CHECK(!image.error().message.empty());
        return;
    }
    FUZZ_CHECK(!image->isNull());
    FUZZ_CHECK(image->orientation() == gfx::Orientation::Up);
    // The header agrees with what was decoded.
    const auto info = gfx::probeImage(bytes);
    FUZZ_CHECK(info.hasValue());
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    FUZZ_CHECK(width >= 1 && height >= 1);
    FUZZ_CHECK(width <= info->uprightWidth() && height <= info->uprightHeight());
    if (options.minimumWidth <= 0 && options.minimumHeight <= 0) {
        FUZZ_CHECK(width == info->uprightWidth() && height == info->uprightHeight());
    } else {
        // Reduced, never below what was asked (unless the picture is smaller).
        FUZZ_CHECK(width >= std::min(options.minimumWidth, info->uprightWidth()));
        FUZZ_CHECK(height >= std::min(options.minimumHeight, info->uprightHeight()));
    }
    FUZZ_CHECK(static_cast<std::uint64_t>(info->pixelWidth) * info->pixelHeight <=
               options.maxPixels);
}

} // namespace fuzzsupport
