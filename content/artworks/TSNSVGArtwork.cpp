#include "content/artworks/TSNSVGArtwork.h"

#include "content/TSNImageCache.h"
#include "content/artworks/TSNSVGArtworksCollection.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/net/Url.h"
#include "platform/svg/Document.h"

#include <cmath>
#include <cstdio>

namespace {
std::optional<double> sizeValue(const nlohmann::json& entry, std::string_view key) {
    const auto value = base::Json::getDouble(entry, key);
    if (!value || !std::isfinite(*value) || *value < 1.0 || *value > TSNSVGArtwork::kMaxSize) {
        return std::nullopt;
    }
    return value;
}
} // namespace

TSNSVGArtwork::TSNSVGArtwork(std::uint64_t id, std::string remoteURL, double displaySize,
                             double listSize, unsigned state)
    : TSNContentFileItem(id, std::move(remoteURL), state,
                         {"artworks", "svg_artworks", "svg", svg::Document::kMaxDataBytes}),
      m_displaySize(displaySize), m_listSize(listSize) {}

std::shared_ptr<TSNSVGArtwork> TSNSVGArtwork::fromJSON(const nlohmann::json& entry) {
    const auto id = tsn_contentItemId(entry);
    const auto url = tsn_contentItemURL(entry);
    const auto display = sizeValue(entry, "display_size");
    const auto list = sizeValue(entry, "list_size");
    if (!id || !url || !display || !list) {
        return nullptr;
    }
    return std::make_shared<TSNSVGArtwork>(*id, *url, *display, *list);
}

std::shared_ptr<TSNSVGArtwork> TSNSVGArtwork::fromArchive(const nlohmann::json& entry) {
    nlohmann::json listed = nlohmann::json::object();
    if (const auto* id = base::Json::get(entry, "id")) {
        listed["id"] = *id;
    }
    if (const auto url = base::Json::getString(entry, "remoteURL")) {
        listed["url"] = *url;
    }
    if (const auto* size = base::Json::get(entry, "displaySize")) {
        listed["display_size"] = *size;
    }
    if (const auto* size = base::Json::get(entry, "listSize")) {
        listed["list_size"] = *size;
    }
    auto artwork = fromJSON(listed);
    if (artwork) {
        artwork->setItemState(archivedState(entry, "itemState"));
    }
    return artwork;
}

nlohmann::json TSNSVGArtwork::archiveJSON() const {
    return {{"id", id()},
            {"remoteURL", remoteURL()},
            {"displaySize", m_displaySize},
            {"listSize", m_listSize},
            {"itemState", itemState()}};
}

std::string TSNSVGArtwork::tsn_storeKey() const {
    char scale[32];
    std::snprintf(scale, sizeof(scale), "%.0f", gfx::mainScreenScale());
    return remoteFileHash() + "@" + scale + "x.png";
}

void TSNSVGArtwork::tsn_cachedImageForListWithCallback(
    std::function<void(const gfx::Image&)> callback) const {
    const std::string key = tsn_storeKey();
    if (const auto cached = TSNImageCache::shared().imageForKey(key); !cached.isNull()) {
        callback(cached);
        return;
    }
    const auto file = fileURL();
    const auto bundle = bundleURL();
    const std::string hash = remoteFileHash();
    const std::uint64_t itemId = id();
    const double side = m_listSize * 0.8;
    const double scale = gfx::mainScreenScale();
    base::DispatchQueue::global().async([file, bundle, hash, itemId, side, scale, key, callback] {
        if (!file) {
            return;
        }
        auto document = svg::Document::fromFile(*file);
        if (!document) {
            return;
        }
        document->setLongerSide(side);
        document->setColor(gfx::Color::white());
        auto image = document->renderImage(scale);
        gfx::Image picture = image ? *image : gfx::Image();
        // The key names one remote file version; a picture of any other version (an older
        // download, or a built-in copy of another version) is shown but never stored under it.
        const bool isNamedVersion =
            (bundle && *file == *bundle) ? TSNSVGArtworksCollection::bundleFileHash(itemId) == hash
                                         : tsn_isFileCurrent(*file, hash);
        if (!picture.isNull() && isNamedVersion) {
            TSNImageCache::shared().storeImage(picture, key);
        }
        base::DispatchQueue::main().async([callback, picture] { callback(picture); });
    });
}
