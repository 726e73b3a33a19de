#pragma once

// The messages client's common cache: checked banner pictures kept in a folder of the caches
// folder ("NQ3Caches"), one file per picture named by the SHA-256 of its address. Files appear
// whole (written atomically) and are checked again by the reader. Used on the client's general
// queue only.

#include "platform/base/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

class NQ3Cache {
public:
    /// At most this many bytes are kept in all; preparation removes the oldest files beyond it.
    static constexpr std::uint64_t kMaxTotalBytes = 64ull * 1024 * 1024;

    NQ3Cache(std::string name, std::filesystem::path cachesFolder);

    /// Makes the folder and trims it to kMaxTotalBytes (oldest first). Once, at the client's start.
    void prepare();
    /// The bytes kept for `key`, if any and at most `maxBytes`.
    std::optional<base::Bytes> read(const std::string& key, std::size_t maxBytes) const;
    /// Keeps `bytes` for `key`; false (logged) when the file cannot be written.
    bool write(const std::string& key, const base::Bytes& bytes) const;
    /// Removes what is kept for `key` (a file that failed its checks).
    void remove(const std::string& key) const;
    /// Removes every file (the reset).
    void clear() const;

    const std::string& name() const { return m_name; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path fileFor(const std::string& key) const;

    std::string m_name;
    std::filesystem::path m_folder;
};
