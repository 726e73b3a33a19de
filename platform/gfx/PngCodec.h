#pragma once

// PNG through libpng (internal to the codec; use ImageCodec.h).

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/gfx/ImageCodec.h"

namespace gfx::detail {

base::Expected<ImageInfo> probePng(std::span<const std::uint8_t> bytes);
/// The size decodePng gives a picture of `info` with `options`.
PixelSize reducedPngSize(const ImageInfo& info, const DecodeOptions& options);
base::Expected<Image> decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
/// Encodes upright pixels.
base::Expected<base::Bytes> encodePngPixels(const PixelBuffer& pixels, PngCompression compression);

} // namespace gfx::detail
