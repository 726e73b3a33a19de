/*
 * Wraps one library photo and forwards each request to its store, the given one or the shared one
 * looked up per call. Each request adapts the store's result to the narrower completion signature
 * and skips an empty completion, though the store request is still made. Options may be null: the
 * full-image request then uses default request options and the maximum size, while content editing
 * and saving make fresh default options.
 */
#include "photos/VXRPhotoAsset.h"

#include "platform/sys/PhotoStore.h"

#include <utility>

std::shared_ptr<VXRPhotoAsset> VXRPhotoAsset::make(sys::PhotoAsset asset,
                                                   std::shared_ptr<sys::PhotoStore> store) {
    return std::make_shared<VXRPhotoAsset>(std::move(asset), std::move(store));
}

VXRPhotoAsset::VXRPhotoAsset(sys::PhotoAsset asset, std::shared_ptr<sys::PhotoStore> store)
    : m_asset(std::move(asset)), m_store(std::move(store)) {}

std::shared_ptr<sys::PhotoStore> VXRPhotoAsset::store() const {
    return m_store ? m_store : sys::PhotoStore::shared();
}

sys::ImageRequestId VXRPhotoAsset::requestAssetImageWithOptions(
    const std::shared_ptr<VXRPhotoAssetRequestOptions>& options, ImageCompletion completion) {
    sys::ImageRequestOptions requestOptions =
        options ? options->imageRequestOptions() : sys::ImageRequestOptions();
    // A side of 0 or less, or no options, means no cap.
    const double side = options ? options->maximumPixelSide() : 0;
    const bool capped = side > 0;
    // Capped example: maximumPixelSide 1024 asks for a 1024 x 1024 box with aspect fit, so neither
    // edge exceeds 1024; uncapped asks for the maximum size with aspect fill.
    return store()->requestImage(
        m_asset, capped ? gfx::Size(side, side) : sys::kMaximumImageSize,
        capped ? sys::ContentMode::AspectFit : sys::ContentMode::AspectFill, requestOptions,
        [completion = std::move(completion)](const sys::ImageResult& r) {
            if (completion) {
                completion(r.image, r.error, r.inCloud);
            }
        });
}

sys::ImageRequestId VXRPhotoAsset::requestAssetThumbnailWithSize(gfx::Size size,
                                                                 ThumbnailCompletion completion) {
    return requestAssetThumbnailWithSize(size, sys::ContentMode::AspectFill, std::move(completion));
}

sys::ImageRequestId VXRPhotoAsset::requestAssetThumbnailWithSize(gfx::Size size,
                                                                 sys::ContentMode contentMode,
                                                                 ThumbnailCompletion completion) {
    sys::ImageRequestOptions options;
    options.networkAccessAllowed = true;
    // A tile waits for its thumbnail: made at the process's own priority (Low workers, ten nice
    // levels down, left tiles blank for a second after a fling on a busy machine). Default, not
    // High: a tapped photo's picture goes first. The shared cache's copy is written later, at
    // background priority.
    options.priority = base::QueuePriority::Default;
    return store()->requestImage(m_asset, size, contentMode, options,
                                 [completion = std::move(completion)](const sys::ImageResult& r) {
                                     if (completion) {
                                         completion(r.image);
                                     }
                                 });
}

void VXRPhotoAsset::cancelImageRequest(sys::ImageRequestId id) {
    store()->cancelImageRequest(id);
}

void VXRPhotoAsset::requestContentEditingInputWithOptions(
    const std::shared_ptr<VXRPhotoAssetRequestOptions>& options,
    ContentEditingCompletion completion) {
    const auto settings = options ? options : VXRPhotoAssetRequestOptions::make();
    store()->requestContentEditingInput(
        m_asset, settings->contentRequestOptions(),
        [completion = std::move(completion)](const sys::ContentEditingInput& input) {
            if (!completion) {
                return;
            }
            // Only the bytes of the adjustment data are passed on; a photo without adjustment data
            // gives nullopt rather than empty bytes.
            std::optional<base::Bytes> adjustment;
            if (input.adjustmentData) {
                adjustment = input.adjustmentData->data;
            }
            completion(input.displaySizeImage, input.fullSizeImage, adjustment, input.error,
                       input.inCloud);
        });
}

void VXRPhotoAsset::deleteAssetWithCompletion(DeleteCompletion completion) {
    store()->deleteAsset(m_asset, [completion = std::move(completion)](
                                      bool success, std::optional<base::Error> error) {
        if (completion) {
            completion(success, error);
        }
    });
}

void VXRPhotoAsset::saveAssetWithOriginalImage(
    const gfx::Image& originalImage, const gfx::Image& processedImage,
    const base::Bytes& adjustmentData, const std::shared_ptr<VXRPhotoAssetRequestOptions>& options,
    SaveCompletion completion) {
    const auto settings = options ? options : VXRPhotoAssetRequestOptions::make();
    sys::AssetCreationRequest request;
    request.image = processedImage;
    request.quality = 1.0;
    request.original = originalImage;
    // The options' identifier and version are stored with the bytes, so a later content-editing
    // request can tell whose adjustments they are.
    request.adjustmentData = sys::AdjustmentData{settings->adjustmentDataIdentifier(),
                                                 settings->adjustmentDataVersion(), adjustmentData};
    store()->createAsset(std::move(request), [completion = std::move(completion)](
                                                 base::Expected<sys::PhotoAsset> result) {
        if (!completion) {
            return;
        }
        // On failure the completion gets no asset, false and the Expected's error; on success it
        // gets the new asset and no error.
        if (result) {
            completion(*result, true, std::nullopt);
        } else {
            completion(std::nullopt, false, result.error());
        }
    });
}
