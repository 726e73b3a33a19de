#pragma once

// Writes a new photo file under a fresh name, never replacing anything.
//
// The bytes go to a hidden temporary file in the destination folder, which is flushed to disk
// and then given its final name with an operation that fails when the name exists (rename
// without replacing, or a hard link where the filesystem lacks that). So a photo appears whole
// or not at all, and an existing file, ours or the user's, is never overwritten.
//
// The temporary file is locked (an open-file lock) from its creation until it is named or
// removed, and its name says so (builds before the lock used another). A process that dies lets
// go of its locks, so the clean-up tells a killed write's file, which it removes at once, from
// one still being written by another process, which it leaves.

#include "platform/base/Expected.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class AssetWriter {
public:
    /// What tests run inside a write, each with the temporary file's path, at the moments when
    /// another process may act on that file.
    struct WriteHooks {
        /// After each temporary file is made, before it is locked (a clean-up elsewhere may
        /// remove it then; the write makes another, a few times at most).
        std::function<void(const std::filesystem::path&)> afterCreating;
        /// Once the bytes are on disk, before the file is named.
        std::function<void(const std::filesystem::path&)> beforeNaming;
    };

    /// Writes `bytes` to "<prefix>_YYYYMMDD_HHMMSS_<n><extension>" in `folder` (created when
    /// missing), with the local time `when` and the smallest n >= 1 whose name is free.
    /// Returns the new file's path; on failure nothing is left behind.
    static base::Expected<std::filesystem::path>
    writeNew(const std::filesystem::path& folder, std::string_view prefix,
             std::string_view extension, std::span<const std::uint8_t> bytes, std::time_t when,
             const WriteHooks& hooks = {});

    /// "<prefix>_YYYYMMDD_HHMMSS_<n><extension>" for the local time `when`.
    static std::string fileName(std::string_view prefix, std::string_view extension,
                                std::time_t when, int number);

    /// What a name is to writeNew with `prefix` (XXXXXX: six letters or digits).
    enum class TemporaryName {
        None,
        /// ".<prefix>-XXXXXX.locked.tmp": locked while it is written.
        Locked,
        /// ".<prefix>-XXXXXX.tmp": written without a lock, by builds before the lock.
        Unlocked,
    };
    static TemporaryName temporaryName(std::string_view name, std::string_view prefix);

    /// Removes from `folder` the temporary files that writes with `prefix` left behind (a
    /// process killed before its write gave the file its name): regular files of exactly those
    /// name patterns whose lock nobody holds, whatever their age, so that a write under way in
    /// another process keeps its file. Where no lock can tell (a file of a build before the
    /// lock, one this process may not open, a filesystem without locks) the file goes only when
    /// last modified more than `minimumAge` before now. Links, folders, other names and
    /// anything below the folder are left alone. Logs each removal; returns the paths removed.
    static std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& folder,
                                                              std::string_view prefix,
                                                              std::chrono::seconds minimumAge);

    /// How many numbers are tried for one second before giving up.
    static constexpr int kMaxAttempts = 10000;
};

} // namespace sys
