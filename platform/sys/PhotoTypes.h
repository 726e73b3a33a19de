#pragma once

// Values of the folder-backed photo library: access states, albums ("collections"), photos
// ("assets"), fetch options, image requests and their results, change reports.
//
// The numbering of the enumerations follows the phone's photo framework, so that configuration
// lists written with its numbers ([2, 1] for smart albums then user albums, 101 for cloud-shared
// albums...) keep their meaning.

#include "platform/base/Bytes.h"
#include "platform/base/Dates.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// Whether the application may read the photo library and add to it.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

enum class AssetCollectionType { Album = 1, SmartAlbum = 2 };

/// Kinds of album. The store makes AlbumRegular (a sub-folder) and SmartAlbumUserLibrary (every
/// photo); the others exist so that callers can name them in their filters.
enum class AssetCollectionSubtype {
    AlbumRegular = 2,
    AlbumCloudShared = 101,
    SmartAlbumVideos = 202,
    SmartAlbumTimelapses = 204,
    SmartAlbumSlomoVideos = 208,
    SmartAlbumUserLibrary = 209,
};

enum class MediaType { Unknown = 0, Image = 1, Video = 2, Audio = 3 };

/// How a picture is scaled to a target size: fit inside it, or fill it (cropping the overflow).
enum class ContentMode { AspectFit = 0, AspectFill = 1 };

struct SortDescriptor {
    enum class Key { CreationDate, ModificationDate, FileName, Title };
    Key key = Key::CreationDate;
    bool ascending = true;
};

/// What a fetch returns and in which order. Without sort descriptors, photos come in capture
/// order (oldest first, ties by identifier) and albums by folder name.
struct FetchOptions {
    /// Only items of this media type ("mediaType == n"); none = every type.
    std::optional<MediaType> mediaType;
    /// Applied in order (the first decides, later ones break ties). Photos sort by
    /// CreationDate, ModificationDate or FileName; albums by Title. Other keys are ignored.
    std::vector<SortDescriptor> sortDescriptors;
};

/// One photo of the library: a JPEG or PNG file.
struct PhotoAsset {
    /// Stable identity: the path relative to the library folder, '/'-separated
    /// ("Holidays/IMG_0001.jpg").
    std::string localIdentifier;
    std::filesystem::path path;
    MediaType mediaType = MediaType::Image;
    /// When the photo was taken: EXIF DateTimeOriginal, else the file's modification time.
    base::Date creationDate;
    base::Date modificationDate;
    /// True when creationDate comes from the EXIF data.
    bool hasCaptureDate = false;
    /// Upright pixel size from the header; 0 x 0 when the header does not say.
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::uint64_t fileSize = 0;
    /// Whether the content may be changed: the file is marked writable for its owner and this
    /// user may write it.
    bool editable = false;

    std::string fileName() const { return path.filename().string(); }
};

/// One album: a sub-folder of the library, or the smart album of every photo.
struct PhotoCollection {
    /// Stable identity: the folder's name (relative path) for a sub-folder;
    /// kAllPhotosCollectionId for the smart album of every photo.
    std::string localIdentifier;
    std::string localizedTitle;
    AssetCollectionType type = AssetCollectionType::Album;
    /// None for a collection that holds other collections rather than photos.
    std::optional<AssetCollectionSubtype> subtype = AssetCollectionSubtype::AlbumRegular;
    bool canContainAssets = true;
    /// The folder; empty for the smart album of every photo.
    std::filesystem::path folder;
};

/// Identity of the smart album that holds every photo (a hidden name, so never a folder's).
inline constexpr std::string_view kAllPhotosCollectionId = ".all-photos";

/// An immutable, cheaply copied list of photos.
class PhotoFetchResult {
public:
    using Items = std::vector<PhotoAsset>;

    PhotoFetchResult() = default;
    explicit PhotoFetchResult(std::shared_ptr<const Items> items) : m_items(std::move(items)) {}

    std::size_t count() const { return m_items ? m_items->size() : 0; }
    bool empty() const { return count() == 0; }
    /// The photo at `index` (must be below count()).
    const PhotoAsset& objectAtIndex(std::size_t index) const { return (*m_items)[index]; }
    const PhotoAsset& operator[](std::size_t index) const { return objectAtIndex(index); }
    const PhotoAsset* firstObject() const { return empty() ? nullptr : &m_items->front(); }
    const PhotoAsset* lastObject() const { return empty() ? nullptr : &m_items->back(); }

    Items::const_iterator begin() const { return m_items ? m_items->begin() : kEmpty.begin(); }
    Items::const_iterator end() const { return m_items ? m_items->end() : kEmpty.end(); }

private:
    static inline const Items kEmpty{};
    std::shared_ptr<const Items> m_items;
};

using ImageRequestId = std::uint64_t;

/// Asking for the picture at its full size rather than a target size.
inline constexpr gfx::Size kMaximumImageSize{-1, -1};

struct ImageRequestOptions {
    /// Whether the picture may be fetched from elsewhere. Every photo of a folder library is
    /// local, so this changes nothing; kept so callers can state their intent.
    bool networkAccessAllowed = true;
    /// Cap on width x height of the picture in the file; a larger one is refused.
    std::uint64_t maxPixels = gfx::kDefaultMaxPixels;
    /// Lane of the worker that reads and decodes the picture.
    base::QueuePriority priority = base::QueuePriority::High;
    /// The completion runs on the worker that made the picture instead of the main queue: for a
    /// caller that works on the picture further before the main thread shows it, so that it
    /// crosses to the main thread once.
    bool deliverOnWorker = false;
    /// Told, on the worker, how much of the picture has been read (0...1). Setting the flag to
    /// true stops the request, which then ends as cancelled.
    std::function<void(double progress, bool* stop)> progressHandler;
};

struct ImageResult {
    ImageRequestId requestId = 0;
    /// Upright (orientation Up); null on failure.
    gfx::Image image;
    /// Why there is no image.
    std::optional<base::Error> error;
    bool cancelled = false;
    /// Always false: a folder library holds no pictures that live elsewhere.
    bool inCloud = false;
};

/// Data describing how a picture was edited, stored with the photo.
struct AdjustmentData {
    std::string formatIdentifier;
    std::string formatVersion;
    base::Bytes data;
};

struct ContentEditingInputOptions {
    bool networkAccessAllowed = true;
    std::function<void(double progress, bool* stop)> progressHandler;
    /// Whether the caller understands the stored adjustment data. When it does, the input holds
    /// the unedited original and the data; otherwise the edited picture and no data.
    std::function<bool(const AdjustmentData&)> canHandleAdjustmentData;
};

struct ContentEditingInput {
    /// The picture at a size fit for a screen (longest side at most kDisplaySizePixels).
    gfx::Image displaySizeImage;
    gfx::Image fullSizeImage;
    std::optional<AdjustmentData> adjustmentData;
    std::optional<base::Error> error;
    bool inCloud = false;

    static constexpr int kDisplaySizePixels = 1536;
};

/// A new photo for the application's album.
struct AssetCreationRequest {
    /// The picture to store (encoded as JPEG).
    gfx::Image image;
    /// JPEG quality in [0, 1].
    double quality = 0.92;
    /// With adjustment data: the unedited picture, kept beside the photo so that a later edit
    /// can start from it.
    gfx::Image original;
    std::optional<AdjustmentData> adjustmentData;
};

/// What changed in the library between two looks at it.
struct PhotoChange {
    std::vector<std::string> insertedAssetIds;
    std::vector<std::string> removedAssetIds;
    /// Photos whose file changed (size, time or header).
    std::vector<std::string> changedAssetIds;
    /// True when albums appeared or disappeared.
    bool albumsChanged = false;

    bool isEmpty() const {
        return insertedAssetIds.empty() && removedAssetIds.empty() && changedAssetIds.empty() &&
               !albumsChanged;
    }
};

} // namespace sys
