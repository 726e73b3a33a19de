#pragma once

// A content list item backed by one file named "<id>.<extension>": downloaded into a folder of
// the documents directory, or shipped in a resource folder. Id 0 names no file.

#include "content/TSNDownloadableItem.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class TSNContentFileItem : public TSNDownloadableItem {
public:
    /// Where an item's file lives.
    struct Places {
        /// The folder of downloaded files in the documents directory.
        const char* documentsFolder;
        /// The resource folder of the shipped files.
        const char* bundleFolder;
        /// The file name's extension, without the dot.
        const char* extension;
        /// The largest file its reader takes.
        std::size_t maxBytes;
    };

    TSNContentFileItem(std::uint64_t id, std::string remoteURL, unsigned state, Places places);

    std::uint64_t id() const override { return m_id; }
    const std::string& remoteURL() const override { return m_remoteURL; }
    std::filesystem::path localURL() const override;
    unsigned itemState() const override { return m_state.load(); }
    void setItemState(unsigned state) override { m_state = state; }
    /// The path part of remoteURL (worked out once: the address never changes).
    std::string remoteFileHash() const override;
    std::size_t maxFileBytes() const override { return m_places.maxBytes; }

    std::string idString() const { return std::to_string(m_id); }
    std::string filename() const { return idString() + "." + m_places.extension; }
    /// The shipped copy, when there is one. Looked up once: the resources never change while
    /// the application runs.
    std::optional<std::filesystem::path> bundleURL() const;
    /// The shipped copy while downloading; else the downloaded file when there is one, else the
    /// shipped copy (nullopt when neither exists).
    std::optional<std::filesystem::path> fileURL() const;
    /// Whether fileURL() names a file (an item with a shipped copy always has one; no file
    /// system call then).
    bool hasFile() const;

    /// An archived download state under `key`: 0 when missing or not a state.
    static unsigned archivedState(const nlohmann::json& entry, std::string_view key);

private:
    /// localURL() without making the documents folder (for look-ups).
    std::filesystem::path downloadedFileLocation() const;

    std::uint64_t m_id;
    const std::string m_remoteURL;
    std::atomic<unsigned> m_state;
    Places m_places;
    mutable std::once_flag m_bundleLookUp;
    mutable std::optional<std::filesystem::path> m_bundleURL;
    mutable std::once_flag m_hashParse;
    mutable std::string m_remoteFileHash;
};
