/*
 * Reads and writes named user attributes of files through the xattr system calls. When the
 * filesystem refuses them, or a test forces it, the attributes go to a JSON sidecar file beside
 * the item instead, with base64 values. Public calls validate and prefix the name, try the real
 * attribute first, then read or update the sidecar; get and list merge both sources. Within this
 * process, every sidecar access runs under one mutex, and each update is a whole
 * read-modify-write. The move, copy and remove helpers keep a sidecar with its item when the item
 * moves.
 */
#include "platform/base/ExtendedAttributes.h"

#include "platform/base/Base64.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace base {

namespace {

constexpr std::string_view kUserPrefix = "user.";
constexpr std::string_view kSidecarSuffix = ".xattrs.json";
constexpr std::size_t kMaxSidecarBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxNameLength = 255;

// Set only by forceSidecarForTesting and read at every call, so switching it changes where later
// calls go.
std::atomic<bool> g_forceSidecar{false};

/// Sidecar read-modify-write cycles of this process are serialised.
std::mutex& sidecarMutex() {
    static std::mutex mutex;
    return mutex;
}

// Must run straight after the failing call, before anything else can change errno.
std::error_code lastAttributeError() {
    return {errno, std::generic_category()};
}

/// errno values that mean "this filesystem or this kind of item does not take the attribute
/// here" rather than "this operation is not allowed".
bool refusesAttributes(int error) {
    // EPERM counts as a refusal here, so set falls back to the sidecar instead of failing.
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == E2BIG ||
           error == ENOSPC;
}

std::error_code validateName(std::string_view name) {
    // Rejects an empty name, exactly "user.", an embedded NUL (the C calls would cut the name
    // there), and any name whose length plus the five-byte prefix exceeds 255. For example, a
    // 251-byte name gives 256 and fails.
    if (name.empty() || name == kUserPrefix || name.find('\0') != std::string_view::npos ||
        name.size() + kUserPrefix.size() > kMaxNameLength) {
        return make_error_code(DataError::InvalidName);
    }
    return {};
}

/// Attributes of one sidecar: full names ("user.x") to values.
using AttributeMap = std::map<std::string, Bytes>;

std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    std::filesystem::path result = path;
    // "dir/sub/" has an empty filename, so it becomes "dir/sub". The root "/" equals its root path
    // and stays unchanged.
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
        result = result.parent_path();
    }
    return result;
}

/// Reads the sidecar; a missing sidecar is an empty map, a damaged one is logged and empty.
AttributeMap readSidecar(const std::filesystem::path& sidecar) {
    AttributeMap attributes;
    std::error_code error;
    if (!std::filesystem::exists(sidecar, error)) {
        return attributes;
    }
    // Any file Json::parseFile rejects, with kMaxSidecarBytes as its cap, is logged and treated as
    // an empty map.
    auto json = Json::parseFile(sidecar, kMaxSidecarBytes);
    if (!json || !json->is_object()) {
        Log::warning("xattr", "ignoring damaged attribute sidecar " + sidecar.string() + ": " +
                                  (json ? std::string("not an object") : json.error().describe()));
        return attributes;
    }
    // Each value must be base64 text. Bad entries are skipped one by one, and a later rewrite of
    // the sidecar drops them, because only the map is written back.
    for (auto it = json->begin(); it != json->end(); ++it) {
        const auto text = Json::asString(it.value());
        auto bytes = text ? base64Decode(*text) : std::nullopt;
        if (!bytes) {
            Log::warning("xattr",
                         "skipping damaged attribute " + it.key() + " in " + sidecar.string());
            continue;
        }
        attributes.emplace(it.key(), std::move(*bytes));
    }
    return attributes;
}

std::error_code writeSidecar(const std::filesystem::path& sidecar, const AttributeMap& attributes) {
    // An empty map deletes the file instead of writing "{}". Removing a file that is already
    // missing reports no error.
    if (attributes.empty()) {
        std::error_code error;
        std::filesystem::remove(sidecar, error);
        return error;
    }
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [name, value] : attributes) {
        json[name] = base64Encode(value);
    }
    // The whole file is replaced through Files::writeAtomically, owner-only (0600), indented by 2.
    return Files::writeAtomically(sidecar, Json::dump(json, 2), 0600);
}

std::error_code setInSidecar(const std::filesystem::path& path, const std::string& name,
                             std::span<const std::uint8_t> value) {
    std::error_code error;
    // No sidecar is created for a missing item. If the existence check itself fails, its error is
    // returned.
    if (!std::filesystem::exists(path, error)) {
        return error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
    }
    const auto sidecar = ExtendedAttributes::sidecarPath(path);
    // The lock covers the read, the change and the write, so two threads setting different names
    // do not lose each other's value.
    std::lock_guard lock(sidecarMutex());
    AttributeMap attributes = readSidecar(sidecar);
    attributes[name] = Bytes(value.begin(), value.end());
    return writeSidecar(sidecar, attributes);
}

std::error_code removeFromSidecar(const std::filesystem::path& path, const std::string& name) {
    const auto sidecar = ExtendedAttributes::sidecarPath(path);
    std::lock_guard lock(sidecarMutex());
    std::error_code error;
    if (!std::filesystem::exists(sidecar, error)) {
        return {};
    }
    AttributeMap attributes = readSidecar(sidecar);
    // An absent name leaves the file untouched.
    if (attributes.erase(name) == 0) {
        return {};
    }
    return writeSidecar(sidecar, attributes);
}

std::optional<Bytes> getFromSidecar(const std::filesystem::path& path, const std::string& name) {
    std::lock_guard lock(sidecarMutex());
    AttributeMap attributes = readSidecar(ExtendedAttributes::sidecarPath(path));
    const auto it = attributes.find(name);
    if (it == attributes.end()) {
        return std::nullopt;
    }
    return std::move(it->second);
}

Error absent(const std::string& name) {
    // Absence is reported as ENODATA, the code the header documents.
    return Error(std::make_error_code(std::errc::no_message_available), "no attribute " + name);
}

} // namespace

std::string ExtendedAttributes::qualifiedName(std::string_view name) {
    // For example "a" becomes "user.a", while "user.a" is kept as is.
    if (name.starts_with(kUserPrefix)) {
        return std::string(name);
    }
    return std::string(kUserPrefix) + std::string(name);
}

ExtendedAttributes::Path ExtendedAttributes::sidecarPath(const Path& path) {
    const Path item = withoutTrailingSeparator(path);
    // For example "/data/a.txt" gives "/data/.a.txt.xattrs.json".
    std::string name = ".";
    name += item.filename().string();
    name += kSidecarSuffix;
    return item.parent_path() / name;
}

bool ExtendedAttributes::isSidecarName(std::string_view fileName) {
    // At least one character must sit between the leading dot and the suffix, so ".xattrs.json"
    // alone does not match but ".a.xattrs.json" does.
    return fileName.size() > 1 + kSidecarSuffix.size() && fileName.front() == '.' &&
           fileName.ends_with(kSidecarSuffix);
}

Expected<Bytes> ExtendedAttributes::get(const Path& path, std::string_view name) {
    if (const auto invalid = validateName(name)) {
        return Error(invalid, "attribute name \"" + std::string(name) + "\"");
    }
    const std::string fullName = qualifiedName(name);
    const std::string file = path.string();
    if (!g_forceSidecar.load()) {
        // Ask for the size first, then read; retry if the value grew in between.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // A size of 0 gives an empty buffer and returns an empty value.
            const ssize_t size = ::getxattr(file.c_str(), fullName.c_str(), nullptr, 0);
            if (size < 0) {
                break;
            }
            Bytes value(static_cast<std::size_t>(size));
            const ssize_t read =
                ::getxattr(file.c_str(), fullName.c_str(), value.data(), value.size());
            if (read >= 0) {
                value.resize(static_cast<std::size_t>(read));
                return value;
            }
            // An ERANGE means the value grew after the size query; the loop asks again, up to four
            // times in all.
            if (errno != ERANGE) {
                break;
            }
        }
        // errno comes from the last failed call. ENODATA and refusals fall through to the sidecar;
        // anything else, including a fourth ERANGE, is returned.
        const int error = errno;
        if (error != ENODATA && !refusesAttributes(error)) {
            return Error(std::error_code(error, std::generic_category()),
                         "cannot read attribute " + fullName + " of " + file);
        }
    } else {
        std::error_code error;
        // In forced mode only the item's existence is checked before the sidecar lookup.
        if (!std::filesystem::exists(path, error)) {
            return Error(error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
                         "cannot read attribute " + fullName + " of " + file);
        }
    }
    // Reached when there is no real value, so a value stored in the sidecar is still found.
    if (auto value = getFromSidecar(path, fullName)) {
        return std::move(*value);
    }
    return absent(fullName);
}

std::optional<std::string> ExtendedAttributes::getString(const Path& path, std::string_view name) {
    auto value = get(path, name);
    // Any read error becomes nullopt, not only absence.
    if (!value) {
        return std::nullopt;
    }
    return stringFromBytes(*value);
}

std::error_code ExtendedAttributes::set(const Path& path, std::string_view name,
                                        std::span<const std::uint8_t> value) {
    if (const auto invalid = validateName(name)) {
        return invalid;
    }
    const std::string fullName = qualifiedName(name);
    if (!g_forceSidecar.load()) {
        const std::string file = path.string();
        // Flags 0: creates the attribute or replaces it.
        if (::setxattr(file.c_str(), fullName.c_str(), value.data(), value.size(), 0) == 0) {
            // A value that once went to the sidecar must not shadow the real one later.
            removeFromSidecar(path, fullName);
            return {};
        }
        // ERANGE here means the value is beyond what this filesystem keeps inline.
        if (!refusesAttributes(errno) && errno != ERANGE) {
            return lastAttributeError();
        }
    }
    return setInSidecar(path, fullName, value);
}

std::error_code ExtendedAttributes::setString(const Path& path, std::string_view name,
                                              std::string_view value) {
    // The characters are viewed as bytes, without a copy.
    return set(path, name,
               std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

std::error_code ExtendedAttributes::remove(const Path& path, std::string_view name) {
    if (const auto invalid = validateName(name)) {
        return invalid;
    }
    const std::string fullName = qualifiedName(name);
    if (!g_forceSidecar.load()) {
        const std::string file = path.string();
        // The name is removed from both places, the real attribute first, so it is gone wherever
        // it was stored; ENODATA or a refusal is not an error.
        if (::removexattr(file.c_str(), fullName.c_str()) != 0 && errno != ENODATA &&
            !refusesAttributes(errno)) {
            return lastAttributeError();
        }
    }
    return removeFromSidecar(path, fullName);
}

Expected<std::vector<std::string>> ExtendedAttributes::list(const Path& path) {
    std::vector<std::string> names;
    const std::string file = path.string();
    if (!g_forceSidecar.load()) {
        std::string buffer;
        ssize_t size = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            size = ::listxattr(file.c_str(), nullptr, 0);
            // A size of 0 means no attributes, and the buffer is left empty.
            if (size <= 0) {
                break;
            }
            buffer.resize(static_cast<std::size_t>(size));
            size = ::listxattr(file.c_str(), buffer.data(), buffer.size());
            // An ERANGE means the list grew between the two calls, so the loop retries.
            if (size >= 0 || errno != ERANGE) {
                break;
            }
        }
        // When the filesystem refuses, listing continues with sidecar names only.
        if (size < 0 && !refusesAttributes(errno)) {
            return Error(lastAttributeError(), "cannot list attributes of " + file);
        }
        if (size > 0) {
            buffer.resize(static_cast<std::size_t>(size));
            std::size_t start = 0;
            while (start < buffer.size()) {
                // Entries are NUL-separated; std::min covers a last entry with no terminator. Only
                // non-empty "user." names are kept, with the prefix stripped.
                const std::size_t end = std::min(buffer.find('\0', start), buffer.size());
                const std::string_view entry(buffer.data() + start, end - start);
                if (entry.starts_with(kUserPrefix) && entry.size() > kUserPrefix.size()) {
                    names.emplace_back(entry.substr(kUserPrefix.size()));
                }
                start = end + 1;
            }
        }
    } else {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            return Error(error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
                         "cannot list attributes of " + file);
        }
    }
    {
        std::lock_guard lock(sidecarMutex());
        // Names from the sidecar are merged with those found by listxattr.
        for (const auto& entry : readSidecar(sidecarPath(path))) {
            const std::string_view entryName = entry.first;
            if (entryName.starts_with(kUserPrefix)) {
                names.emplace_back(entryName.substr(kUserPrefix.size()));
            }
        }
    }
    // Sorting, then unique, lists once a name found both as a real attribute and in the sidecar.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::error_code ExtendedAttributes::moveSidecar(const Path& from, const Path& to) {
    const Path source = sidecarPath(from);
    std::error_code error;
    if (!std::filesystem::exists(source, error)) {
        return {};
    }
    std::lock_guard lock(sidecarMutex());
    // The existence check runs before the lock is taken. The rename puts the sidecar in place for
    // `to`, in the destination's parent folder.
    std::filesystem::rename(source, sidecarPath(to), error);
    return error;
}

std::error_code ExtendedAttributes::copySidecar(const Path& from, const Path& to) {
    const Path source = sidecarPath(from);
    std::error_code error;
    if (!std::filesystem::exists(source, error)) {
        return {};
    }
    std::lock_guard lock(sidecarMutex());
    // The file is rewritten rather than copied: a damaged source reads as an empty map, and an
    // empty map deletes any sidecar of `to`.
    const AttributeMap attributes = readSidecar(source);
    return writeSidecar(sidecarPath(to), attributes);
}

std::error_code ExtendedAttributes::removeSidecar(const Path& path) {
    std::lock_guard lock(sidecarMutex());
    std::error_code error;
    // A missing sidecar is not an error.
    std::filesystem::remove(sidecarPath(path), error);
    return error;
}

std::error_code ExtendedAttributes::copyAll(const Path& from, const Path& to) {
    auto names = list(from);
    if (!names) {
        return names.error().code;
    }
    std::error_code firstError;
    // Each value goes through get and set, so on `to` it lands on a real attribute or in the
    // sidecar by the usual rules. The loop keeps going after a failure and returns the first
    // error.
    for (const auto& name : *names) {
        auto value = get(from, name);
        std::error_code error = value ? set(to, name, *value) : value.error().code;
        if (error && !firstError) {
            firstError = error;
        }
    }
    return firstError;
}

void ExtendedAttributes::forceSidecarForTesting(bool force) {
    // Takes effect for every later call in the process, on any thread.
    g_forceSidecar.store(force);
}

} // namespace base
