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

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

/// The list pictures being looked up or drawn, by key, with the callbacks waiting for each.
class ListPicturesInFlight {
public:
    using Callback = std::function<void(const gfx::Image&)>;

    static ListPicturesInFlight& shared() {
        static auto* pictures = new ListPicturesInFlight();
        return *pictures;
    }
    /// Adds a callback (null: none) for `key`; true when nothing for it runs yet (the caller
    /// starts the work, and ends it with a Finish).
    bool wait(const std::string& key, Callback callback) {
        std::lock_guard lock(m_mutex);
        const bool first = !m_waiting.contains(key);
        auto& waiting = m_waiting[key];
        if (callback) {
            waiting.push_back(std::move(callback));
        }
        return first;
    }
    /// Adds a callback for `key` when work for it runs; false (nothing added) otherwise.
    bool join(const std::string& key, const Callback& callback) {
        std::lock_guard lock(m_mutex);
        const auto found = m_waiting.find(key);
        if (found == m_waiting.end()) {
            return false;
        }
        found->second.push_back(callback);
        return true;
    }
    /// Ends the work for a key however it ends: on the main queue, each waiting callback gets
    /// the picture; none is called when there is none (the SVG file could not be read).
    struct Finish {
        std::string key;
        std::optional<gfx::Image> picture;
        ~Finish() {
            base::DispatchQueue::main().async([key = std::move(key), picture = std::move(picture)] {
                shared().finish(key, picture);
            });
        }
    };

private:
    void finish(const std::string& key, const std::optional<gfx::Image>& picture) {
        std::vector<Callback> waiting;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_waiting.find(key);
            if (found == m_waiting.end()) {
                return;
            }
            waiting = std::move(found->second);
            m_waiting.erase(found);
        }
        if (picture) {
            for (const auto& callback : waiting) {
                callback(*picture);
            }
        }
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<Callback>> m_waiting;
};

std::atomic<std::size_t> artworkListPicturesDrawn{0};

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
    // The scale in whole units, as "%.0f" writes it (a key is made several times per row, and
    // printf's way with a double cost more than the rest of the key).
    const double screenScale = gfx::mainScreenScale();
    char scale[32];
    const auto written =
        std::to_chars(scale, scale + sizeof(scale), screenScale, std::chars_format::fixed, 0);
    if (written.ec != std::errc()) {
        std::snprintf(scale, sizeof(scale), "%.0f", screenScale);
        return remoteFileHash() + "@" + scale + "x.png";
    }
    std::string key = remoteFileHash();
    key += '@';
    key.append(scale, written.ptr);
    key += "x.png";
    return key;
}

void TSNSVGArtwork::tsn_cachedImageForListWithCallback(
    std::function<void(const gfx::Image&)> callback) const {
    const std::string key = tsn_storeKey();
    auto& cache = TSNImageCache::shared();
    if (const auto inMemory = cache.memoryImageForKey(key); !inMemory.isNull()) {
        callback(inMemory);
        return;
    }
    // A picture already being looked up or drawn (the list asks for its first screenful before
    // its rows exist, and the rows ask again) is waited for, not read or drawn again.
    auto& inFlight = ListPicturesInFlight::shared();
    if (inFlight.join(key, callback)) {
        return;
    }
    if (const auto onDisk = cache.imageForKey(key); !onDisk.isNull()) {
        callback(onDisk);
        return;
    }
    if (!inFlight.wait(key, std::move(callback))) {
        return;
    }
    drawListPictureLater(key, DiskLookUp::Done);
}

std::size_t TSNSVGArtwork::listPicturesDrawn() {
    return artworkListPicturesDrawn.load();
}

void TSNSVGArtwork::tsn_prepareImageForList(std::shared_ptr<void> keptUntilDone) const {
    const std::string key = tsn_storeKey();
    if (!TSNImageCache::shared().memoryImageForKey(key).isNull()) {
        return;
    }
    // Kept by a waiting callback, which goes when the work for the key ends, however it ends.
    ListPicturesInFlight::Callback keeper;
    if (keptUntilDone) {
        keeper = [kept = std::move(keptUntilDone)](const gfx::Image&) {};
    }
    if (!ListPicturesInFlight::shared().wait(key, std::move(keeper))) {
        return;
    }
    // The disk look-up is made on the worker too: it costs the main thread file-system calls
    // for every row.
    drawListPictureLater(key, DiskLookUp::OnTheWorker);
}

void TSNSVGArtwork::drawListPictureLater(const std::string& key, DiskLookUp disk) const {
    // The artwork's file and built-in copy are found on the worker when it can keep the artwork
    // alive there (they cost file-system calls); otherwise here.
    const auto self = weak_from_this().lock();
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> bundle;
    if (!self) {
        file = fileURL();
        bundle = bundleURL();
    }
    base::DispatchQueue::global().async([self, file, bundle, disk, key, hash = remoteFileHash(),
                                         itemId = id(), side = m_listSize * 0.8,
                                         scale = gfx::mainScreenScale()] {
        ListPicturesInFlight::Finish finish{key, std::nullopt};
        if (disk == DiskLookUp::OnTheWorker) {
            if (const auto onDisk = TSNImageCache::shared().imageForKey(key); !onDisk.isNull()) {
                finish.picture = onDisk;
                return;
            }
        }
        finish.picture = self ? drawListPicture(self->fileURL(), self->bundleURL(), hash, itemId,
                                                side, scale, key)
                              : drawListPicture(file, bundle, hash, itemId, side, scale, key);
    });
}

std::optional<gfx::Image>
TSNSVGArtwork::drawListPicture(const std::optional<std::filesystem::path>& file,
                               const std::optional<std::filesystem::path>& bundle,
                               const std::string& hash, std::uint64_t itemId, double side,
                               double scale, const std::string& key) {
    if (!file) {
        return std::nullopt;
    }
    ++artworkListPicturesDrawn;
    auto document = svg::Document::fromFile(*file, svg::Document::FirstForm::FlatPaint);
    if (!document) {
        return std::nullopt;
    }
    document->setLongerSide(side);
    document->setColor(gfx::Color::white());
    auto image = document->renderImage(scale);
    gfx::Image picture = image ? *image : gfx::Image();
    // The key names one remote file version; a picture of any other version (an older download,
    // or a built-in copy of another version) is shown but never stored under it.
    const bool isNamedVersion = (bundle && *file == *bundle)
                                    ? TSNSVGArtworksCollection::bundleFileHash(itemId) == hash
                                    : tsn_isFileCurrent(*file, hash);
    if (!picture.isNull() && isNamedVersion) {
        TSNImageCache::shared().storeImage(picture, key);
    }
    return picture;
}
