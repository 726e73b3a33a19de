#pragma once

// A downloadable filter: a name in the filter list and a filter file ("<id>.fx", the data-only
// format of imaging::FilterFile) shipped in the resource folder "filters" or downloaded into the
// documents folder "filters". Id 0 is the synthetic "None" filter, which has no file and passes
// images through.

#include "content/TSNDownloadableItem.h"
#include "content/filters/ITSNFilter.h"

#include "platform/imaging/FilterFile.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TSNFilter : public ITSNFilter, public TSNDownloadableItem {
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
    std::uint64_t id() const override { return m_id; }

    // TSNDownloadableItem
    const std::string& remoteURL() const override { return m_remoteURL; }
    std::filesystem::path localURL() const override;
    unsigned itemState() const override { return m_state.load(); }
    void setItemState(unsigned state) override { m_state = state; }
    std::string remoteFileHash() const override;

    std::string idString() const { return std::to_string(m_id); }
    std::string filename() const { return idString() + ".fx"; }
    std::optional<std::filesystem::path> bundleURL() const;
    /// The built-in copy while downloading; else the downloaded file when there is one, else
    /// the built-in copy (nullopt when neither exists).
    std::optional<std::filesystem::path> fileURL() const;
    void setBundleURLasLocalURL() { setItemState(TSNItemStateAvailable); }

    /// The filter file, read on first use and kept (a failed read is tried again next time).
    std::shared_ptr<const imaging::FilterFile> filters() const;

    friend bool operator==(const TSNFilter& a, const TSNFilter& b) { return a.m_id == b.m_id; }

private:
    std::uint64_t m_id;
    std::string m_filterName;
    std::string m_remoteURL;
    std::atomic<unsigned> m_state;
    mutable std::mutex m_filtersMutex;
    mutable std::shared_ptr<const imaging::FilterFile> m_filters;
};
