#pragma once

// A walk over a JPEG's marker segments up to the first scan: the frame size and the EXIF
// orientation, without decoding anything. Used by the codec; never reads past the data.

#include "platform/gfx/ImageOrientation.h"

#include <cstdint>
#include <span>

namespace gfx::detail {

struct JpegHeader {
    /// True when a start-of-frame segment was found.
    bool hasFrame = false;
    int width = 0;
    int height = 0;
    /// True when the data ends inside the header (before the first scan).
    bool truncated = false;
    /// The payload of the first APP1 segment that starts with "Exif\0\0" (empty when none).
    std::span<const std::uint8_t> exifPayload;
};

JpegHeader scanJpegHeader(std::span<const std::uint8_t> bytes);

/// The orientation tag of IFD0 in an APP1 "Exif\0\0..." payload, read with libexif; Up when the
/// payload is empty, damaged or has no valid tag.
Orientation exifOrientation(std::span<const std::uint8_t> exifPayload);

} // namespace gfx::detail
