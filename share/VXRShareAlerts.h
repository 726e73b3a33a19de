#pragma once

// The share component's alerts (texts through its strings table), shown above everything.

#include <memory>
#include <string>

class VXRAlert;

class VXRShareAlerts {
public:
    /// An alert with the title, the message and a cancel button with that title; shown.
    static std::shared_ptr<VXRAlert> showAlertWithTitle(const std::string& title,
                                                        const std::string& message,
                                                        const std::string& cancelButtonTitle);
    /// The same with a further button that opens the application's settings page.
    static std::shared_ptr<VXRAlert>
    showSettingsAlertWithTitle(const std::string& title, const std::string& message,
                               const std::string& settingsButtonTitle,
                               const std::string& cancelButtonTitle);
    /// "No Facebook Account Found" / "You need to install Facebook's app to share." / "Ok".
    static std::shared_ptr<VXRAlert> showNoFBAppAlert();
    /// "No Messenger Found" / "You need to install Messenger to share." / "Ok".
    static std::shared_ptr<VXRAlert> showNoMessengerAppAlert();
    /// "Warning" / "Failed to share" / "Ok".
    static std::shared_ptr<VXRAlert> showFailedFBSharingAlert();
};
