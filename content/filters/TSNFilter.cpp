#include "content/filters/TSNFilter.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/net/Url.h"

TSNFilter::TSNFilter(std::uint64_t id, std::string filterName, std::string remoteURL,
                     unsigned state)
    : m_id(id), m_filterName(std::move(filterName)), m_remoteURL(std::move(remoteURL)),
      m_state(state) {}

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
        const auto state = base::Json::getInt(entry, "_itemState").value_or(0);
        filter->setItemState(state >= 0 && state <= 3 ? static_cast<unsigned>(state) : 0u);
    }
    return filter;
}

nlohmann::json TSNFilter::archiveJSON() const {
    return {{"_itemState", itemState()},
            {"_id", m_id},
            {"_remoteURL", m_remoteURL},
            {"_filterName", m_filterName}};
}

std::shared_ptr<TSNFilter> TSNFilter::makeNoneFilter() {
    return std::make_shared<TSNFilter>(0, "None", std::string(), TSNItemStateAvailable);
}

std::filesystem::path TSNFilter::localURL() const {
    return base::AppFolders::documents() / "filters" / filename();
}

std::string TSNFilter::remoteFileHash() const {
    return net::Url::path(m_remoteURL);
}

std::optional<std::filesystem::path> TSNFilter::bundleURL() const {
    if (m_id == 0) {
        return std::nullopt;
    }
    return base::Bundle::main().pathForResource(idString(), "fx", "filters");
}

std::optional<std::filesystem::path> TSNFilter::fileURL() const {
    if (m_id == 0) {
        return std::nullopt;
    }
    if (itemState() == TSNItemStateDownloading) {
        return bundleURL();
    }
    const auto local = localURL();
    if (base::Files::isRegularFile(local)) {
        return local;
    }
    return bundleURL();
}

std::shared_ptr<const imaging::FilterFile> TSNFilter::filters() const {
    std::lock_guard lock(m_filtersMutex);
    if (m_filters || m_id == 0) {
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
