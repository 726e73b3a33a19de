#pragma once

// A private folder for harnesses whose parser reads a file: made once per process, emptied
// between inputs.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace fuzzsupport {

inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tsn-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return std::filesystem::path(made != nullptr ? made : pattern);
    }();
    return folder;
}

/// Empties the scratch folder and writes `bytes` to `name` in it.
inline std::filesystem::path writeScratchFile(const std::string& name,
                                              std::span<const std::uint8_t> bytes) {
    const auto& folder = scratchFolder();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    const auto path = folder / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace fuzzsupport
