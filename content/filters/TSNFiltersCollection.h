#pragma once

// The filters half of the content list:
//
//   {"filters": [{"id": 3, "filter_name": "Warm", "url": "https://.../3.fx"}, ...], ...}
//
// An entry whose id is missing, 0 or not below 2^31, whose name is missing, or whose address is
// not https is left out, as is a second entry with an id already listed (all logged in one
// line). `filters` is the synthetic "None" followed by the listed filters.

#include "content/TSNConfigurableItemProvider.h"
#include "content/filters/TSNFilter.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <vector>

class TSNFiltersCollection : public TSNContentCollection {
public:
    static constexpr std::string_view kArchiveTypeName = "TSNFiltersCollection";

    /// nullptr when the document is not an object.
    static std::shared_ptr<TSNFiltersCollection> collectionFromJSON(const nlohmann::json& document);
    /// The built-in list with every filter available; nullptr when unreadable.
    static std::shared_ptr<TSNFiltersCollection>
    collectionFromJSONBundle(const std::filesystem::path& path);
    static std::shared_ptr<TSNFiltersCollection> fromArchive(const nlohmann::json& payload);

    explicit TSNFiltersCollection(std::vector<std::shared_ptr<TSNFilter>> configFilters = {});

    const std::vector<std::shared_ptr<TSNFilter>>& configFilters() const { return m_configFilters; }
    /// Rebuilds `filters` with a new "None".
    void setConfigFilters(std::vector<std::shared_ptr<TSNFilter>> filters);
    const std::vector<std::shared_ptr<TSNFilter>>& filters() const { return m_filters; }
    /// The first listed filter with that id (never "None").
    std::shared_ptr<TSNFilter> filterWithId(std::uint64_t id) const;
    void setFiltersBundlePath();
    static std::shared_ptr<TSNFilter> makeNoneFilter() { return TSNFilter::makeNoneFilter(); }

    std::vector<std::shared_ptr<TSNDownloadableItem>> downloadableItems() const override;
    nlohmann::json archivePayload() const override;

private:
    std::vector<std::shared_ptr<TSNFilter>> m_configFilters;
    std::vector<std::shared_ptr<TSNFilter>> m_filters;
};
