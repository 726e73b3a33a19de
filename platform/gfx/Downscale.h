#pragma once

// Shrinking pictures well and fast. A separable Catmull-Rom filter (the kernel Cairo's best
// filter uses) whose support widens with the reduction, so every source pixel counts and fine
// detail averages out instead of aliasing. It works on the premultiplied 8-bit pixels in fixed
// point (14-bit weights, a 16-bit intermediate), rows first and then columns, in bands of
// output rows spread over the thread pool. Edges repeat their last pixel (Cairo's PAD extend).
// Safe to call from any thread, nested in pool work too.

#include "platform/gfx/PixelBuffer.h"

#include <optional>

namespace gfx {

/// True when `downscalePixels` takes width x height from a source of sourceWidth x
/// sourceHeight: both sides positive and neither larger than the source's.
bool isDownscale(int sourceWidth, int sourceHeight, int width, int height);

/// `source` resampled to width x height (see isDownscale); its opacity is kept. Nothing for a
/// size that is not a downscale, an empty source, or when memory runs out.
std::optional<PixelBuffer> downscalePixels(const PixelBuffer& source, int width, int height);

} // namespace gfx
