#pragma once

// A file cache of remote documents, one file per URL in the caches folder (folder name given
// at construction, "AppSettingsCaches" for the settings loader). A file's name is the SHA-256 of
// the URL (64 lower-case hex digits), its bytes are the body as received, its modification date
// the answer's "Last-Modified" date (else the time of writing), and its creation date its age,
// renewed on use so that a file in use never looks older than 112 hours.

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class AppSettingsCache {
public:
    using Path = std::filesystem::path;

    static constexpr double kRenewAgeSeconds = 403200.0;     // 112 hours
    static constexpr double kWasteAgeSeconds = 1209600.0;    // 14 days
    static constexpr std::uint64_t kWasteBytes = 26214400;   // 25 MiB

    explicit AppSettingsCache(std::string directoryName);

    const std::string& directoryName() const { return m_directoryName; }
    /// The caches folder followed by the directory name, created again when missing.
    Path cacheDirectory() const;

    bool isResourceDataPresentForURL(const std::string& url) const;
    std::optional<base::Bytes> resourceDataForURL(const std::string& url) const;
    /// Writes atomically; sets the modification date when given. False when it failed.
    bool addResourceDataForURL(const std::string& url, const base::Bytes& data,
                               std::optional<base::Date> modificationDate,
                               const std::string& entityTag = {}) const;
    std::optional<base::Date> modificationDateForResourceDataWithURL(const std::string& url) const;
    /// The entity tag stored with the file (empty when none).
    std::string entityTagForURL(const std::string& url) const;
    bool isResourceDataAvailableForURL(const std::string& url, std::optional<base::Date> date) const;
    void removeResourceDataForURL(const std::string& url) const;
    Path cachePathForURL(const std::string& url) const;
    static std::string sha256HashFromString(std::string_view text);
    static void touchFileAtPath(const Path& path);
    /// When the folder holds more than 25 MiB, deletes every file older than 14 days.
    void cleanWaste() const;
    static bool createDirectoryIfNeeded(const Path& path);

private:
    std::string m_directoryName;
};
