#include "content/filters/TSNFilter.h"

#include "platform/base/Json.h"

TSNFilter::TSNFilter(std::uint64_t id, std::string filterName, std::string remoteURL,
                     unsigned state)
    : TSNContentFileItem(id, std::move(remoteURL), state, {"filters", "filters", "fx"}),
      m_filterName(std::move(filterName)) {}

std::shared_ptr<TSNFilter> TSNFilter::fromJSON(const nlohmann::json& entry) {
    const auto id = tsn_contentItemId(entry);
    const auto url = tsn_contentItemURL(entry);
    const auto name = base::Json::getString(entry, "filter_name");
    if (!id || !url || !name || name->empty() || name->size() > 256) {
        return nullptr;
    }
    return std::make_shared<TSNFilter>(*id, *name, *url);
}

std::shared_ptr<TSNFilter> TSNFilter::fromArchive(const nlohmann::json& entry) {
    nlohmann::json listed = nlohmann::json::object();
    if (const auto* id = base::Json::get(entry, "_id")) {
        listed["id"] = *id;
    }
    if (const auto url = base::Json::getString(entry, "_remoteURL")) {
        listed["url"] = *url;
    }
    if (const auto name = base::Json::getString(entry, "_filterName")) {
        listed["filter_name"] = *name;
    }
    auto filter = fromJSON(listed);
    if (filter) {
        filter->setItemState(archivedState(entry, "_itemState"));
    }
    return filter;
}

nlohmann::json TSNFilter::archiveJSON() const {
    return {{"_itemState", itemState()},
            {"_id", id()},
            {"_remoteURL", remoteURL()},
            {"_filterName", m_filterName}};
}

std::shared_ptr<TSNFilter> TSNFilter::makeNoneFilter() {
    return std::make_shared<TSNFilter>(0, "None", std::string(), TSNItemStateAvailable);
}

std::shared_ptr<const imaging::FilterFile> TSNFilter::filters() const {
    std::lock_guard lock(m_filtersMutex);
    if (m_filters || id() == 0) {
        return m_filters;
    }
    const auto file = fileURL();
    if (!file) {
        return nullptr;
    }
    auto loaded = imaging::FilterFile::load(*file);
    if (loaded) {
        m_filters = std::make_shared<const imaging::FilterFile>(std::move(*loaded));
    }
    return m_filters;
}

std::optional<imaging::Recipe> TSNFilter::processedImage(const imaging::Recipe& input) const {
    const auto file = filters();
    if (!file) {
        // No filter file (None, missing or unreadable): the picture passes through.
        return input.croppedTo(input.extent().rect());
    }
    return file->applyTo(input);
}
