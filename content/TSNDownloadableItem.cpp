/*
 * Holds the checks shared by every content item: whether a file on disk matches a remote version
 * by its tag, and the validation of a list entry's id and address.
 */
#include "content/TSNDownloadableItem.h"

#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/net/Url.h"

#include <nlohmann/json.hpp>

bool tsn_isFileCurrent(const std::filesystem::path& file, std::string_view remoteFileHash) {
    if (remoteFileHash.empty() || !base::Files::isRegularFile(file)) {
        return false;
    }
    const auto tag = base::ExtendedAttributes::getString(file, kTSNRemoteFileHashAttribute);
    return tag && *tag == remoteFileHash;
}

std::optional<std::uint64_t> tsn_contentItemId(const nlohmann::json& entry) {
    const auto* value = base::Json::get(entry, "id");
    if (value == nullptr) {
        return std::nullopt;
    }
    const auto id = base::Json::asInt(*value);
    // The upper bound is exclusive: 2147483647 passes, while 2147483648 and 0 give nullopt.
    if (!id || *id <= 0 || *id >= (std::int64_t{1} << 31)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*id);
}

std::optional<std::string> tsn_contentItemURL(const nlohmann::json& entry) {
    auto url = base::Json::getString(entry, "url");
    if (!url || net::Url::check(*url)) {
        return std::nullopt;
    }
    const auto path = net::Url::path(*url);
    // An address of the bare host, with an empty path or just "/", names no file and is refused.
    if (path.empty() || path == "/") {
        return std::nullopt;
    }
    return url;
}
