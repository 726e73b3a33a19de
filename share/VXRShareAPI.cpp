/*
 * Routes sharing content by activity type to the photo post dialog, the Messenger sharer, the
 * activity sheet or a registered custom sharer, and turns each road's report into the (success,
 * type, error) completion. The Facebook provider is a process-wide singleton: it holds one pending
 * completion, plus the Messenger context that URL handovers set and later Messenger shares read.
 * The Instagram road encodes and writes its file on a worker queue, then returns to the main queue
 * to offer it. The activity sheet road wraps the caller's completion, and the API adapts the
 * chosen type to its short name.
 */
#include "share/VXRShareAPI.h"

#include "analytics/TSNThirdParty.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/ViewController.h"
#include "platform/sys/DesktopServices.h"
#include "platform/sys/HandoffFiles.h"
#include "share/VXRActivity.h"
#include "share/VXRActivityViewController.h"
#include "share/VXRDesktopActivities.h"
#include "share/VXRShareAlerts.h"

namespace {

constexpr const char* kVXRShareAPILog = "share.api";

// Posting to the main queue means a caller never sees the completion before shareContent returns;
// a null completion posts nothing.
void callLater(VXRShareCompletion completion, bool success, std::string type,
               std::optional<VXRShareError> error = std::nullopt) {
    if (!completion) {
        return;
    }
    base::DispatchQueue::main().async(
        [completion = std::move(completion), success, type = std::move(type),
         error = std::move(error)] { completion(success, type, error); });
}

} // namespace

// --- VXRFacebookSharingProvider ---------------------------------------------------------------

VXRFacebookSharingProvider& VXRFacebookSharingProvider::sharedProvider() {
    // Created once and never destroyed, so the dialog callback's sharedProvider() stays valid
    // whenever the client reports.
    static auto* provider = new VXRFacebookSharingProvider();
    return *provider;
}

void VXRFacebookSharingProvider::shareContent(
    const std::shared_ptr<IVXRShareable>& content,
    const std::shared_ptr<kit::ViewController>& fromViewController, Completion completion) {
    // Stored before any early return, so both the empty-photo path and dialogDidFinish report
    // through it. A second share started before the first dialog finishes replaces the first
    // share's completion.
    m_sharingCompletion = std::move(completion);
    VXRPhotoPost post;
    if (content) {
        post.photos = vxr_imagesToShare(*content);
        if (const auto hashtag = content->hashtag(); hashtag && !hashtag->empty()) {
            post.hashtag = hashtag;
        }
    }
    // Null content or no images gives an immediate failure, and no dialog is shown.
    if (post.photos.empty()) {
        if (m_sharingCompletion) {
            // Called through a copy because the completion may start another share, which
            // reassigns the member while it runs.
            auto run = m_sharingCompletion;
            run(false, std::nullopt);
        }
        return;
    }
    const auto client = VXRSocialNetworkClient::shared();
    // The native dialog is preferred; the share sheet is used when the client says it cannot show
    // the native one.
    const auto mode = client->canShowShareDialog(VXRShareDialogMode::Native)
                          ? VXRShareDialogMode::Native
                          : VXRShareDialogMode::ShareSheet;
    client->showShareDialog(post, mode, fromViewController,
                            [](VXRShareDialogOutcome outcome, std::optional<VXRShareError> error) {
                                sharedProvider().dialogDidFinish(outcome, error);
                            });
}

void VXRFacebookSharingProvider::dialogDidFinish(VXRShareDialogOutcome outcome,
                                                 const std::optional<VXRShareError>& error) {
    switch (outcome) {
    case VXRShareDialogOutcome::Completed:
        if (m_sharingCompletion) {
            auto run = m_sharingCompletion;
            run(true, std::nullopt);
        }
        break;
    case VXRShareDialogOutcome::Failed:
        // A missing error or code 2 shows the no-app alert, and any other code shows the failure
        // alert; either way the error is passed on.
        if (!error || error->code == 2) {
            VXRShareAlerts::showNoFBAppAlert();
        } else {
            VXRShareAlerts::showFailedFBSharingAlert();
        }
        if (m_sharingCompletion) {
            auto run = m_sharingCompletion;
            run(false, error);
        }
        break;
    case VXRShareDialogOutcome::Cancelled:
        if (m_sharingCompletion) {
            auto run = m_sharingCompletion;
            run(false, std::nullopt);
        }
        break;
    }
}

VXRMessengerContext VXRFacebookSharingProvider::currentMessengerContext() {
    // Modes 1 and 2 come from URL handovers in applicationOpenURL, and their context is reused for
    // every later share until another handover or a reset.
    if (m_shareMode == 1) {
        return m_composerContext;
    }
    if (m_shareMode == 2) {
        return m_replyContext;
    }
    // Pre-increment makes the first broadcast "broadcast-1" and the next "broadcast-2", so each
    // one is distinct.
    return {VXRMessengerContext::Kind::Broadcast,
            "broadcast-" + std::to_string(++m_broadcastCounter)};
}

void VXRFacebookSharingProvider::shareContentToFBMessenger(
    const std::shared_ptr<IVXRShareable>& content) {
    const auto client = VXRSocialNetworkClient::shared();
    // No completion is reported from here; VXRShareAPI reports Messenger as a success on its own.
    if (!client->messengerCanShareImages()) {
        // As the post dialog's road does when its application is missing: say so.
        VXRShareAlerts::showNoMessengerAppAlert();
        return;
    }
    const auto image = content ? content->image() : gfx::Image{};
    client->messengerShareImage(image, currentMessengerContext());
}

bool VXRFacebookSharingProvider::applicationDidFinishLaunching() {
    // A URL is read as a Messenger handover only after this has run.
    m_hasURLHandler = true;
    return VXRSocialNetworkClient::shared()->applicationDidFinishLaunching();
}

bool VXRFacebookSharingProvider::applicationOpenURL(const std::string& url,
                                                    const std::string& sourceApplication) {
    const auto client = VXRSocialNetworkClient::shared();
    // Cancel and None leave the mode and contexts unchanged. The client's applicationOpenURL runs
    // in every case, and its answer is what is returned.
    if (m_hasURLHandler && client->messengerCanOpenURL(url, sourceApplication)) {
        const auto handover = client->messengerOpenURL(url, sourceApplication);
        switch (handover.kind) {
        case VXRMessengerHandover::Kind::Reply:
            m_replyContext = handover.context;
            m_shareMode = 2;
            break;
        case VXRMessengerHandover::Kind::Composer:
            m_composerContext = handover.context;
            m_shareMode = 1;
            break;
        case VXRMessengerHandover::Kind::Cancel:
        case VXRMessengerHandover::Kind::None:
            break;
        }
    }
    return client->applicationOpenURL(url, sourceApplication);
}

// Assigning a default-constructed provider clears the completion and contexts, resets the mode and
// counter to 0 and clears the URL handler flag.
void VXRFacebookSharingProvider::resetForTesting() {
    *this = VXRFacebookSharingProvider();
}

// --- VXRInstagramSharingProvider --------------------------------------------------------------

std::shared_ptr<VXRInstagramSharingProvider> VXRInstagramSharingProvider::make() {
    return std::make_shared<VXRInstagramSharingProvider>();
}

bool VXRInstagramSharingProvider::instagramIsAvailable() {
    return VXRSocialNetworkClient::shared()->canOpenInstagram();
}

void VXRInstagramSharingProvider::redirectToInstagram() {
    // The store page goes through the application's URL road (and its store-link hooks).
    kit::Application::shared().openExternalURL(kStorePageURL);
}

void VXRInstagramSharingProvider::shareContent(
    const std::shared_ptr<IVXRShareable>& content,
    const std::shared_ptr<kit::ViewController>& viewController, const gfx::Rect& fromRect,
    const std::shared_ptr<VXRActivitySharingSettings>&, VXRShareCompletion completion) {
    const std::string type = VXRSharingActivityTypeInstagram;
    // When the application is missing, the store page opens and a failure is posted; no file is
    // written.
    if (!instagramIsAvailable()) {
        redirectToInstagram();
        callLater(std::move(completion), false, type);
        return;
    }
    const auto image = content ? content->image() : gfx::Image{};
    if (image.isNull()) {
        callLater(std::move(completion), false, type);
        return;
    }
    const auto caption = content->userCaption();
    // shared_from_this needs the provider to be owned by a shared_ptr, as make() does. The weak
    // pointers keep the queued work from holding the provider or the controller alive.
    std::weak_ptr<VXRInstagramSharingProvider> weakSelf = shared_from_this();
    std::weak_ptr<kit::ViewController> weakController = viewController;
    // The file gets a new name each time, so a share in progress never reads a file being
    // rewritten by the next one.
    base::DispatchQueue::global().async([weakSelf, weakController, fromRect, image, caption, type,
                                         completion = std::move(completion)]() mutable {
        std::optional<std::filesystem::path> file;
        // A failed encode or a failed write leaves file empty, and the main queue then reports
        // failure.
        if (auto jpeg = gfx::encodeJpeg(image, kJpegQuality)) {
            if (auto written = sys::HandoffFiles::write("instagramfile", ".igo", *jpeg)) {
                file = *written;
            }
        }
        base::DispatchQueue::main().async([weakSelf, weakController, fromRect, caption, type, file,
                                           completion = std::move(completion)]() mutable {
            // A missing file or a provider released in the meantime ends the share as a failure.
            if (!file || !weakSelf.lock()) {
                if (completion) {
                    completion(false, type, std::nullopt);
                }
                return;
            }
            // The controller may be gone by now; a null controller is passed on as it is.
            VXRSocialNetworkClient::shared()->offerToInstagram(
                *file, caption, weakController.lock(), fromRect,
                [type, completion = std::move(completion)](bool handedOver) mutable {
                    // Reported once the menu has closed; a cancelled menu is no success.
                    base::DispatchQueue::main().after(
                        0.25, [type, handedOver, completion = std::move(completion)] {
                            if (completion) {
                                completion(handedOver, type, std::nullopt);
                            }
                        });
                });
        });
    });
}

// --- VXRActivitySharingProvider ---------------------------------------------------------------

std::shared_ptr<VXRActivityViewController> VXRActivitySharingProvider::shareContent(
    const std::shared_ptr<IVXRShareable>& content,
    const std::shared_ptr<kit::ViewController>& viewController, const gfx::Rect&,
    const std::shared_ptr<VXRActivitySharingSettings>& settings, VXRShareCompletion completion) {
    // Items go in order: the caption provider first, then each image from vxr_imagesToShare.
    std::vector<VXRActivityItem> items;
    std::optional<std::string> subject;
    if (content) {
        items.emplace_back(std::make_shared<VXRActivityItemProvider>(
            content->userCaption(), content->activitiesToUserCaptions()));
        for (const auto& image : vxr_imagesToShare(*content)) {
            items.emplace_back(image);
        }
        subject = content->subject();
    }
    auto sheet = VXRActivityViewController::make(
        std::move(items),
        settings ? settings->applicationActivities : std::vector<std::shared_ptr<VXRActivity>>{});
    if (settings) {
        sheet->setExcludedActivityTypes(settings->excludedActivityTypes);
    }
    if (subject) {
        sheet->setSubject(subject);
    }
    // The handler is set before presenting. A missing activity type reaches the completion as an
    // empty string.
    sheet->setCompletionWithItemsHandler(
        [completion = std::move(completion)](const std::optional<std::string>& type, bool completed,
                                             const std::optional<VXRShareError>& error) {
            if (completion) {
                completion(completed, type.value_or(std::string{}), error);
            }
        });
    // Without a controller the sheet is built but never presented, and null is returned.
    if (!viewController) {
        base::Log::warning(kVXRShareAPILog, "no controller to show the activity sheet from");
        return nullptr;
    }
    viewController->presentViewController(sheet, true);
    return sheet;
}

// --- VXRShareAPI ------------------------------------------------------------------------------

VXRShareAPI& VXRShareAPI::sharedAPI() {
    static auto* api = new VXRShareAPI();
    return *api;
}

void VXRShareAPI::registerCustomSharers(std::vector<std::shared_ptr<IVXRSharer>> sharers) {
    // The whole list is replaced, not extended.
    m_sharers = std::move(sharers);
}

std::shared_ptr<IVXRSharer> VXRShareAPI::customSharerWithType(const std::string& type) const {
    // Null entries are skipped, and among duplicates the first registered sharer wins.
    for (const auto& sharer : m_sharers) {
        if (sharer && sharer->activityType() == type) {
            return sharer;
        }
    }
    return nullptr;
}

void VXRShareAPI::shareContent(const std::shared_ptr<IVXRShareable>& content,
                               const std::string& activityType,
                               const std::shared_ptr<kit::ViewController>& viewController,
                               const gfx::Rect& fromRect,
                               const std::shared_ptr<VXRActivitySharingSettings>& settings,
                               VXRShareCompletion completion) {
    // The built-in types are checked before custom sharers, so a custom sharer registered under
    // one of these names is never reached.
    if (activityType == VXRSharingActivityTypeFacebook) {
        shareContentToFacebook(content, viewController, std::move(completion));
        return;
    }
    if (activityType == VXRSharingActivityTypeMessenger) {
        // Success is reported at once, even when the no-Messenger alert was shown instead.
        shareContentToFBMessenger(content);
        if (completion) {
            completion(true, activityType, std::nullopt);
        }
        return;
    }
    if (activityType == VXRSharingActivityTypeOther) {
        shareContentWithActivitySheet(content, viewController, fromRect, settings,
                                      std::move(completion));
        return;
    }
    if (const auto sharer = customSharerWithType(activityType)) {
        sharer->shareContent(content, viewController, fromRect, settings, std::move(completion));
        return;
    }
    // An unknown type fails at once, without posting to the main queue.
    if (completion) {
        completion(false, activityType, std::nullopt);
    }
}

void VXRShareAPI::shareContent(const std::shared_ptr<IVXRShareable>& content,
                               const std::shared_ptr<kit::ViewController>& viewController,
                               const gfx::Rect& fromRect, VXRShareCompletion completion) {
    shareContentWithActivitySheet(content, viewController, fromRect, nullptr,
                                  std::move(completion));
}

void VXRShareAPI::shareContentWithActivitySheet(
    const std::shared_ptr<IVXRShareable>& content,
    const std::shared_ptr<kit::ViewController>& viewController, const gfx::Rect& fromRect,
    const std::shared_ptr<VXRActivitySharingSettings>& settings, VXRShareCompletion completion) {
    VXRActivitySharingProvider::shareContent(
        content, viewController, fromRect, settings,
        [completion = std::move(completion)](bool success, const std::string& type,
                                             const std::optional<VXRShareError>& error) {
            if (completion) {
                // An empty type becomes nullopt before adapting, so a dismissed sheet maps the
                // same way as one without a type.
                completion(success,
                           VXRActivitiesTypesAdapter::adaptUIActivity(
                               type.empty() ? std::nullopt : std::optional<std::string>(type)),
                           error);
            }
        });
}

void VXRShareAPI::shareContentToFacebook(const std::shared_ptr<IVXRShareable>& content,
                                         const std::shared_ptr<kit::ViewController>& from,
                                         VXRShareCompletion completion) {
    VXRFacebookSharingProvider::sharedProvider().shareContent(
        content, from,
        [completion = std::move(completion)](bool success,
                                             const std::optional<VXRShareError>& error) {
            if (completion) {
                // The provider's two-argument report gets the fixed Facebook type added.
                completion(success, VXRSharingActivityTypeFacebook, error);
            }
        });
}

void VXRShareAPI::shareContentToFBMessenger(const std::shared_ptr<IVXRShareable>& content) {
    VXRFacebookSharingProvider::sharedProvider().shareContentToFBMessenger(content);
}

bool VXRShareAPI::applicationDidFinishLaunching() {
    return VXRFacebookSharingProvider::sharedProvider().applicationDidFinishLaunching();
}

bool VXRShareAPI::applicationOpenURL(const std::string& url, const std::string& source) {
    return VXRFacebookSharingProvider::sharedProvider().applicationOpenURL(url, source);
}

void VXRShareAPI::installApplicationForwarding() {
    // Each forwarded call goes through sharedAPI() at call time rather than capturing an instance.
    TSNThirdParty::setShareComponent(
        {[] { return sharedAPI().applicationDidFinishLaunching(); },
         [](const std::string& url, const std::string& sourceApplication) {
             return sharedAPI().applicationOpenURL(url, sourceApplication);
         }});
}

void VXRShareAPI::resetForTesting() {
    // Clears the registered sharers as well as the Facebook singleton's state.
    m_sharers.clear();
    VXRFacebookSharingProvider::sharedProvider().resetForTesting();
}
