#pragma once

// The file-manager stand-in: small, explicit file operations with errors as values. Nothing here
// throws; operations without a result return a std::error_code (empty on success).

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"
#include "platform/base/Expected.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace base {

class Files {
public:
    using Path = std::filesystem::path;

    /// Default cap for readFile.
    static constexpr std::size_t kDefaultMaxReadBytes = 64 * 1024 * 1024;

    enum class HiddenFiles { Include, Skip };
    enum class Durability {
        /// fsync the file and its folder before reporting success (survives power loss).
        Synced,
        /// Still atomic (never a half-written file under the name), but not flushed to disk.
        Unsynced,
    };

    // Queries (symbolic links are followed, as with the platform file manager).
    static bool exists(const Path& path);
    static bool isDirectory(const Path& path);
    static bool isRegularFile(const Path& path);

    /// Creates the folder and every missing parent; success when it already is a folder.
    static std::error_code createDirectories(const Path& path);

    /// The entries of a folder, sorted by name. Extended-attribute sidecars are never listed.
    static Expected<std::vector<Path>> listDirectory(const Path& folder,
                                                     HiddenFiles hidden = HiddenFiles::Include);

    /// Removes a file, link or whole folder tree, and the item's attribute sidecar. A path that
    /// does not exist is not an error.
    static std::error_code removeRecursive(const Path& path);

    /// Copies a file or folder tree to `to`. Entries that already exist at the destination are
    /// skipped (kept as they are); folders are merged. Symbolic links are copied as links,
    /// special files are skipped. Each file appears at its destination only once complete.
    static std::error_code copyRecursive(const Path& from, const Path& to);

    /// Renames `from` to `to` (replacing a file there), carrying the attribute sidecar along.
    static std::error_code moveItem(const Path& from, const Path& to);

    /// Writes `bytes` to `path` through a temporary file in the same folder, then renames it
    /// over the target. On any failure the previous file is untouched and the temporary file
    /// is removed. The new file gets exactly `mode` (umask not applied).
    static std::error_code writeAtomically(const Path& path, std::span<const std::uint8_t> bytes,
                                           mode_t mode = 0644,
                                           Durability durability = Durability::Synced);
    static std::error_code writeAtomically(const Path& path, std::string_view text,
                                           mode_t mode = 0644,
                                           Durability durability = Durability::Synced);

    /// Reads a whole regular file; folders, devices and FIFOs are refused, as is a file larger
    /// than `maxBytes` (DataError::TooLarge).
    static Expected<Bytes> readFile(const Path& path, std::size_t maxBytes = kDefaultMaxReadBytes);

    static std::error_code hardLink(const Path& existing, const Path& newPath);

    static Expected<std::uint64_t> fileSize(const Path& path);
    static Expected<Date> modificationDate(const Path& path);
    static std::error_code setModificationDate(const Path& path, Date date);

    /// Linux cannot set a file's birth time, so the creation date is kept in the extended
    /// attribute "user.tsn.created" (or its sidecar). Reading falls back to the filesystem's
    /// birth time, then to the modification date.
    static Expected<Date> creationDate(const Path& path);
    static std::error_code setCreationDate(const Path& path, Date date);

    /// Test hook: makes the next writeAtomically calls fail at the given step (after the
    /// temporary file was created), as a full disk or an I/O error would. Write, Sync and Rename
    /// are the steps; None restores normal operation.
    enum class InjectedFailure { None, Write, Sync, Rename };
    static void injectWriteFailureForTesting(InjectedFailure failure);
};

} // namespace base
