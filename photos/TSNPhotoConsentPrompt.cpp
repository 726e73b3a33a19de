#include "photos/TSNPhotoConsentPrompt.h"

#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/InfoValues.h"
#include "platform/base/Localization.h"
#include "platform/base/MainThread.h"
#include "platform/kit/AlertController.h"
#include "platform/sys/PhotoPermissions.h"

namespace {

std::string applicationName() {
    const std::string& name = base::Bundle::main().info().displayName();
    return name.empty() ? std::string("tessivane") : name;
}

/// The answer goes to the permissions from a worker, never from the main thread.
void deliverOffMain(const sys::ConsentPrompt::Answer& answer, bool granted) {
    base::DispatchQueue::global().async([answer, granted] { answer(granted); });
}

} // namespace

std::string TSNPhotoConsentPrompt::alertTitle() {
    return "\u201C" + applicationName() + "\u201D " +
           base::localized("Would Like to Access Your Photos");
}

std::string TSNPhotoConsentPrompt::alertMessage(const std::filesystem::path& folder) {
    return base::localized("Your photos are read from and new pictures are saved to the folder") +
           " \u201C" + folder.string() + "\u201D.";
}

void TSNPhotoConsentPrompt::askForPhotoAccess(const std::filesystem::path& folder, Answer answer) {
    TSN_ASSERT_MAIN_THREAD();
    auto alert = kit::AlertController::make(alertTitle(), alertMessage(folder));
    alert->addAction(
        kit::AlertAction::make(base::localized(kDenyTitle), kit::AlertActionStyle::Cancel,
                               [answer](kit::AlertAction&) { deliverOffMain(answer, false); }));
    auto allow =
        kit::AlertAction::make(base::localized(kAllowTitle), kit::AlertActionStyle::Default,
                               [answer](kit::AlertAction&) { deliverOffMain(answer, true); });
    alert->addAction(allow);
    alert->setPreferredAction(allow);
    m_alert = alert;
    alert->show();
}

void TSNInstallPhotoConsentPrompt(std::shared_ptr<sys::PhotoPermissions> permissions) {
    if (!permissions) {
        permissions = sys::PhotoPermissions::shared();
    }
    permissions->setConsentPrompt(std::make_shared<TSNPhotoConsentPrompt>());
}
