#pragma once

// What the share component asks of the social network's client: the photo-post dialog, the
// Messenger sharer with its hand-over contexts, the photo-sharing application's open-in offer
// and the client's application hooks.
//
// The network's applications do not exist on this desktop. VXRDesktopSocialClient answers as
// their "not installed" road does: the post dialog fails without an error (the share component
// then shows "No Facebook Account Found"), Messenger cannot share pictures (the share component
// then shows "No Messenger Found"), and the photo-sharing application is not available (its
// store page opens instead).
// Tests install a recording client to drive every road.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "share/VXRSharingContent.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class ViewController;
}

enum class VXRShareDialogMode { Native, ShareSheet };
enum class VXRShareDialogOutcome { Completed, Failed, Cancelled };

/// A photo post: the photos (user-generated) and an optional hashtag.
struct VXRPhotoPost {
    std::vector<gfx::Image> photos;
    std::optional<std::string> hashtag;
};

/// A Messenger context: broadcast (a new one each time), composer or reply.
struct VXRMessengerContext {
    enum class Kind { Broadcast, Composer, Reply };
    Kind kind = Kind::Broadcast;
    std::string token;
};

/// What Messenger handed back through an opened URL.
struct VXRMessengerHandover {
    enum class Kind { None, Reply, Composer, Cancel };
    Kind kind = Kind::None;
    VXRMessengerContext context;
};

class VXRSocialNetworkClient {
public:
    using DialogCompletion =
        std::function<void(VXRShareDialogOutcome outcome, std::optional<VXRShareError> error)>;

    virtual ~VXRSocialNetworkClient() = default;

    /// The application's client (the desktop's unless a test installed another).
    static std::shared_ptr<VXRSocialNetworkClient> shared();
    static std::shared_ptr<VXRSocialNetworkClient>
    setShared(std::shared_ptr<VXRSocialNetworkClient> client);

    // Photo post.
    virtual bool canShowShareDialog(VXRShareDialogMode mode) = 0;
    /// Shows the post dialog; the completion runs once, on the main queue.
    virtual void showShareDialog(const VXRPhotoPost& post, VXRShareDialogMode mode,
                                 const std::shared_ptr<kit::ViewController>& from,
                                 DialogCompletion completion) = 0;

    // Messenger.
    virtual bool messengerCanShareImages() = 0;
    virtual void messengerShareImage(const gfx::Image& image,
                                     const VXRMessengerContext& context) = 0;
    virtual bool messengerCanOpenURL(const std::string& url, const std::string& source) = 0;
    virtual VXRMessengerHandover messengerOpenURL(const std::string& url,
                                                  const std::string& source) = 0;

    // Photo-sharing application.
    virtual bool canOpenInstagram() = 0;
    /// Offers `file` to the photo-sharing application; the completion (main queue) says whether
    /// it was handed over.
    virtual void offerToInstagram(const std::filesystem::path& file,
                                  const std::optional<std::string>& caption,
                                  const std::shared_ptr<kit::ViewController>& from,
                                  const gfx::Rect& fromRect,
                                  std::function<void(bool handedOver)> completion) = 0;

    // Application hooks.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual bool applicationOpenURL(const std::string& url, const std::string& source) = 0;
};

class VXRDesktopSocialClient final : public VXRSocialNetworkClient {
public:
    bool canShowShareDialog(VXRShareDialogMode mode) override;
    void showShareDialog(const VXRPhotoPost& post, VXRShareDialogMode mode,
                         const std::shared_ptr<kit::ViewController>& from,
                         DialogCompletion completion) override;
    bool messengerCanShareImages() override;
    void messengerShareImage(const gfx::Image& image, const VXRMessengerContext& context) override;
    bool messengerCanOpenURL(const std::string& url, const std::string& source) override;
    VXRMessengerHandover messengerOpenURL(const std::string& url,
                                          const std::string& source) override;
    bool canOpenInstagram() override;
    void offerToInstagram(const std::filesystem::path& file,
                          const std::optional<std::string>& caption,
                          const std::shared_ptr<kit::ViewController>& from,
                          const gfx::Rect& fromRect,
                          std::function<void(bool handedOver)> completion) override;
    bool applicationDidFinishLaunching() override;
    bool applicationOpenURL(const std::string& url, const std::string& source) override;
};
