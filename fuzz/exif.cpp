// EXIF: the orientation tag of an APP1 payload, the capture date of a JPEG's head and the EXIF
// date text itself; the segment walks of a JPEG's head and of its scans.

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/JpegHeader.h"
#include "platform/sys/ExifCaptureDate.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::quietLog();
    fuzzsupport::Input input(data, size);
    const std::uint8_t mode = input.byte();
    const auto rest = input.rest();
    if (mode % 3 == 0) {
        // The payload as it follows "Exif\0\0" in an APP1 segment.
        const gfx::Orientation orientation = gfx::detail::exifOrientation(rest);
        FUZZ_CHECK(gfx::orientationFromExif(gfx::exifValue(orientation)).has_value());
    } else if (mode % 3 == 1) {
        // A JPEG head: the segment walk, then the date.
        const auto header = gfx::detail::scanJpegHeader(rest);
        if (!header.exifPayload.empty()) {
            FUZZ_CHECK(header.exifPayload.data() >= rest.data() &&
                       header.exifPayload.data() + header.exifPayload.size() <=
                           rest.data() + rest.size());
        }
        // The scan count stops one past its limit, and each scan it counts is a marker.
        const int scans = gfx::detail::countJpegScans(rest, 100);
        std::size_t markers = 0;
        for (std::size_t at = 0; at + 1 < rest.size(); ++at) {
            markers += rest[at] == 0xFF && rest[at + 1] == 0xDA ? 1 : 0;
        }
        FUZZ_CHECK(scans >= 0 && scans <= 101 && static_cast<std::size_t>(scans) <= markers);
        const auto payload = sys::ExifCaptureDate::findExifPayload(rest);
        FUZZ_CHECK(payload.empty() || (payload.data() >= rest.data() &&
                                       payload.data() + payload.size() <= rest.data() + rest.size()));
        if (const auto date = sys::ExifCaptureDate::fromJpegHead(rest)) {
            FUZZ_CHECK(std::isfinite(date->secondsSince1970));
        }
    } else {
        const std::string_view dateTime = input.takeText();
        const std::string_view offset = input.restText();
        if (const auto date = sys::ExifCaptureDate::parse(dateTime, offset)) {
            FUZZ_CHECK(std::isfinite(date->secondsSince1970));
        }
    }
    return 0;
}
