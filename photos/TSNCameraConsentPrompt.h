#pragma once

// The in-app question before the camera is used the first time: an alert over the window with
// "Don't Allow" and "OK". The answer is handed to the camera permissions from a worker thread.

#include "platform/sys/Camera.h"

#include <memory>
#include <string>

namespace kit {
class AlertController;
}

class TSNCameraConsentPrompt : public sys::CameraConsentPrompt {
public:
    /// “<application name>” Would Like to Access the Camera
    static std::string alertTitle();

    void askForCameraAccess(Answer answer) override;
    std::shared_ptr<kit::AlertController> currentAlert() const { return m_alert.lock(); }

private:
    std::weak_ptr<kit::AlertController> m_alert;
};

/// Installs a TSNCameraConsentPrompt in `permissions` (the application's when null).
void TSNInstallCameraConsentPrompt(std::shared_ptr<sys::CameraPermissions> permissions = nullptr);
