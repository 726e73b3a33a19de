/*
 * Implements the share chain's own activities. Each one first decides in
 * canPerformWithActivityItems whether it can run. Its perform then gathers the picture and texts
 * through prepareWithActivityItems and hands them on. Open In writes a JPEG hand-off file and
 * shows the application chooser. The photo-sharing activity builds a QDLInstagramShare, which
 * writes its own hand-off file in prepareData and offers it in open. Messenger passes the picture
 * to the social-network client. Open In and the photo-sharing activity post the removal
 * notification before handing over, and all three report their outcome through activityDidFinish.
 */
#include "share/QDLShareActivities.h"

#include "platform/base/NotificationCenter.h"
#include "platform/sys/DesktopServices.h"
#include "platform/sys/HandoffFiles.h"
#include "platform/gfx/ImageCodec.h"
#include "share/VXRDesktopActivities.h"
#include "share/VXRSocialNetworkClient.h"

bool QDLBaseShareActivity::canPerformWithActivityItems(const VXRActivityContext& context) {
    // Only the first picture counts: a context whose first image is null is refused, whatever
    // texts it holds.
    return !context.firstImage().isNull();
}

void QDLBaseShareActivity::prepareWithActivityItems(const VXRActivityContext& context) {
    m_shareImage = context.firstImage();
    // Cleared first, so a second prepare does not append to the texts of an earlier one.
    m_shareString.clear();
    for (const auto& item : context.items) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            // Example: texts "a" and "b" give "a b", and pictures between them are skipped; an
            // empty text that follows another still adds a space, so "a", "", "b" gives "a  b".
            if (!m_shareString.empty()) {
                m_shareString += ' ';
            }
            m_shareString += *text;
        }
    }
}

// --- Open In ----------------------------------------------------------------------------------

bool QDLActivityOpenIn::canPerformWithActivityItems(const VXRActivityContext& context) {
    if (!QDLBaseShareActivity::canPerformWithActivityItems(context)) {
        return false;
    }
    // The probe: the picture can be written, and some application opens pictures.
    auto probe = vxr_writeHandoffJpeg(context.firstImage(), "temp", 1.0);
    if (!probe) {
        return false;
    }
    // The probe file exists only to test writing, so an error while removing it is ignored.
    std::error_code ignored;
    std::filesystem::remove(*probe, ignored);
    // Offered only when at least one application is registered for the picture type.
    return !sys::DesktopServices::shared()->applicationsForType(VXRApplicationChooser::kImageType)
                .empty();
}

void QDLActivityOpenIn::perform(const VXRActivityContext& context,
                                const std::shared_ptr<kit::ViewController>& presenter) {
    // perform fills shareImage from its own context rather than relying on an earlier prepare.
    prepareWithActivityItems(context);
    // A full-quality file under a different prefix than the probe; a failed write ends the
    // activity as not completed.
    const auto file = vxr_writeHandoffJpeg(shareImage(), "share", 1.0);
    if (!file) {
        activityDidFinish(false);
        return;
    }
    // Posted so that a listening share handler takes its sheet away before the chooser is shown.
    base::NotificationCenter::defaultCenter().post(
        kActivityNotificationRemoveUIActivityViewController);
    // The strong reference keeps the activity alive until the chooser reports whether an
    // application was launched.
    auto self = shared_from_this();
    VXRApplicationChooser::present(presenter, *file, VXRApplicationChooser::kImageType,
                                   [self](bool launched) { self->activityDidFinish(launched); });
}

// --- Instagram --------------------------------------------------------------------------------

bool QDLActivityInstagram::canPerformWithActivityItems(const VXRActivityContext& context) {
    return QDLInstagramShare::isAvailibleInstagramApp() &&
           QDLBaseShareActivity::canPerformWithActivityItems(context);
}

void QDLActivityInstagram::perform(const VXRActivityContext& context,
                                   const std::shared_ptr<kit::ViewController>& presenter) {
    prepareWithActivityItems(context);
    // A new share object for each perform; it holds the presenter only weakly.
    auto share = std::make_shared<QDLInstagramShare>(shareImage(), presenter);
    // An empty joined text leaves the caption unset rather than setting an empty one.
    if (!shareString().empty()) {
        share->setText(shareString());
    }
    if (!share->prepareData()) {
        activityDidFinish(false);
        return;
    }
    base::NotificationCenter::defaultCenter().post(
        kActivityNotificationRemoveUIActivityViewController);
    // Unlike Open In, the activity is held weakly here: if it is gone when the hand-over ends, no
    // finish is reported. The lambda's strong copy of share keeps the share object alive until the
    // completion runs.
    std::weak_ptr<VXRActivity> weakSelf = shared_from_this();
    share->open([weakSelf, share](bool handedOver) {
        if (const auto self = weakSelf.lock()) {
            self->activityDidFinish(handedOver);
        }
    });
}

// --- Messenger --------------------------------------------------------------------------------

bool QDLActivityFacebookMessenger::canPerformWithActivityItems(const VXRActivityContext& context) {
    return VXRSocialNetworkClient::shared()->messengerCanShareImages() &&
           QDLBaseShareActivity::canPerformWithActivityItems(context);
}

void QDLActivityFacebookMessenger::perform(const VXRActivityContext& context,
                                           const std::shared_ptr<kit::ViewController>&) {
    prepareWithActivityItems(context);
    const auto client = VXRSocialNetworkClient::shared();
    // Checked again at perform time instead of relying on the answer given when the sheet was
    // built.
    if (!client->messengerCanShareImages()) {
        activityDidFinish(false);
        return;
    }
    // The activity is reported finished before the picture is handed to the client, so the
    // reported result is not the hand-over's outcome.
    activityDidFinish(true);
    client->messengerShareImage(shareImage(), VXRMessengerContext{});
}

// --- QDLInstagramShare ------------------------------------------------------------------------

QDLInstagramShare::QDLInstagramShare(gfx::Image image, std::weak_ptr<kit::ViewController> presenter)
    : m_image(std::move(image)), m_presenter(std::move(presenter)) {}

bool QDLInstagramShare::isAvailibleInstagramApp() {
    return VXRSocialNetworkClient::shared()->canOpenInstagram();
}

bool QDLInstagramShare::prepareData() {
    // A null picture, a failed encode and a failed write each return false without touching m_url.
    if (m_image.isNull()) {
        return false;
    }
    auto jpeg = gfx::encodeJpeg(m_image, 1.0);
    if (!jpeg) {
        return false;
    }
    // Written with the .igo extension under a unique name in the hand-off folder.
    auto written = sys::HandoffFiles::write("instagram", ".igo", *jpeg);
    if (!written) {
        return false;
    }
    m_url = *written;
    return true;
}

void QDLInstagramShare::open(std::function<void(bool)> completion) {
    // Without a prepared file the completion reports false at once; a null completion is skipped.
    if (!m_url) {
        if (completion) {
            completion(false);
        }
        return;
    }
    // The presenter may be gone by now, in which case lock yields null and that is what the client
    // receives.
    VXRSocialNetworkClient::shared()->offerToInstagram(*m_url, m_text, m_presenter.lock(), {},
                                                       std::move(completion));
}
