#pragma once

// A downloadable filter: a name in the filter list and a filter file ("<id>.fx", the data-only
// format of imaging::FilterFile) shipped in the resource folder "filters" or downloaded into the
// documents folder "filters". Id 0 is the synthetic "None" filter, which has no file and passes
// images through.

#include "content/TSNContentFileItem.h"
#include "content/filters/ITSNFilter.h"

#include "platform/imaging/FilterFile.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TSNFilter : public ITSNFilter, public TSNContentFileItem {
public:
    TSNFilter(std::uint64_t id, std::string filterName, std::string remoteURL,
              unsigned state = TSNItemStateUnset);

    /// A list entry: nullptr when its id, name or address is unusable.
    static std::shared_ptr<TSNFilter> fromJSON(const nlohmann::json& entry);
    /// An archived filter ("_id", "_filterName", "_remoteURL", "_itemState"); nullptr when bad.
    static std::shared_ptr<TSNFilter> fromArchive(const nlohmann::json& entry);
    nlohmann::json archiveJSON() const;
    static std::shared_ptr<TSNFilter> makeNoneFilter();

    // ITSNFilter
    std::optional<imaging::Recipe> processedImage(const imaging::Recipe& input) const override;
    std::string preview() const override { return "none.png"; }
    const std::string& filterName() const override { return m_filterName; }
    std::uint64_t id() const override { return TSNContentFileItem::id(); }

    void setBundleURLasLocalURL() { setItemState(TSNItemStateAvailable); }

    /// The filter file, read on first use and kept. A file that fails to read is not read again
    /// (nor logged again) until another file takes its place (a new download).
    std::shared_ptr<const imaging::FilterFile> filters() const;

    friend bool operator==(const TSNFilter& a, const TSNFilter& b) { return a.id() == b.id(); }

private:
    /// Which file a path held when it was read: device, inode, size and change time.
    struct FileIdentity {
        std::filesystem::path path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changed = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    static std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

    std::string m_filterName;
    mutable std::mutex m_filtersMutex;
    mutable std::shared_ptr<const imaging::FilterFile> m_filters;
    /// The file that failed to read last.
    mutable std::optional<FileIdentity> m_brokenFile;
};
