#include "platform/gfx/JpegHeader.h"

#include "platform/gfx/ExifReading.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace gfx::detail {

namespace {

bool isStartOfFrame(std::uint8_t marker) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

JpegHeader scanJpegHeader(std::span<const std::uint8_t> bytes) {
    JpegHeader header;
    const std::size_t size = bytes.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return header;
    }
    std::size_t pos = 2;
    while (pos < size) {
        if (bytes[pos] != 0xFF) {
            return header; // not a marker where one must be
        }
        while (pos < size && bytes[pos] == 0xFF) {
            ++pos; // fill bytes
        }
        if (pos >= size) {
            header.truncated = true;
            return header;
        }
        const std::uint8_t marker = bytes[pos++];
        if (marker == 0xD9 || marker == 0xDA) {
            return header; // end of image or start of scan: the header is over
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            continue; // markers without a length
        }
        if (size - pos < 2) {
            header.truncated = true;
            return header;
        }
        const std::size_t length = (std::size_t{bytes[pos]} << 8) | bytes[pos + 1];
        if (length < 2) {
            return header;
        }
        if (length > size - pos) {
            header.truncated = true;
            return header;
        }
        const auto segment = bytes.subspan(pos + 2, length - 2);
        if (marker == 0xE1 && header.exifPayload.empty() && segment.size() >= 6 &&
            std::memcmp(segment.data(), "Exif\0\0", 6) == 0) {
            header.exifPayload = segment;
        } else if (isStartOfFrame(marker) && !header.hasFrame && segment.size() >= 5) {
            header.hasFrame = true;
            header.height = (int{segment[1]} << 8) | segment[2];
            header.width = (int{segment[3]} << 8) | segment[4];
        }
        pos += length;
    }
    header.truncated = true;
    return header;
}

int countJpegScans(std::span<const std::uint8_t> bytes, int stopAbove) {
    const std::size_t size = bytes.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return 0;
    }
    const std::uint8_t* const data = bytes.data();
    int scans = 0;
    std::size_t pos = 2;
    while (pos < size) {
        // Up to the next marker: a scan's entropy-coded data (where every 0xFF is followed by a
        // stuffed zero or is a restart marker) and anything else the decoder skips between
        // segments.
        const auto* found =
            static_cast<const std::uint8_t*>(std::memchr(data + pos, 0xFF, size - pos));
        if (found == nullptr) {
            return scans;
        }
        pos = static_cast<std::size_t>(found - data);
        while (pos < size && bytes[pos] == 0xFF) {
            ++pos; // fill bytes
        }
        if (pos >= size) {
            return scans;
        }
        const std::uint8_t marker = bytes[pos++];
        if (marker == 0xD9) {
            return scans; // end of image
        }
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            continue; // stuffing, restart markers and the other markers without a length
        }
        if (size - pos < 2) {
            return scans;
        }
        const std::size_t length = (std::size_t{bytes[pos]} << 8) | bytes[pos + 1];
        if (length < 2) {
            return scans;
        }
        pos += std::min(length, size - pos); // the segment, a scan's header included
        if (marker == 0xDA && ++scans > stopAbove) {
            return scans;
        }
    }
    return scans;
}

Orientation exifOrientation(std::span<const std::uint8_t> exifPayload) {
    if (exifPayload.size() < 6 + 8 ||
        exifPayload.size() > std::numeric_limits<unsigned int>::max()) {
        return Orientation::Up;
    }
    ExifData* data = newExifDataAsStored();
    if (data == nullptr) {
        return Orientation::Up;
    }
    exif_data_load_data(data, exifPayload.data(), static_cast<unsigned int>(exifPayload.size()));
    Orientation result = Orientation::Up;
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
        entry->data != nullptr && entry->size >= 2) {
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
        if (const auto orientation = orientationFromExif(value)) {
            result = *orientation;
        }
    }
    exif_data_unref(data);
    return result;
}

} // namespace gfx::detail
