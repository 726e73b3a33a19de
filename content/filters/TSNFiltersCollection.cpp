/*
 * Builds a filter collection from a JSON content document, a bundled JSON file or an archive
 * payload. Each path maps array entries through a per-entry parser, drops rejected or repeated
 * entries, and hands the result to setConfigFilters. setConfigFilters keeps the listed filters and
 * a second list that puts a fresh "None" filter ahead of them. Lookup, downloadable items and
 * archiving read only the listed filters, so "None" is never archived or downloaded and is rebuilt
 * on each load.
 */
#include "content/filters/TSNFiltersCollection.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <set>

namespace {
constexpr std::string_view kTSNFiltersCollectionLog = "content";

// An entry is left out when `map` returns null or when an earlier kept entry has the same id, so
// the first of a repeated id wins. For example, mapped ids 3, null, 3 and 5 keep 3 and 5, and one
// warning reports 2 entries.
std::vector<std::shared_ptr<TSNFilter>>
mapEntries(const nlohmann::json* entries,
           std::shared_ptr<TSNFilter> (*map)(const nlohmann::json&)) {
    std::vector<std::shared_ptr<TSNFilter>> filters;
    if (entries == nullptr) {
        return filters;
    }
    // insert returns false in `.second` when the id is already present, which marks a repeat.
    std::set<std::uint64_t> seen;
    std::size_t leftOut = 0;
    for (const auto& entry : *entries) {
        auto filter = map(entry);
        if (!filter || !seen.insert(filter->id()).second) {
            ++leftOut;
            continue;
        }
        filters.push_back(std::move(filter));
    }
    // One warning covers all left-out entries, with "entry" or "entries" chosen by the count.
    if (leftOut > 0) {
        base::Log::warning(kTSNFiltersCollectionLog, "filters: " + std::to_string(leftOut) +
                                             " list entr" + (leftOut == 1 ? "y" : "ies") +
                                             " left out (bad or repeated id, name or address)");
    }
    return filters;
}
} // namespace

TSNFiltersCollection::TSNFiltersCollection(std::vector<std::shared_ptr<TSNFilter>> configFilters) {
    setConfigFilters(std::move(configFilters));
}

// m_filters is rebuilt from scratch on every call, so any earlier "None" is replaced by a new one.
// It holds the same filter objects as m_configFilters, and ids are not checked for repeats here.
void TSNFiltersCollection::setConfigFilters(std::vector<std::shared_ptr<TSNFilter>> filters) {
    m_configFilters = std::move(filters);
    m_filters.clear();
    m_filters.push_back(makeNoneFilter());
    m_filters.insert(m_filters.end(), m_configFilters.begin(), m_configFilters.end());
}

std::shared_ptr<TSNFiltersCollection>
TSNFiltersCollection::collectionFromJSON(const nlohmann::json& document) {
    // An object whose "filters" array getArray does not find gives null entries, which mapEntries
    // turns into a collection holding only "None".
    if (!document.is_object()) {
        return nullptr;
    }
    return std::make_shared<TSNFiltersCollection>(
        mapEntries(base::Json::getArray(document, "filters"), &TSNFilter::fromJSON));
}

std::shared_ptr<TSNFiltersCollection>
TSNFiltersCollection::collectionFromJSONBundle(const std::filesystem::path& path) {
    // A parse failure gives nullptr. After a successful parse, setFiltersBundlePath points every
    // listed filter at its bundled local file.
    const auto document = base::Json::parseFile(path);
    if (!document) {
        return nullptr;
    }
    auto collection = collectionFromJSON(*document);
    if (collection) {
        collection->setFiltersBundlePath();
    }
    return collection;
}

std::shared_ptr<TSNFiltersCollection>
TSNFiltersCollection::fromArchive(const nlohmann::json& payload) {
    // Unlike collectionFromJSON, a missing "configFilters" array gives nullptr rather than an
    // empty collection. The kept entries are still deduplicated by id.
    const auto* entries = base::Json::getArray(payload, "configFilters");
    if (entries == nullptr) {
        return nullptr;
    }
    return std::make_shared<TSNFiltersCollection>(mapEntries(entries, &TSNFilter::fromArchive));
}

// The search is linear over the listed filters only, so the "None" entry in m_filters is never
// returned.
std::shared_ptr<TSNFilter> TSNFiltersCollection::filterWithId(std::uint64_t id) const {
    for (const auto& filter : m_configFilters) {
        if (filter->id() == id) {
            return filter;
        }
    }
    return nullptr;
}

void TSNFiltersCollection::setFiltersBundlePath() {
    for (const auto& filter : m_configFilters) {
        filter->setBundleURLasLocalURL();
    }
}

std::vector<std::shared_ptr<TSNDownloadableItem>> TSNFiltersCollection::downloadableItems() const {
    // Converts each filter pointer to its TSNDownloadableItem base; "None" is not included.
    return {m_configFilters.begin(), m_configFilters.end()};
}

nlohmann::json TSNFiltersCollection::archivePayload() const {
    // Starting from an empty JSON array means an empty collection archives as {"configFilters":
    // []}, which fromArchive reads back as an empty collection instead of nullptr.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& filter : m_configFilters) {
        entries.push_back(filter->archiveJSON());
    }
    return {{"configFilters", std::move(entries)}};
}
