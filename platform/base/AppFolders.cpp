/*
 * Resolves the per-user folders the application keeps files in, from XDG environment variables
 * with fallbacks below home(). Config, library, state and pictures are always created; documents
 * and caches are created only with Missing::Make. A failed creation is logged and the path is
 * still returned. temporary() picks a per-user folder under TMPDIR or /tmp and accepts it only as
 * an owned 0700 real directory; otherwise it switches to an mkdtemp folder that later calls reuse.
 * makeTemporaryFile and makeTemporaryFolder create unique entries inside it.
 */
#include "platform/base/AppFolders.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace base {

namespace fs = std::filesystem;

namespace {

// Byte limit passed to Files::readFile for user-dirs.dirs: 64 × 1024 = 65536.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

/// An environment variable that holds an absolute path, else nothing (the XDG rule: relative
/// values are invalid and ignored).
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable, or one not starting with '/', counts as absent, so the caller takes its
    // fallback.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

fs::path xdgFolder(const char* variable, const char* fallbackBelowHome) {
    if (auto folder = absoluteFromEnvironment(variable)) {
        return *folder;
    }
    // For example, with XDG_CACHE_HOME unset and home /home/u, this gives /home/u/.cache.
    return AppFolders::home() / fallbackBelowHome;
}

fs::path ensured(const fs::path& folder) {
    // The failure is only logged; the caller still gets the path and meets the error on first use.
    if (const auto error = Files::createDirectories(folder)) {
        Log::error("folders", "cannot create " + folder.string() + ": " + error.message());
    }
    return folder;
}

fs::path applicationFolder(const char* variable, const char* fallbackBelowHome) {
    return xdgFolder(variable, fallbackBelowHome) / AppFolders::kApplicationFolderName;
}

/// A folder that only this user can use: a real folder (not a link), owned by us, mode 0700.
bool makePrivateFolder(const fs::path& folder) {
    // EEXIST is accepted so that an existing entry goes on to the checks below; any other mkdir
    // failure rejects the folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link at the path fails S_ISDIR. An entry owned by
    // another user is also rejected.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    // Only the permission bits are compared. For example, mode 0755 is tightened to 0700, and a
    // failed chmod rejects the folder.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

/// Undoes the shell quoting of a user-dirs.dirs value ("$HOME/Pictures" with \-escapes).
std::optional<std::string> unquote(std::string_view value) {
    // Only a value wrapped in double quotes is accepted; an unquoted value or a lone '"' gives
    // nothing.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::nullopt;
    }
    value = value.substr(1, value.size() - 2);
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the next character kept as is, so \" yields ". A backslash in
        // the last position is kept.
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        result.push_back(value[i]);
    }
    return result;
}

std::optional<fs::path> picturesFromUserDirs() {
    const fs::path file = xdgFolder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs";
    if (!Files::exists(file)) {
        return std::nullopt;
    }
    auto bytes = Files::readFile(file, kMaxUserDirsBytes);
    if (!bytes) {
        Log::warning("folders", "cannot read " + file.string() + ": " + bytes.error().describe());
        return std::nullopt;
    }
    const std::string text = stringFromBytes(*bytes);
    // Lines are split by hand. Setting start to end + 1 after the last line ends the loop, even
    // without a final newline.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        // A trailing '\r' is trimmed too, so files with CRLF line ends parse the same.
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
        // The first line that yields a usable value returns at once; later lines are not read.
        if (!line.starts_with(kKey)) {
            continue;
        }
        const auto value = unquote(line.substr(kKey.size()));
        if (!value) {
            continue;
        }
        constexpr std::string_view kHome = "$HOME";
        if (value->starts_with(kHome)) {
            std::string rest = value->substr(kHome.size());
            // "$HOMEfoo" is not a path under home, so the line is skipped. "$HOME/Pictures" leaves
            // "/Pictures", and stripping its slashes gives "Pictures".
            if (!rest.empty() && rest.front() != '/') {
                continue;
            }
            while (!rest.empty() && rest.front() == '/') {
                rest.erase(0, 1);
            }
            // "$HOME" alone means the folder is disabled.
            if (rest.empty()) {
                // pictures() then falls back to home()/Pictures.
                return std::nullopt;
            }
            return AppFolders::home() / rest;
        }
        // Any other absolute value is used as written; a relative one is skipped.
        if (value->starts_with('/')) {
            return fs::path(*value);
        }
    }
    return std::nullopt;
}

} // namespace

fs::path AppFolders::home() {
    if (auto home = absoluteFromEnvironment("HOME")) {
        return *home;
    }
    // getpwuid_r needs a caller-supplied buffer. If 16384 bytes is too small, the call fails and
    // the /tmp fallback is used.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // The effective user's entry is used, and its home must be absolute, the same rule applied to
    // HOME.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return fs::path(result->pw_dir);
    }
    // Nowhere better: keep the user's files in a private temporary folder.
    return fs::path("/tmp") / ("tessivane-home-" + std::to_string(::geteuid()));
}

fs::path AppFolders::config() {
    return ensured(applicationFolder("XDG_CONFIG_HOME", ".config"));
}

fs::path AppFolders::documents(Missing missing) {
    fs::path folder = applicationFolder("XDG_DATA_HOME", ".local/share") / "Documents";
    // Without Missing::Make the path is only computed and the disk is not touched.
    return missing == Missing::Make ? ensured(folder) : folder;
}

fs::path AppFolders::library() {
    return ensured(applicationFolder("XDG_DATA_HOME", ".local/share") / "Library");
}

fs::path AppFolders::caches(Missing missing) {
    fs::path folder = applicationFolder("XDG_CACHE_HOME", ".cache");
    return missing == Missing::Make ? ensured(folder) : folder;
}

fs::path AppFolders::state() {
    return ensured(applicationFolder("XDG_STATE_HOME", ".local/state"));
}

fs::path AppFolders::pictures() {
    // The user-dirs entry wins; otherwise ~/Pictures is used. Either one is created.
    if (auto folder = picturesFromUserDirs()) {
        return ensured(*folder);
    }
    return ensured(home() / "Pictures");
}

fs::path AppFolders::temporary() {
    // TMPDIR must be absolute and name an existing directory; otherwise /tmp is used.
    fs::path base = absoluteFromEnvironment("TMPDIR").value_or(fs::path("/tmp"));
    if (!Files::isDirectory(base)) {
        base = "/tmp";
    }
    const fs::path preferred =
        base / (std::string(kApplicationFolderName) + "-" + std::to_string(::geteuid()));

    // The mutex serializes the check-and-create across threads. The map remembers the substitute
    // for a preferred path, so later calls reuse it instead of making a new folder each time.
    static std::mutex mutex;
    static std::map<fs::path, fs::path> replacements;
    std::lock_guard lock(mutex);
    if (const auto it = replacements.find(preferred); it != replacements.end()) {
        return it->second;
    }
    // A preferred folder that passes the checks is not cached, so it is checked again on every
    // call.
    if (makePrivateFolder(preferred)) {
        return preferred;
    }
    // mkdtemp replaces the six X's. For example, /tmp/<name>-1000-XXXXXX becomes a new 0700
    // folder.
    std::string pattern = preferred.string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        Log::error("folders", "cannot create a private temporary folder in " + base.string());
        return preferred;
    }
    Log::warning("folders", preferred.string() + " is not a private folder of this user; using " +
                                pattern + " instead");
    replacements.emplace(preferred, fs::path(pattern));
    return fs::path(pattern);
}

Expected<fs::path> AppFolders::makeTemporaryFile(std::string_view prefix, std::string_view suffix) {
    // A '/' in a name could place the entry outside temporary(), so it is refused.
    if (prefix.find('/') != std::string_view::npos || suffix.find('/') != std::string_view::npos) {
        return Error(DataError::InvalidName, "temporary file names cannot contain '/'");
    }
    std::string pattern =
        (temporary() / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
    // The suffix length tells mkostemps where the X's end. Prefix "img" with suffix ".png" gives
    // imgXXXXXX.png, and only the six X's are replaced. The descriptor is closed, so the caller
    // gets an existing empty file by path.
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        return Error(std::error_code(errno, std::generic_category()),
                     "cannot create a temporary file");
    }
    ::close(fd);
    return fs::path(pattern);
}

Expected<fs::path> AppFolders::makeTemporaryFolder(std::string_view prefix) {
    if (prefix.find('/') != std::string_view::npos) {
        return Error(DataError::InvalidName, "temporary folder names cannot contain '/'");
    }
    std::string pattern = (temporary() / (std::string(prefix) + "XXXXXX")).string();
    // The same pattern rule as makeTemporaryFile, without a suffix. mkdtemp creates the folder
    // with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return Error(std::error_code(errno, std::generic_category()),
                     "cannot create a temporary folder");
    }
    return fs::path(pattern);
}

} // namespace base
