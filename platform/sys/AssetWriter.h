#pragma once

// Writes a new photo file under a fresh name, never replacing anything.
//
// The bytes go to a hidden temporary file in the destination folder, which is flushed to disk
// and then given its final name with an operation that fails when the name exists (rename
// without replacing, or a hard link where the filesystem lacks that). So a photo appears whole
// or not at all, and an existing file, ours or the user's, is never overwritten.

#include "platform/base/Expected.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

    /// Whether `name` is the name of a temporary file of writeNew with `prefix`:
    /// ".<prefix>-XXXXXX.tmp", the six characters letters or digits.
    static bool isTemporaryName(std::string_view name, std::string_view prefix);

    /// Removes from `folder` the temporary files that writes with `prefix` left behind (a
    /// process killed before its write gave the file its name): regular files of exactly that
    /// name pattern, last modified more than `minimumAge` before now, so that a write under way
    /// in another process keeps its file. Links, folders, other names and anything below the
    /// folder are left alone. Logs each removal; returns the paths removed.
    static std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& folder,
                                                              std::string_view prefix,
                                                              std::chrono::seconds minimumAge);

    /// How many numbers are tried for one second before giving up.
    static constexpr int kMaxAttempts = 10000;
};

} // namespace sys
