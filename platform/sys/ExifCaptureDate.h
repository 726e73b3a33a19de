#pragma once

// When a photo was taken, from the EXIF data at the start of a JPEG file.

#include "platform/base/Dates.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sys {

class ExifCaptureDate {
public:
    /// DateTimeOriginal of the first EXIF segment found in `head` (the first bytes of a JPEG
    /// file, up to its first scan). The text names a wall-clock time: it is read with the offset
    /// of OffsetTimeOriginal when that tag is present, else in the local time zone. Nothing for
    /// data that is not a JPEG, has no EXIF segment, or holds no valid date.
    static std::optional<base::Date> fromJpegHead(std::span<const std::uint8_t> head);

    /// "YYYY:MM:DD HH:MM:SS" (as EXIF writes it) with an optional "+HH:MM" / "-HH:MM" offset.
    /// Nothing for an impossible or blank date ("0000:00:00 00:00:00", spaces).
    static std::optional<base::Date> parse(std::string_view dateTime, std::string_view offset = {});

    /// The payload of the first APP1 "Exif\0\0" segment before the first scan; empty when none.
    static std::span<const std::uint8_t> findExifPayload(std::span<const std::uint8_t> head);
};

} // namespace sys
