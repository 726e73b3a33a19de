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

/// The number of scans (start-of-scan markers) before the end of the image, counted without
/// decoding: marker segments are skipped by their length and entropy-coded data by its byte
/// stuffing (0xFF 0x00) and restart markers, as the decoder reads them. Stops counting once the
/// count passes `stopAbove`, so a file of endless scans costs no more than the cap's worth.
int countJpegScans(std::span<const std::uint8_t> bytes, int stopAbove);

/// The orientation tag of IFD0 in an APP1 "Exif\0\0..." payload, read with libexif; Up when the
/// payload is empty, damaged or has no valid tag.
Orientation exifOrientation(std::span<const std::uint8_t> exifPayload);

} // namespace gfx::detail
