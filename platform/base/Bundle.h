#pragma once

// The application bundle: read-only resources by name, type and sub-folder, and the Info
// values. The main bundle's resource folder is $TSN_RESOURCES_DIR when set; else, for a program
// inside a build tree, that tree's share/tessivane (a link to the source's resources made when
// the build is configured); else <executable dir>/../share/tessivane, where `cmake --install`
// puts them. No source path is compiled in, so an installed copy never reads a checkout.

#include "platform/base/InfoValues.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

class Bundle {
public:
    using Path = std::filesystem::path;

    /// The application's bundle; its folder is decided on the first call.
    static const Bundle& main();
    /// Where the main bundle's resources are, by the rules above (read now).
    static Path mainResourceFolder();

    explicit Bundle(Path resourceFolder);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const Path& resourcePath() const { return m_resourcePath; }

    /// The regular file "<subdirectory>/<name>.<type>" (type with or without its dot; an empty
    /// type takes `name` as the whole file name). Names that contain '/' or "..", types that
    /// contain either, and sub-folders that are absolute or climb with ".." are refused.
    std::optional<Path> pathForResource(std::string_view name, std::string_view type = {},
                                        std::string_view subdirectory = {}) const;

    /// Every regular file of the sub-folder ending in ".<type>" (all files for an empty type),
    /// sorted by name.
    std::vector<Path> pathsForResources(std::string_view type,
                                        std::string_view subdirectory = {}) const;

    /// The Info values from "Info.json" of the resource folder, read on first use.
    const InfoValues& info() const;

private:
    Path m_resourcePath;
    mutable std::once_flag m_infoOnce;
    mutable InfoValues m_info;
};

} // namespace base
