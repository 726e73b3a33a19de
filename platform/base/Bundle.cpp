/*
 * Finds the application's read-only resources. Each request is checked by name helpers that refuse
 * separators, "..", control bytes and absolute sub-folders before any path is built. The result is
 * returned only if a regular file exists there. main() builds, on first use, one bundle that is
 * never freed, using the folder chosen by mainResourceFolder. The Info values are loaded from that
 * folder once, on the first call to info().
 */
#include "platform/base/Bundle.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"

#include <algorithm>
#include <cstdlib>

namespace base {

namespace fs = std::filesystem;

namespace {

// Any byte below 0x20, NUL included, counts; 0x7F does not.
bool hasControlOrNul(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

/// A single file-name piece: no separators, no "..", no control characters.
bool isSafeNamePiece(std::string_view text) {
    // A ".." anywhere refuses the piece, so "a..b" is refused too.
    return text.find('/') == std::string_view::npos && text.find("..") == std::string_view::npos &&
           !hasControlOrNul(text);
}

/// A relative folder path that stays inside the resource folder.
bool isSafeSubdirectory(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.front() == '/' || hasControlOrNul(text)) {
        return false;
    }
    // Only whole components are compared, so "a/../b" is refused while "a..b/c" passes; an empty
    // sub-folder means the resource folder itself.
    for (const auto& part : fs::path(text)) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

std::string_view withoutLeadingDot(std::string_view type) {
    if (!type.empty() && type.front() == '.') {
        type.remove_prefix(1);
    }
    return type;
}

fs::path executableFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // If /proc/self/exe cannot be read, the current working directory is used instead.
    return error ? fs::current_path(error) : executable.parent_path();
}

} // namespace

fs::path Bundle::mainResourceFolder() {
    // An empty value counts as unset.
    if (const char* folder = std::getenv("TSN_RESOURCES_DIR"); folder && folder[0] != '\0') {
        return fs::path(folder);
    }
    const fs::path executable = executableFolder();
    // A program built in a build tree (the application, tests, benchmarks) reads the resources
    // the build tree links to; an installed program has no build tree around it and reads its
    // own prefix's copy only.
    std::error_code error;
    // Climbs from the executable's folder, for example from build/bin to build and onwards,
    // stopping at the first folder that holds CMakeCache.txt.
    for (fs::path folder = executable; !folder.empty(); folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "CMakeCache.txt", error)) {
            return folder / "share" / "tessivane";
        }
        // The root is its own parent, so this ends the climb there.
        if (folder == folder.parent_path()) {
            break;
        }
    }
    // For /usr/local/bin this gives /usr/local/share/tessivane.
    return (executable / ".." / "share" / "tessivane").lexically_normal();
}

const Bundle& Bundle::main() {
    // Never destroyed: workers still looking up resources while the process exits must not
    // read a freed path.
    static const Bundle& bundle = *new Bundle([] {
        const fs::path folder = mainResourceFolder();
        // A missing folder is only logged; the bundle is still made, and each later look-up finds
        // no file.
        if (!Files::isDirectory(folder)) {
            Log::error("bundle", "the resource folder " + folder.string() + " does not exist");
        }
        return folder;
    }());
    return bundle;
}

Bundle::Bundle(Path resourceFolder) : m_resourcePath(std::move(resourceFolder)) {}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const {
    // Stripping the dot first makes "png" and ".png" the same request.
    type = withoutLeadingDot(type);
    // "." would name the folder itself; ".." is already refused by isSafeNamePiece.
    if (name.empty() || name == "." || !isSafeNamePiece(name) || !isSafeNamePiece(type) ||
        !isSafeSubdirectory(subdirectory)) {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!type.empty()) {
        fileName += ".";
        fileName += type;
    }
    const fs::path path = m_resourcePath / fs::path(subdirectory) / fileName;
    if (!Files::isRegularFile(path)) {
        return std::nullopt;
    }
    return path;
}

std::vector<fs::path> Bundle::pathsForResources(std::string_view type,
                                                std::string_view subdirectory) const {
    type = withoutLeadingDot(type);
    std::vector<fs::path> paths;
    if (!isSafeNamePiece(type) || !isSafeSubdirectory(subdirectory)) {
        return paths;
    }
    auto entries = Files::listDirectory(m_resourcePath / fs::path(subdirectory));
    if (!entries) {
        return paths;
    }
    std::string suffix;
    if (!type.empty()) {
        suffix = ".";
        suffix += type;
    }
    for (const auto& entry : *entries) {
        // The suffix keeps its dot, so type "png" matches "x.png" but not "x.apng"; an empty
        // suffix matches every entry.
        if (entry.filename().string().ends_with(suffix) && Files::isRegularFile(entry)) {
            paths.push_back(entry);
        }
    }
    return paths;
}

const InfoValues& Bundle::info() const {
    // Concurrent first callers wait for one load; m_info is mutable so this const method can fill
    // it.
    std::call_once(m_infoOnce, [this] { m_info = InfoValues::load(m_resourcePath / "Info.json"); });
    return m_info;
}

} // namespace base
