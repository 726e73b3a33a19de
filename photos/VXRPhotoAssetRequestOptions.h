#pragma once

// The settings of a full-image or content-editing request of a photo.

#include "platform/sys/PhotoTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VXRPhotoAssetRequestOptions {
public:
    using ProgressHandler = std::function<void(double progress, bool* stop)>;

    static constexpr const char* kDefaultAdjustmentDataIdentifier =
        "div.udoradodod.aridir.azodadazud_ider_erezurezoz";
    static constexpr const char* kDefaultAdjustmentDataVersion = "1.0";

    static std::shared_ptr<VXRPhotoAssetRequestOptions> make();

    /// Format identifier of the adjustment data written and accepted. Setting none makes it
    /// read as the empty string.
    const std::string& adjustmentDataIdentifier() const { return m_adjustmentDataIdentifier; }
    void setAdjustmentDataIdentifier(std::optional<std::string> identifier) {
        m_adjustmentDataIdentifier = identifier.value_or(std::string());
    }

    /// Format version of the adjustment data; same rule.
    const std::string& adjustmentDataVersion() const { return m_adjustmentDataVersion; }
    void setAdjustmentDataVersion(std::optional<std::string> version) {
        m_adjustmentDataVersion = version.value_or(std::string());
    }

    bool networkAccessAllowed() const { return m_networkAccessAllowed; }
    void setNetworkAccessAllowed(bool allowed) { m_networkAccessAllowed = allowed; }

    const ProgressHandler& requestProgressHandler() const { return m_requestProgressHandler; }
    void setRequestProgressHandler(ProgressHandler handler) {
        m_requestProgressHandler = std::move(handler);
    }

    /// The longest side, in pixels, of the picture a full-image request delivers: a larger photo
    /// is decoded at a reduced scale and fitted exactly under it (never enlarged). 0: the full
    /// size.
    double maximumPixelSide() const { return m_maximumPixelSide; }
    void setMaximumPixelSide(double side) { m_maximumPixelSide = side > 0 ? side : 0; }

    /// Whether a full-image request's completion runs on the worker that made the picture (for
    /// a caller that readies it further off the main thread) instead of the main queue.
    bool deliversOnWorker() const { return m_deliversOnWorker; }
    void setDeliversOnWorker(bool onWorker) { m_deliversOnWorker = onWorker; }
    /// The queue the request runs on (High unless set).
    void setPriority(base::QueuePriority priority) { m_priority = priority; }

    /// New picture-request settings of the store, built on every call: network access and the
    /// delivery as set, the progress handler passed on when one is set.
    sys::ImageRequestOptions imageRequestOptions() const;

    /// New content-editing settings of the store, built on every call: network access and
    /// progress as set, and stored adjustment data accepted exactly when its identifier and
    /// version equal these.
    sys::ContentEditingInputOptions contentRequestOptions() const;

private:
    std::string m_adjustmentDataIdentifier = kDefaultAdjustmentDataIdentifier;
    std::string m_adjustmentDataVersion = kDefaultAdjustmentDataVersion;
    bool m_networkAccessAllowed = true;
    ProgressHandler m_requestProgressHandler;
    double m_maximumPixelSide = 0;
    bool m_deliversOnWorker = false;
    base::QueuePriority m_priority = base::QueuePriority::High;
};
