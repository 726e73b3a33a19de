#pragma once

// Extended attributes of files, by name. Callers use plain names such as
// "com.vexora.tsn.remote.file.hash"; the "user." namespace prefix is added here. Where the
// filesystem refuses user attributes (ENOTSUP, EPERM...) or a value is too large for it, the
// attributes live in a hidden sidecar file beside the item, ".<name>.xattrs.json", so that get,
// set, remove and list work the same on every filesystem.

#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace base {

class ExtendedAttributes {
public:
    using Path = std::filesystem::path;

    /// The value of an attribute. Absence is the error std::errc::no_message_available (ENODATA).
    static Expected<Bytes> get(const Path& path, std::string_view name);
    /// The value as text; nullopt when absent or unreadable.
    static std::optional<std::string> getString(const Path& path, std::string_view name);

    static std::error_code set(const Path& path, std::string_view name,
                               std::span<const std::uint8_t> value);
    static std::error_code setString(const Path& path, std::string_view name,
                                     std::string_view value);

    /// Removes an attribute; removing an absent attribute is not an error. The sidecar file is
    /// deleted with its last attribute.
    static std::error_code remove(const Path& path, std::string_view name);

    /// Names of the item's user attributes (without the "user." prefix), sorted.
    static Expected<std::vector<std::string>> list(const Path& path);

    /// The full attribute name: "user." + name, unless `name` already starts with "user.".
    static std::string qualifiedName(std::string_view name);

    /// Where the sidecar of `path` lives (whether or not it exists).
    static Path sidecarPath(const Path& path);
    /// Whether a file name is that of a sidecar (folder listings hide them).
    static bool isSidecarName(std::string_view fileName);

    /// Moves or copies the sidecar of `from` to belong to `to` (used by Files when items move).
    /// Nothing happens when `from` has no sidecar.
    static std::error_code moveSidecar(const Path& from, const Path& to);
    static std::error_code copySidecar(const Path& from, const Path& to);
    static std::error_code removeSidecar(const Path& path);

    /// Copies every user attribute of `from` (real ones and sidecar ones) onto `to`.
    static std::error_code copyAll(const Path& from, const Path& to);

    /// Test hook: with true, every attribute goes to the sidecar as if the filesystem refused
    /// extended attributes.
    static void forceSidecarForTesting(bool force);
};

} // namespace base
