#pragma once

// A vector artwork of the content list: an SVG file shipped in the resource folder
// "svg_artworks" or downloaded into the documents folder "artworks", named "<id>.svg".

#include "content/TSNContentFileItem.h"

#include "platform/gfx/Image.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSNSVGArtwork : public TSNContentFileItem,
                      public std::enable_shared_from_this<TSNSVGArtwork> {
public:
    /// Sizes are accepted from 1 to this many points.
    static constexpr double kMaxSize = 2048.0;

    TSNSVGArtwork(std::uint64_t id, std::string remoteURL, double displaySize, double listSize,
                  unsigned state = TSNItemStateUnset);

    /// A list entry ("id", "url", "display_size", "list_size"); nullptr when unusable.
    static std::shared_ptr<TSNSVGArtwork> fromJSON(const nlohmann::json& entry);
    /// An archived artwork ("id", "remoteURL", "displaySize", "listSize", "itemState").
    static std::shared_ptr<TSNSVGArtwork> fromArchive(const nlohmann::json& entry);
    nlohmann::json archiveJSON() const;

    double displaySize() const { return m_displaySize; }
    double listSize() const { return m_listSize; }
    void setLocalURLAsBundleURL() { setItemState(TSNItemStateAvailable); }

    /// The thumbnail cache key: remoteFileHash + "@" + the screen scale + "x.png".
    std::string tsn_storeKey() const;
    /// The list thumbnail: from the image cache at once on the calling thread when it is there;
    /// otherwise rendered white at 0.8 x listSize on a background queue and handed over on the
    /// main queue (not at all when the SVG cannot be read). Only a picture drawn from the very
    /// file version the key names is stored in the cache.
    void tsn_cachedImageForListWithCallback(std::function<void(const gfx::Image&)> callback) const;
    /// Has the list thumbnail ready in the memory cache soon, without waiting for it: looked up
    /// on disk and otherwise drawn, both on a background queue. A tsn_cachedImageForList call
    /// meanwhile waits for that work instead of doing it again. `keptUntilDone` (any object: a
    /// caller's token that tells it when its pictures are done) is kept until the picture has
    /// been handed to those waiting, or has turned out impossible, then let go on the main queue.
    void tsn_prepareImageForList(std::shared_ptr<void> keptUntilDone = nullptr) const;
    /// How many list pictures were drawn so far, by any artwork (tests count the work).
    static std::size_t listPicturesDrawn();

    friend bool operator==(const TSNSVGArtwork& a, const TSNSVGArtwork& b) {
        return a.id() == b.id();
    }

private:
    enum class DiskLookUp { Done, OnTheWorker };
    /// Draws the list picture under `key` on a background queue (after a look-up on disk there
    /// when asked) and ends the work the caller registered for `key` with what it gets.
    void drawListPictureLater(const std::string& key, DiskLookUp disk) const;
    /// The white list picture of `file` (none when it cannot be read), stored in the image
    /// cache when `file` is the version the key names. Any thread.
    static std::optional<gfx::Image>
    drawListPicture(const std::optional<std::filesystem::path>& file,
                    const std::optional<std::filesystem::path>& bundle, const std::string& hash,
                    std::uint64_t itemId, double side, double scale, const std::string& key);

    double m_displaySize;
    double m_listSize;
};
