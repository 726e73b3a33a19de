#pragma once

// One photo of the library and the requests for its pictures. A new wrapper is made for every
// look-up; it caches nothing.
//
// Every picture request delivers exactly once, on the main queue (a full-image request whose
// options ask for it: on the worker that made the picture): with the picture, or with a null
// image (and, for the full image, the error) when it cannot be had or was cancelled.

#include "photos/VXRPhotoAssetRequestOptions.h"
#include "platform/base/Bytes.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/sys/PhotoTypes.h"

#include <functional>
#include <memory>
#include <optional>

namespace sys {
class PhotoStore;
}

class VXRPhotoAsset {
public:
    using ImageCompletion =
        std::function<void(const gfx::Image&, const std::optional<base::Error>&, bool inCloud)>;
    using ThumbnailCompletion = std::function<void(const gfx::Image&)>;
    using ContentEditingCompletion =
        std::function<void(const gfx::Image& displaySizeImage, const gfx::Image& fullSizeImage,
                           const std::optional<base::Bytes>& adjustmentData,
                           const std::optional<base::Error>&, bool inCloud)>;
    using DeleteCompletion = std::function<void(bool success, const std::optional<base::Error>&)>;
    using SaveCompletion = std::function<void(const std::optional<sys::PhotoAsset>& asset,
                                              bool success, const std::optional<base::Error>&)>;

    /// Wraps a photo of `store` (nullptr: the application's store).
    static std::shared_ptr<VXRPhotoAsset> make(sys::PhotoAsset asset,
                                               std::shared_ptr<sys::PhotoStore> store = nullptr);

    const sys::PhotoAsset& phAsset() const { return m_asset; }

    /// Whether the photo's content may be changed.
    bool editable() const { return m_asset.editable; }

    /// The full picture, upright, under the options' settings (the store's defaults without
    /// options). Returns the request's id for cancelImageRequest.
    sys::ImageRequestId
    requestAssetImageWithOptions(const std::shared_ptr<VXRPhotoAssetRequestOptions>& options,
                                 ImageCompletion completion);

    /// A thumbnail of `size` pixels, aspect fill.
    sys::ImageRequestId requestAssetThumbnailWithSize(gfx::Size size,
                                                      ThumbnailCompletion completion);
    sys::ImageRequestId requestAssetThumbnailWithSize(gfx::Size size, sys::ContentMode contentMode,
                                                      ThumbnailCompletion completion);

    /// Cancels a request of this photo's store: its completion still runs once, without image.
    void cancelImageRequest(sys::ImageRequestId id);

    /// The pictures and data an editor needs to edit the photo again.
    void requestContentEditingInputWithOptions(
        const std::shared_ptr<VXRPhotoAssetRequestOptions>& options,
        ContentEditingCompletion completion);

    /// Deletes the photo; the completion runs on the store's worker queue, not the main queue.
    void deleteAssetWithCompletion(DeleteCompletion completion);

    /// Stores a new photo made of `processedImage` (JPEG at quality 1.0), keeping
    /// `originalImage` and the adjustment data (with the options' identifier and version)
    /// beside it. The completion runs once on the main queue with the new photo, or none, NO and
    /// the error.
    void saveAssetWithOriginalImage(const gfx::Image& originalImage,
                                    const gfx::Image& processedImage,
                                    const base::Bytes& adjustmentData,
                                    const std::shared_ptr<VXRPhotoAssetRequestOptions>& options,
                                    SaveCompletion completion);

    VXRPhotoAsset(sys::PhotoAsset asset, std::shared_ptr<sys::PhotoStore> store);

private:
    std::shared_ptr<sys::PhotoStore> store() const;

    sys::PhotoAsset m_asset;
    std::shared_ptr<sys::PhotoStore> m_store;
};
