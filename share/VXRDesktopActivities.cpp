/*
 * Implements the four desktop activities and the helpers they share. canPerform checks the
 * context: every activity needs a non-null first image, except Copy, which also accepts text.
 * perform moves the slow steps (encoding, writing handoff files, asking desktop services) to the
 * global queue, then shows feedback on the main queue and calls activityDidFinish with success or
 * a VXRShareError. Open With hands the written file to VXRApplicationChooser, which lists the
 * applications for the type in an action sheet and reports once through a self-clearing callback.
 * Failures are shown with vxr_showShortMessage, an alert that keeps itself alive while shown.
 */
#include "share/VXRDesktopActivities.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/ProgressHUD.h"
#include "platform/sys/DesktopServices.h"
#include "platform/sys/HandoffFiles.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNImageGalleryProvider.h"
#include "share/TSNLastSavedPicture.h"
#include "share/TSNNoAccessAlertView.h"
#include "share/VXRActionSheetController.h"
#include "share/VXRAlert.h"

namespace {

constexpr const char* kVXRDesktopActivitiesLog = "share.activity";

// Every failure here except missing picture-library access uses code 1, with the reason as its
// message.
VXRShareError handoffError(const std::string& message) {
    return VXRShareError{1, message};
}

} // namespace

// Returns null for a null image, a failed encoding or a failed write, logging the last two; the
// quality goes to the encoder unchanged.
std::optional<std::filesystem::path> vxr_writeHandoffJpeg(const gfx::Image& image,
                                                          const std::string& stem, double quality) {
    if (image.isNull()) {
        return std::nullopt;
    }
    auto jpeg = gfx::encodeJpeg(image, quality);
    if (!jpeg) {
        base::Log::warning(kVXRDesktopActivitiesLog,
                           "cannot encode the picture: " + jpeg.error().describe());
        return std::nullopt;
    }
    // HandoffFiles names the file from the stem and the ".jpg" suffix.
    auto path = sys::HandoffFiles::write(stem, ".jpg", *jpeg);
    if (!path) {
        base::Log::warning(kVXRDesktopActivitiesLog,
                           "cannot write the picture: " + path.error().describe());
        return std::nullopt;
    }
    return *path;
}

void vxr_showShortMessage(const std::string& title, const std::string& message) {
    // The alert keeps itself alive while shown, so this local may go out of scope right after
    // show.
    auto alert = VXRAlert::make();
    alert->setTitle(title);
    alert->setMessage(message);
    // The only button is a cancel button without a handler, so tapping it just closes the alert.
    alert->setCancelButton(VXRAlertButton::alertButtonWithTitle("Ok"));
    alert->show();
}

// --- Save to Pictures -------------------------------------------------------------------------

VXRSaveToPicturesActivity::VXRSaveToPicturesActivity(std::shared_ptr<TSNImageGalleryProvider> saver)
    : m_saver(std::move(saver)) {}

bool VXRSaveToPicturesActivity::canPerformWithActivityItems(const VXRActivityContext& context) {
    return !context.firstImage().isNull();
}

void VXRSaveToPicturesActivity::perform(const VXRActivityContext& context,
                                        const std::shared_ptr<kit::ViewController>&) {
    // The cast presumes this object is owned by a shared_ptr of this type.
    auto self = std::static_pointer_cast<VXRSaveToPicturesActivity>(shared_from_this());
    const auto image = context.firstImage();
    // The picture Send has just saved is not written a second time.
    base::DispatchQueue::global().async([self, image] {
        const bool saved = TSNLastSavedPicture::isLastSaved(image);
        base::DispatchQueue::main().async([self, image, saved] {
            if (saved) {
                kit::ProgressHUD::showSuccessWithText("Already saved to Pictures");
                self->activityDidFinish(true);
                return;
            }
            self->save(image);
        });
    });
}

void VXRSaveToPicturesActivity::save(const gfx::Image& image) {
    // Without an injected provider, a default one is made for each save.
    auto saver = m_saver ? m_saver : TSNImageGalleryProvider::make();
    auto self = shared_from_this();
    saver->saveImageToGalleryWithFile(
        image,
        [self, image](const std::filesystem::path& file) {
            kit::ProgressHUD::showSuccessWithText("Saved to Pictures");
            self->activityDidFinish(true);
            // Remembered after success has been reported; the sample and digest are computed on
            // the global queue, so a later perform with the same picture finds it through
            // isLastSaved.
            base::DispatchQueue::global().async([image, file] {
                TSNLastSavedPicture::remember(TSNEditorShareController::pixelSample(image),
                                              TSNEditorShareController::pixelDigest(image), file);
            });
        },
        [self] {
            // Missing library access uses code 2 and shows the access message instead of the short
            // alert.
            TSNNoAccessAlertView::showPausingMessages(TSNNoAccessAlertView::PhotoAccess);
            self->activityDidFinish(false, VXRShareError{2, "no access to the picture library"});
        },
        [self](const std::string& reason) {
            vxr_showShortMessage("Picture not saved", "The picture was not saved. " + reason);
            self->activityDidFinish(false, handoffError(reason));
        });
}

// --- Copy -------------------------------------------------------------------------------------

bool VXRCopyActivity::canPerformWithActivityItems(const VXRActivityContext& context) {
    // Either a picture or non-empty text for this activity type is enough.
    return !context.firstImage().isNull() || !context.text(activityType()).empty();
}

void VXRCopyActivity::perform(const VXRActivityContext& context,
                              const std::shared_ptr<kit::ViewController>&) {
    const auto image = context.firstImage();
    if (image.isNull()) {
        // With no picture, only the text is copied, straight away and on the calling thread.
        kit::Application::shared().setClipboardText(context.text(activityType()));
        kit::ProgressHUD::showSuccessWithText("Copied");
        activityDidFinish(true);
        return;
    }
    auto self = shared_from_this();
    base::DispatchQueue::global().async([self, image] {
        sys::HandoffResult result;
        // A picture goes to the clipboard as PNG; an encoding failure is reported as a failed
        // result.
        if (auto png = gfx::encodePng(image)) {
            result = sys::DesktopServices::shared()->copyImagePng(*png);
        } else {
            result = sys::HandoffResult::failure("The picture could not be encoded.");
        }
        base::DispatchQueue::main().async([self, result] {
            if (!result.ok) {
                vxr_showShortMessage("Copy", result.message);
                self->activityDidFinish(false, handoffError(result.message));
                return;
            }
            kit::ProgressHUD::showSuccessWithText("Picture copied");
            self->activityDidFinish(true);
        });
    });
}

// --- Mail -------------------------------------------------------------------------------------

bool VXRMailActivity::canPerformWithActivityItems(const VXRActivityContext& context) {
    return !context.firstImage().isNull();
}

void VXRMailActivity::perform(const VXRActivityContext& context,
                              const std::shared_ptr<kit::ViewController>&) {
    auto self = shared_from_this();
    const auto image = context.firstImage();
    // A missing subject becomes an empty string.
    const auto subject = context.subject.value_or(std::string{});
    const auto body = context.text(activityType());
    base::DispatchQueue::global().async([self, image, subject, body] {
        sys::HandoffResult result;
        // The body text and the subject go with the written file; if the file cannot be written,
        // desktop services are not asked.
        if (const auto file = vxr_writeHandoffJpeg(image, "picture")) {
            result = sys::DesktopServices::shared()->mail(*file, subject, body);
        } else {
            result = sys::HandoffResult::failure("The picture could not be written.");
        }
        base::DispatchQueue::main().async([self, result] {
            if (!result.ok) {
                vxr_showShortMessage("Mail", result.message);
                self->activityDidFinish(false, handoffError(result.message));
                return;
            }
            // Success shows no message here.
            self->activityDidFinish(true);
        });
    });
}

// --- Open With --------------------------------------------------------------------------------

bool VXROpenWithActivity::canPerformWithActivityItems(const VXRActivityContext& context) {
    return !context.firstImage().isNull();
}

void VXROpenWithActivity::perform(const VXRActivityContext& context,
                                  const std::shared_ptr<kit::ViewController>& presenter) {
    auto self = shared_from_this();
    const auto image = context.firstImage();
    // The presenter is held weakly, so queued work does not keep a closed presenter alive.
    base::DispatchQueue::global().async([self, image, weakPresenter = std::weak_ptr(presenter)] {
        const auto file = vxr_writeHandoffJpeg(image, "picture");
        base::DispatchQueue::main().async([self, file, weakPresenter] {
            if (!file) {
                vxr_showShortMessage("Open With", "The picture could not be written.");
                // The error message is "not written", while the alert shows the fuller text.
                self->activityDidFinish(false, handoffError("not written"));
                return;
            }
            VXRApplicationChooser::present(
                weakPresenter.lock(), *file, VXRApplicationChooser::kImageType,
                [self](bool launched) { self->activityDidFinish(launched); });
        });
    });
}

// --- Application chooser ----------------------------------------------------------------------

void VXRApplicationChooser::present(const std::shared_ptr<kit::ViewController>& presenter,
                                    const std::filesystem::path& file, const std::string& mimeType,
                                    std::function<void(bool launched)> completion) {
    // The completion is shared and exchanged for null on first use, so whichever path ends first
    // (cancel, a choice, or an early exit) calls it once and any later call finds nothing.
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(completion));
    auto done = [finish](bool launched) {
        if (auto callback = std::exchange(*finish, nullptr)) {
            callback(launched);
        }
    };
    base::DispatchQueue::global().async([weakPresenter = std::weak_ptr(presenter), file, mimeType,
                                         done] {
        auto applications = sys::DesktopServices::shared()->applicationsForType(mimeType);
        base::DispatchQueue::main().async([weakPresenter, file, mimeType, done,
                                           applications = std::move(applications)] {
            const auto shownFrom = weakPresenter.lock();
            // A presenter that has gone ends silently with false; no applications ends with a
            // message, then false.
            if (applications.empty() || !shownFrom) {
                if (applications.empty()) {
                    vxr_showShortMessage("Open With", "No application for pictures is installed.");
                }
                done(false);
                return;
            }
            std::vector<VXRActionSheetController::Choice> choices;
            for (const auto& application : applications) {
                choices.push_back(
                    {application.name, [application, file, mimeType, done] {
                         base::DispatchQueue::global().async([application, file, mimeType, done] {
                             const auto result = sys::DesktopServices::shared()->openWith(
                                 application.id, mimeType, file);
                             base::DispatchQueue::main().async([result, done] {
                                 if (!result.ok) {
                                     vxr_showShortMessage("Open With", result.message);
                                 }
                                 // Failure shows the service's message; either way the result
                                 // reaches the completion.
                                 done(result.ok);
                             });
                         });
                     }});
            }
            auto sheet = VXRActionSheetController::make("Open With", std::move(choices),
                                                        [done] { done(false); });
            shownFrom->presentViewController(sheet, true);
        });
    });
}
