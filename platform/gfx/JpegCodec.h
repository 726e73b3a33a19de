#pragma once

// JPEG through turbojpeg (internal to the codec; use ImageCodec.h).

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/gfx/ImageCodec.h"

namespace gfx::detail {

base::Expected<ImageInfo> probeJpeg(std::span<const std::uint8_t> bytes);
base::Expected<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options);
/// Encodes upright pixels.
base::Expected<base::Bytes> encodeJpegPixels(const PixelBuffer& pixels, double quality);

} // namespace gfx::detail
