/*
 * Builds the alert that asks whether the camera may be used, and installs it as the consent prompt
 * of the camera permissions. askForCameraAccess titles the alert with the application's display
 * name and adds a cancel "deny" action and a default "allow" action, whose titles come from
 * TSNPhotoConsentPrompt. It reports the choice through the Answer on the global dispatch queue.
 * The prompt keeps the alert only by a weak reference, so currentAlert returns it only while
 * something else still holds the alert.
 */
#include "photos/TSNCameraConsentPrompt.h"

#include "photos/TSNPhotoConsentPrompt.h"
#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/kit/AlertAction.h"
#include "platform/kit/AlertController.h"

std::string TSNCameraConsentPrompt::alertTitle() {
    return "\u201C" + base::Bundle::main().info().displayName() + "\u201D " +
           base::localized("Would Like to Access the Camera");
}

void TSNCameraConsentPrompt::askForCameraAccess(Answer answer) {
    // Both buttons answer through this lambda. It posts the call to the global queue, so the
    // permissions get the answer from a worker rather than inside the button's action.
    const auto deliver = [answer](bool granted) {
        base::DispatchQueue::global().async([answer, granted] { answer(granted); });
    };
    auto alert = kit::AlertController::make(
        alertTitle(), base::localized("Pictures you take are opened in the editor."));
    alert->addAction(kit::AlertAction::make(base::localized(TSNPhotoConsentPrompt::kDenyTitle),
                                            kit::AlertActionStyle::Cancel,
                                            [deliver](kit::AlertAction&) { deliver(false); }));
    auto allow = kit::AlertAction::make(base::localized(TSNPhotoConsentPrompt::kAllowTitle),
                                        kit::AlertActionStyle::Default,
                                        [deliver](kit::AlertAction&) { deliver(true); });
    alert->addAction(allow);
    // Allow is both added and marked preferred, so it is the alert's default choice while deny
    // stays the cancel action.
    alert->setPreferredAction(allow);
    // Weak reference only: the prompt does not keep the alert alive once it is dismissed.
    m_alert = alert;
    alert->show();
}

void TSNInstallCameraConsentPrompt(std::shared_ptr<sys::CameraPermissions> permissions) {
    // A null argument selects the application's shared camera permissions.
    if (!permissions) {
        permissions = sys::CameraPermissions::shared();
    }
    permissions->setConsentPrompt(std::make_shared<TSNCameraConsentPrompt>());
}
