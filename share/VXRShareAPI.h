#pragma once

// The share component: delivers a piece of sharing content to a destination named by an
// activity type, and reports through one completion shape (success, activity type, error).
//
// - "Facebook": a photo post through the social network client's dialog.
// - "Messenger": the picture handed to the Messenger sharer; reported as a success at once.
// - "Other": the activity sheet.
// - anything else: the registered custom sharer of that type (the application registers the
//   Instagram sharer), else a failure.
// Main thread; every completion runs on the main thread.

#include "platform/gfx/Geometry.h"
#include "share/VXRSharingContent.h"
#include "share/VXRSocialNetworkClient.h"

#include <memory>
#include <string>
#include <vector>

namespace kit {
class ViewController;
}

class VXRActivityViewController;

/// The photo post and Messenger roads over the social network client.
class VXRFacebookSharingProvider {
public:
    using Completion = std::function<void(bool success, const std::optional<VXRShareError>& error)>;

    static VXRFacebookSharingProvider& sharedProvider();

    void shareContent(const std::shared_ptr<IVXRShareable>& content,
                      const std::shared_ptr<kit::ViewController>& fromViewController,
                      Completion completion);
    void shareContentToFBMessenger(const std::shared_ptr<IVXRShareable>& content);
    /// The context of the next Messenger share (0 broadcast: a new one each time, 1 composer,
    /// 2 reply).
    VXRMessengerContext currentMessengerContext();
    unsigned shareMode() const { return m_shareMode; }

    bool applicationDidFinishLaunching();
    bool applicationOpenURL(const std::string& url, const std::string& sourceApplication);

    /// The dialog's outcome (the client reports it here).
    void dialogDidFinish(VXRShareDialogOutcome outcome, const std::optional<VXRShareError>& error);

    void resetForTesting();

private:
    Completion m_sharingCompletion;
    bool m_hasURLHandler = false;
    VXRMessengerContext m_replyContext;
    VXRMessengerContext m_composerContext;
    unsigned m_shareMode = 0;
    std::uint64_t m_broadcastCounter = 0;
};

/// The Instagram sharer: the picture written to a file, offered to the photo-sharing
/// application; its store page opens when the application is not installed.
class VXRInstagramSharingProvider : public IVXRSharer,
                                    public std::enable_shared_from_this<VXRInstagramSharingProvider> {
public:
    static constexpr const char* kStorePageURL =
        "https://apps.apple.com/us/app/instagram/id389801252?mt=8";
    static constexpr double kJpegQuality = 0.9;

    static std::shared_ptr<VXRInstagramSharingProvider> make();

    void shareContent(const std::shared_ptr<IVXRShareable>& content,
                      const std::shared_ptr<kit::ViewController>& viewController,
                      const gfx::Rect& fromRect,
                      const std::shared_ptr<VXRActivitySharingSettings>& settings,
                      VXRShareCompletion completion) override;
    std::string activityType() const override { return VXRSharingActivityTypeInstagram; }

    static bool instagramIsAvailable();
    /// Opens the store page in the browser (on a worker queue).
    static void redirectToInstagram();
};

/// The activity sheet road.
class VXRActivitySharingProvider {
public:
    /// Builds, configures and presents the sheet; returns it (null without a controller).
    static std::shared_ptr<VXRActivityViewController>
    shareContent(const std::shared_ptr<IVXRShareable>& content,
                 const std::shared_ptr<kit::ViewController>& viewController,
                 const gfx::Rect& fromRect,
                 const std::shared_ptr<VXRActivitySharingSettings>& settings,
                 VXRShareCompletion completion);
};

class VXRShareAPI {
public:
    static VXRShareAPI& sharedAPI();

    void registerCustomSharers(std::vector<std::shared_ptr<IVXRSharer>> sharers);
    std::shared_ptr<IVXRSharer> customSharerWithType(const std::string& type) const;
    const std::vector<std::shared_ptr<IVXRSharer>>& customSharers() const { return m_sharers; }

    /// The dispatch by activity type.
    void shareContent(const std::shared_ptr<IVXRShareable>& content, const std::string& activityType,
                      const std::shared_ptr<kit::ViewController>& viewController,
                      const gfx::Rect& fromRect,
                      const std::shared_ptr<VXRActivitySharingSettings>& settings,
                      VXRShareCompletion completion);
    /// The activity sheet, without settings.
    void shareContent(const std::shared_ptr<IVXRShareable>& content,
                      const std::shared_ptr<kit::ViewController>& viewController,
                      const gfx::Rect& fromRect, VXRShareCompletion completion);
    /// The activity sheet; the type passed on is the short name of the chosen activity.
    void shareContentWithActivitySheet(const std::shared_ptr<IVXRShareable>& content,
                                       const std::shared_ptr<kit::ViewController>& viewController,
                                       const gfx::Rect& fromRect,
                                       const std::shared_ptr<VXRActivitySharingSettings>& settings,
                                       VXRShareCompletion completion);
    void shareContentToFacebook(const std::shared_ptr<IVXRShareable>& content,
                                const std::shared_ptr<kit::ViewController>& fromViewController,
                                VXRShareCompletion completion);
    void shareContentToFBMessenger(const std::shared_ptr<IVXRShareable>& content);

    bool applicationDidFinishLaunching();
    bool applicationOpenURL(const std::string& url, const std::string& sourceApplication);
    /// Makes TSNThirdParty forward the launch and opened URLs to sharedAPI().
    static void installApplicationForwarding();

    void resetForTesting();

private:
    std::vector<std::shared_ptr<IVXRSharer>> m_sharers;
};
