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

    /// The filter file, read on first use and kept (a failed read is tried again next time).
    std::shared_ptr<const imaging::FilterFile> filters() const;

    friend bool operator==(const TSNFilter& a, const TSNFilter& b) { return a.id() == b.id(); }

private:
    std::string m_filterName;
    mutable std::mutex m_filtersMutex;
    mutable std::shared_ptr<const imaging::FilterFile> m_filters;
};
