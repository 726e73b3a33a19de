/*
 * Reads when a photo was taken from the first bytes of a JPEG file. findExifPayload walks the JPEG
 * markers up to the first scan and returns the APP1 segment that starts with the EXIF signature.
 * fromJpegHead loads that segment with libexif and reads DateTimeOriginal and OffsetTimeOriginal
 * as text. parse turns the text into a Date: from UTC, shifted by the offset when a valid one is
 * given, else as local time through mktime.
 */
#include "platform/sys/ExifCaptureDate.h"

#include "platform/gfx/ExifReading.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace sys {

namespace {

// Signature at the start of an EXIF APP1 payload.
constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
/// OffsetTimeOriginal (EXIF 2.31); older libexif headers do not name it.
constexpr int kOffsetTimeOriginalTag = 0x9011;

// Lets unique_ptr drop the libexif reference.
struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

/// The text of an ASCII entry (up to its first NUL), or nothing.
std::optional<std::string> asciiEntry(ExifData* data, int tag) {
    ExifEntry* entry = nullptr;
    // The IFDs are searched in order; the first that holds the tag wins.
    for (int ifd = 0; ifd < EXIF_IFD_COUNT && entry == nullptr; ++ifd) {
        if (data->ifd[ifd] != nullptr) {
            entry = exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag));
        }
    }
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr ||
        entry->size == 0) {
        return std::nullopt;
    }
    const char* text = reinterpret_cast<const char*>(entry->data);
    // strnlen keeps the read inside the entry when its text has no NUL.
    return std::string(text, ::strnlen(text, entry->size));
}

// Reads exactly `digits` ASCII digits at `at`, with no sign or space. On failure, and when the run
// passes the end of the text, `out` is left unchanged.
bool readNumber(std::string_view text, std::size_t at, std::size_t digits, int& out) {
    if (at + digits > text.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

bool isLeapYear(int year) {
    // 2024 and 2000 are leap years; 1900 and 2023 are not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

std::span<const std::uint8_t> ExifCaptureDate::findExifPayload(std::span<const std::uint8_t> head) {
    // A JPEG starts with the SOI marker FF D8.
    if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) {
        return {};
    }
    std::size_t pos = 2;
    // Each marker needs four bytes here: FF, its code and two length bytes.
    while (pos + 4 <= head.size()) {
        if (head[pos] != 0xFF) {
            return {};
        }
        const std::uint8_t marker = head[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        // TEM, RST0 to RST7 and SOI carry no length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without length
            pos += 2;
            continue;
        }
        // The walk stops at the scan or the end of the image, so EXIF after them is never found.
        if (marker == 0xDA || marker == 0xD9) { // start of scan, end of image
            return {};
        }
        // Big-endian length that counts its own two bytes. For FF E1 00 10 the length is 16, and
        // the next marker sits at pos + 18.
        const std::size_t length = (std::size_t{head[pos + 2]} << 8) | head[pos + 3];
        // A segment cut off by the end of `head` gives nothing, so the caller must pass enough
        // bytes.
        if (length < 2 || pos + 2 + length > head.size()) {
            return {};
        }
        if (marker == 0xE1 && length >= 2 + sizeof kExifHeader &&
            std::memcmp(&head[pos + 4], kExifHeader, sizeof kExifHeader) == 0) {
            // The payload begins at the signature and is length minus 2 bytes long.
            return head.subspan(pos + 4, length - 2);
        }
        pos += 2 + length;
    }
    return {};
}

std::optional<base::Date> ExifCaptureDate::parse(std::string_view dateTime,
                                                 std::string_view offset) {
    // "YYYY:MM:DD HH:MM:SS"; EXIF allows '-' as the date separator in the wild too.
    if (dateTime.size() < 19) {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The separators are at fixed positions; anything after the 19th character, such as
    // subseconds, is ignored.
    const bool separatorsOk = (dateTime[4] == ':' || dateTime[4] == '-') &&
                              (dateTime[7] == ':' || dateTime[7] == '-') && dateTime[10] == ' ' &&
                              dateTime[13] == ':' && dateTime[16] == ':';
    if (!separatorsOk || !readNumber(dateTime, 0, 4, year) || !readNumber(dateTime, 5, 2, month) ||
        !readNumber(dateTime, 8, 2, day) || !readNumber(dateTime, 11, 2, hour) ||
        !readNumber(dateTime, 14, 2, minute) || !readNumber(dateTime, 17, 2, second)) {
        return std::nullopt;
    }
    static constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // year < 1800 refuses the blank "0000:00:00 00:00:00". A second of 60 allows a leap second.
    if (year < 1800 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    // February 2024 gives 29 days, so "2023:02:29" is refused but "2024:02:29" passes.
    const int monthDays = kDaysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > monthDays) {
        return std::nullopt;
    }

    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;

    // "+HH:MM" or "-HH:MM": the wall-clock time is that far from UTC.
    int offsetHours = 0, offsetMinutes = 0;
    // Example: "2024:03:10 12:00:00" with "+02:00". timegm reads 12:00 as UTC, and subtracting
    // 7200 s gives 10:00 UTC. An offset over 14 hours or a malformed one falls back to local time.
    if (offset.size() >= 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':' &&
        readNumber(offset, 1, 2, offsetHours) && readNumber(offset, 4, 2, offsetMinutes) &&
        offsetHours <= 14 && offsetMinutes <= 59) {
        const long sign = offset[0] == '-' ? -1 : 1;
        const std::time_t utc = ::timegm(&fields);
        return base::Date(static_cast<double>(utc) -
                          static_cast<double>(sign * (offsetHours * 3600L + offsetMinutes * 60L)));
    }
    // -1 lets mktime decide whether daylight saving time applies on that date.
    fields.tm_isdst = -1;
    const std::time_t local = ::mktime(&fields);
    // mktime's -1 is treated as a failure.
    if (local == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return base::Date(static_cast<double>(local));
}

std::optional<base::Date> ExifCaptureDate::fromJpegHead(std::span<const std::uint8_t> head) {
    const auto payload = findExifPayload(head);
    if (payload.empty()) {
        return std::nullopt;
    }
    std::unique_ptr<ExifData, ExifDataDeleter> data(gfx::newExifDataAsStored());
    if (!data) {
        return std::nullopt;
    }
    exif_data_load_data(data.get(), payload.data(), static_cast<unsigned int>(payload.size()));
    // Without DateTimeOriginal there is no date, whatever other date tags exist.
    const auto original = asciiEntry(data.get(), EXIF_TAG_DATE_TIME_ORIGINAL);
    if (!original) {
        return std::nullopt;
    }
    const auto offset = asciiEntry(data.get(), kOffsetTimeOriginalTag);
    // With no offset tag an empty view is passed, so the time is read as local time.
    return parse(*original, offset ? std::string_view(*offset) : std::string_view());
}

} // namespace sys
