#pragma once

// JPEG through turbojpeg (internal to the codec; use ImageCodec.h).

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/gfx/ImageCodec.h"

namespace gfx::detail {

base::Expected<ImageInfo> probeJpeg(std::span<const std::uint8_t> bytes);
/// The upright size decodeJpeg gives a picture of `info` with `options` (without a fit box).
PixelSize scaledJpegSize(const ImageInfo& info, const DecodeOptions& options);
/// Decodes at the reduced scale `options` ask for. With `fitBox`, the picture is then fitted
/// inside it upright (fittedPixelSize), shrunk band by band on the pool while later rows are
/// still being decoded.
base::Expected<Image> decodeJpeg(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                                 const PixelSize* fitBox = nullptr);
/// Encodes upright pixels.
base::Expected<base::Bytes> encodeJpegPixels(const PixelBuffer& pixels, double quality);

} // namespace gfx::detail
