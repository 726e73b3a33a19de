/*
 * Opens an in-memory archive read-only with libzip and returns the fully inflated bytes of its
 * last entry. It checks in this order: non-empty input, a readable archive, between one and
 * maxEntries entries, a declared size that can be read and is within maxEntryBytes, and then the
 * running total of inflated bytes. Every failure returns a Malformed or TooLarge error. The
 * archive and entry handles are released on every path through unique_ptr.
 */
#include "promotion/wall/KGZipReader.h"

#include <zip.h>

#include <memory>

base::Expected<base::Bytes> kgReadLastZipEntry(const base::Bytes& archive, KGZipLimits limits) {
    if (archive.empty()) {
        return base::Error(base::DataError::Malformed, "empty archive");
    }
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip reads the caller's bytes in place and never frees them, so archive must
    // outlive the zip handle, which it does inside this function.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return base::Error(base::DataError::Malformed, "cannot read the archive");
    }
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (opened == nullptr) {
        // A failed open leaves the source with the caller, so it is freed here; after a successful
        // open the archive owns it and zip_discard releases both.
        zip_source_free(source);
        return base::Error(base::DataError::Malformed, "not a zip archive");
    }
    const std::unique_ptr<zip_t, decltype(&zip_discard)> zip(opened, &zip_discard);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // Zero entries and a negative count (libzip's error value) are both refused.
    if (count <= 0) {
        return base::Error(base::DataError::Malformed, "the archive has no entries");
    }
    if (static_cast<std::size_t>(count) > limits.maxEntries) {
        return base::Error(base::DataError::TooLarge, "the archive has too many entries");
    }
    // Three entries give index 2.
    const auto index = static_cast<zip_uint64_t>(count - 1);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return base::Error(base::DataError::Malformed, "the archive's last entry cannot be read");
    }
    if (stat.size > limits.maxEntryBytes) {
        return base::Error(base::DataError::TooLarge, "the archive's last entry is too large");
    }
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(zip.get(), index, 0), &zip_fclose);
    if (!file) {
        return base::Error(base::DataError::Malformed, "the archive's last entry cannot be opened");
    }
    base::Bytes content;
    std::uint8_t buffer[16384];
    while (true) {
        const zip_int64_t read = zip_fread(file.get(), buffer, sizeof(buffer));
        if (read < 0) {
            return base::Error(base::DataError::Malformed, "the archive's last entry is damaged");
        }
        if (read == 0) {
            break;
        }
        // The declared size may lie: the cap holds for what is really inflated.
        if (content.size() + static_cast<std::size_t>(read) > limits.maxEntryBytes) {
            // Example with the default 4 MiB cap (4,194,304): 4,190,000 bytes kept plus a
            // 16,384-byte read makes 4,206,384, so the read stops before that chunk is copied.
            return base::Error(base::DataError::TooLarge, "the archive's last entry is too large");
        }
        content.insert(content.end(), buffer, buffer + read);
    }
    return content;
}
