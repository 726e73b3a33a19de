#pragma once

// Where the application keeps its files, following the XDG base directories. The environment is
// read on every call (tests point XDG_* at a temporary folder), and each folder is created with
// its parents when asked for. A folder that cannot be created is logged; the path is returned
// all the same and the write that follows reports the error. A look-up that only reads (is this
// file there?) can ask for the documents or caches folder without making it: a missing folder
// holds no file, and the check costs the file system nothing beyond the look-up itself.

#include "platform/base/Expected.h"

#include <filesystem>
#include <string_view>

namespace base {

class AppFolders {
public:
    using Path = std::filesystem::path;

    /// What a folder getter does when the folder is missing.
    enum class Missing {
        Make,
        /// Only the path: for look-ups of files that may be in it.
        Leave,
    };

    /// $XDG_CONFIG_HOME/tessivane (defaults, services overrides).
    static Path config();
    /// $XDG_DATA_HOME/tessivane/Documents (the documents folder of the phone app).
    static Path documents(Missing missing = Missing::Make);
    /// $XDG_DATA_HOME/tessivane/Library (the library folder of the phone app).
    static Path library();
    /// $XDG_CACHE_HOME/tessivane: anything that can be rebuilt.
    static Path caches(Missing missing = Missing::Make);
    /// $XDG_STATE_HOME/tessivane: logs, event journals.
    static Path state();
    /// A private folder for temporary files: ${TMPDIR:-/tmp}/tessivane-<uid>, mode 0700, owned by
    /// this user. If that name is taken by anything else (another owner, a link, a file), a
    /// fresh private folder is made instead for the rest of the process.
    static Path temporary();
    /// The default photo library: the XDG Pictures folder from $XDG_CONFIG_HOME/user-dirs.dirs,
    /// else ~/Pictures.
    static Path pictures();

    /// Creates an empty file with a unique name in temporary() ("<prefix>XXXXXX<suffix>"),
    /// readable and writable by this user only, and returns its path.
    static Expected<Path> makeTemporaryFile(std::string_view prefix, std::string_view suffix = {});
    /// Creates a unique private folder inside temporary().
    static Expected<Path> makeTemporaryFolder(std::string_view prefix);

    /// The user's home folder ($HOME, else the password database).
    static Path home();

    static constexpr std::string_view kApplicationFolderName = "tessivane";
};

} // namespace base
