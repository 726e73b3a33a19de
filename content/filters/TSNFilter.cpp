/*
 * Holds one filter of the list, made from a list entry or an archived entry, and reads its filter
 * file on first use under a mutex, keeping the result for later calls. A file that failed to load
 * is remembered by its stat identity, so later calls skip it until something at that path changes.
 * processedImage applies the loaded file or passes the image through unchanged in extent.
 */
#include "content/filters/TSNFilter.h"

#include "platform/base/Json.h"

#include <sys/stat.h>

TSNFilter::TSNFilter(std::uint64_t id, std::string filterName, std::string remoteURL,
                     unsigned state)
    : TSNContentFileItem(id, std::move(remoteURL), state,
                         {"filters", "filters", "fx", imaging::FilterFile::kMaxBytes}),
      m_filterName(std::move(filterName)) {}

std::shared_ptr<TSNFilter> TSNFilter::fromJSON(const nlohmann::json& entry) {
    const auto id = tsn_contentItemId(entry);
    const auto url = tsn_contentItemURL(entry);
    const auto name = base::Json::getString(entry, "filter_name");
    // The name must be 1 to 256 bytes; a 257-byte name rejects the whole entry.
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
    // Archived keys are renamed to list keys so an archive goes through the same checks as a list
    // entry; the state is restored only when those checks pass.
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
    // Id 0 never touches the disk and gets null. Once a file has loaded, it is returned from then
    // on with no further reads.
    if (m_filters || id() == 0) {
        return m_filters;
    }
    const auto file = fileURL();
    if (!file) {
        return nullptr;
    }
    // Evaluations come often (each preview, each adjustment): a broken file is read and logged
    // once, not at every one of them.
    const auto identity = identityOf(*file);
    // A failed stat gives no identity, so in that case the file is tried again on every call.
    if (identity && m_brokenFile == identity) {
        return nullptr;
    }
    auto loaded = imaging::FilterFile::load(*file);
    if (loaded) {
        m_filters = std::make_shared<const imaging::FilterFile>(std::move(*loaded));
        m_brokenFile.reset();
    } else {
        // A later write or replacement changes the inode, size or change time, so the identity
        // differs and the next call reads the file again.
        m_brokenFile = identity;
    }
    return m_filters;
}

std::optional<TSNFilter::FileIdentity> TSNFilter::identityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.path = path;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::int64_t>(info.st_size);
    // Change time in nanoseconds: 2 s and 5 ns give 2000000005.
    identity.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return identity;
}

std::optional<imaging::Recipe> TSNFilter::processedImage(const imaging::Recipe& input) const {
    const auto file = filters();
    if (!file) {
        // No filter file (None, missing or unreadable): the picture passes through.
        return input.croppedTo(input.extent().rect());
    }
    return file->applyTo(input);
}
