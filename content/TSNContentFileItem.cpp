/*
 * Gives each content item its file locations: a downloaded copy named by id in the documents
 * folder, and a shipped copy looked up once in the resources. fileURL and hasFile choose between
 * the two by the download state, and archivedState reads a saved state back for the collections'
 * archives.
 */
#include "content/TSNContentFileItem.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/net/Url.h"

TSNContentFileItem::TSNContentFileItem(std::uint64_t id, std::string remoteURL, unsigned state,
                                       Places places)
    : m_id(id), m_remoteURL(std::move(remoteURL)), m_state(state), m_places(places) {}

std::filesystem::path TSNContentFileItem::localURL() const {
    return base::AppFolders::documents() / m_places.documentsFolder / filename();
}

std::filesystem::path TSNContentFileItem::downloadedFileLocation() const {
    // Asked for every row and picture: the documents folder is not made for a look-up.
    return base::AppFolders::documents(base::AppFolders::Missing::Leave) /
           m_places.documentsFolder / filename();
}

std::string TSNContentFileItem::remoteFileHash() const {
    // Parsing the address is most of a list picture's key, asked for several times per row.
    std::call_once(m_hashParse, [this] { m_remoteFileHash = net::Url::path(m_remoteURL); });
    return m_remoteFileHash;
}

std::optional<std::filesystem::path> TSNContentFileItem::bundleURL() const {
    if (m_id == 0) {
        return std::nullopt;
    }
    std::call_once(m_bundleLookUp, [this] {
        m_bundleURL = base::Bundle::main().pathForResource(idString(), m_places.extension,
                                                           m_places.bundleFolder);
    });
    return m_bundleURL;
}

bool TSNContentFileItem::hasFile() const {
    if (m_id == 0) {
        return false;
    }
    if (bundleURL()) {
        return true;
    }
    // A downloaded file counts only when no download of this item is running; during one, only a
    // shipped copy gives the item a file.
    return itemState() != TSNItemStateDownloading &&
           base::Files::isRegularFile(downloadedFileLocation());
}

std::optional<std::filesystem::path> TSNContentFileItem::fileURL() const {
    if (m_id == 0) {
        return std::nullopt;
    }
    // Matches hasFile: during a download the shipped copy, or nothing, is returned even when an
    // older downloaded file exists.
    if (itemState() == TSNItemStateDownloading) {
        return bundleURL();
    }
    auto local = downloadedFileLocation();
    if (base::Files::isRegularFile(local)) {
        return local;
    }
    return bundleURL();
}

unsigned TSNContentFileItem::archivedState(const nlohmann::json& entry, std::string_view key) {
    const auto state = base::Json::getInt(entry, key).value_or(0);
    // Values outside 0 to 3 read as Unset: 7 or -1 give 0, as does a missing key.
    return state >= 0 && state <= 3 ? static_cast<unsigned>(state) : 0u;
}
