#pragma once

// The sizes a decoder makes straight from a file, without a resampling pass after it: a JPEG
// decoder scales by eighths (1/8, 1/4, 3/8 ... 1) as it undoes the DCT, at a fraction of the
// cost of a full decode.

#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <optional>
#include <span>

namespace gfx {

/// The largest upright size at which the JPEG in `bytes` decodes straight that fits inside
/// `most` and is at least `least` (a side of 0 bounds nothing). Nothing when no such size
/// exists, or the data is not a readable JPEG. Asking the decoder for a minimum of exactly
/// this size (DecodeOptions) decodes it at that size.
std::optional<Size> straightDecodeSizeWithin(std::span<const std::uint8_t> bytes, Size least,
                                             Size most);

} // namespace gfx
