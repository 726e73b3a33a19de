/*
 * Turns the stored settings into new store option structs on each call, so a setter called later
 * does not change options already handed out. Image options take network access, queue priority
 * and delivery thread. Content-editing options take network access, progress and a filter for
 * stored adjustment data.
 */
#include "photos/VXRPhotoAssetRequestOptions.h"

std::shared_ptr<VXRPhotoAssetRequestOptions> VXRPhotoAssetRequestOptions::make() {
    return std::make_shared<VXRPhotoAssetRequestOptions>();
}

sys::ImageRequestOptions VXRPhotoAssetRequestOptions::imageRequestOptions() const {
    sys::ImageRequestOptions options;
    options.networkAccessAllowed = m_networkAccessAllowed;
    options.priority = m_priority;
    options.deliverOnWorker = m_deliversOnWorker;
    if (m_requestProgressHandler) {
        // The lambda holds its own copy of the handler. With no handler set, the store's
        // progressHandler stays empty.
        options.progressHandler = [handler = m_requestProgressHandler](
                                      double progress, bool* stop) { handler(progress, stop); };
    }
    return options;
}

sys::ContentEditingInputOptions VXRPhotoAssetRequestOptions::contentRequestOptions() const {
    sys::ContentEditingInputOptions options;
    options.networkAccessAllowed = m_networkAccessAllowed;
    options.progressHandler = m_requestProgressHandler;
    // Identifier and version are captured when the options are built. For example, data with the
    // same identifier but version "1.1" is refused when "1.0" is stored.
    options.canHandleAdjustmentData =
        [identifier = m_adjustmentDataIdentifier,
         version = m_adjustmentDataVersion](const sys::AdjustmentData& data) {
            return data.formatIdentifier == identifier && data.formatVersion == version;
        };
    return options;
}
