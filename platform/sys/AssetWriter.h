#pragma once

// Writes a new photo file under a fresh name, never replacing anything.
//
// The bytes go to a hidden temporary file in the destination folder, which is flushed to disk
// and then given its final name with an operation that fails when the name exists (rename
// without replacing, or a hard link where the filesystem lacks that). So a photo appears whole
// or not at all, and an existing file, ours or the user's, is never overwritten.

#include "platform/base/Expected.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace sys {

class AssetWriter {
public:
    /// Writes `bytes` to "<prefix>_YYYYMMDD_HHMMSS_<n><extension>" in `folder` (created when
    /// missing), with the local time `when` and the smallest n >= 1 whose name is free.
    /// Returns the new file's path; on failure nothing is left behind.
    static base::Expected<std::filesystem::path>
    writeNew(const std::filesystem::path& folder, std::string_view prefix,
             std::string_view extension, std::span<const std::uint8_t> bytes, std::time_t when);

    /// "<prefix>_YYYYMMDD_HHMMSS_<n><extension>" for the local time `when`.
    static std::string fileName(std::string_view prefix, std::string_view extension,
                                std::time_t when, int number);

    /// How many numbers are tried for one second before giving up.
    static constexpr int kMaxAttempts = 10000;
};

} // namespace sys
