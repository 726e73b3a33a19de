/*
 * Builds, shows and returns alerts for the share component. Each helper makes a VXRAlert and runs
 * the title, the message and every button title through vxr_localizedString. It then attaches a
 * cancel button and calls show() before handing the alert back, so callers receive an alert that
 * is already on screen. The settings variant adds one more button whose action asks the shared
 * application to open the desktop settings URL. The three fixed-text helpers only forward their
 * literal keys to showAlertWithTitle.
 */
#include "share/VXRShareAlerts.h"

#include "platform/kit/Application.h"
#include "platform/sys/DesktopServices.h"
#include "share/NSBundle+VXRBundle.h"
#include "share/VXRAlert.h"

std::shared_ptr<VXRAlert> VXRShareAlerts::showAlertWithTitle(const std::string& title,
                                                             const std::string& message,
                                                             const std::string& cancelButtonTitle) {
    auto alert = VXRAlert::make();
    alert->setTitle(vxr_localizedString(title));
    alert->setMessage(vxr_localizedString(message));
    // The cancel button gets only a title and the value 0, with no action of its own.
    alert->setCancelButton(
        VXRAlertButton::alertButtonWithTitle(vxr_localizedString(cancelButtonTitle), 0));
    alert->show();
    return alert;
}

std::shared_ptr<VXRAlert>
VXRShareAlerts::showSettingsAlertWithTitle(const std::string& title, const std::string& message,
                                           const std::string& settingsButtonTitle,
                                           const std::string& cancelButtonTitle) {
    auto alert = VXRAlert::make();
    alert->setTitle(vxr_localizedString(title));
    alert->setMessage(vxr_localizedString(message));
    // addButton runs before setCancelButton. The action ignores the button it is handed and only
    // calls openExternalURL with the settings URL.
    alert->addButton(VXRAlertButton::alertButtonWithTitle(
        vxr_localizedString(settingsButtonTitle), 0, [](VXRAlertButton&) {
            kit::Application::shared().openExternalURL(sys::DesktopServices::kSettingsURL);
        }));
    alert->setCancelButton(
        VXRAlertButton::alertButtonWithTitle(vxr_localizedString(cancelButtonTitle), 0));
    alert->show();
    return alert;
}

std::shared_ptr<VXRAlert> VXRShareAlerts::showNoFBAppAlert() {
    // These are untranslated keys; showAlertWithTitle localises them.
    return showAlertWithTitle("No Facebook Account Found",
                              "You need to install Facebook's app to share.", "Ok");
}

std::shared_ptr<VXRAlert> VXRShareAlerts::showNoMessengerAppAlert() {
    return showAlertWithTitle("No Messenger Found", "You need to install Messenger to share.",
                              "Ok");
}

std::shared_ptr<VXRAlert> VXRShareAlerts::showFailedFBSharingAlert() {
    return showAlertWithTitle("Warning", "Failed to share", "Ok");
}
