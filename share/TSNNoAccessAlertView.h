#pragma once

// The alert for a missing permission. Type 0 is the camera: "Please, allow access to Camera for
// %@ in device settings."; type 1 is photo access: "Please allow access to Photos for %@ in
// device settings.", each with the application's name, a Cancel button and a Settings button
// that opens the application's settings; the action callback runs after either button. Any
// other type has no message.
//
// show() puts a toolkit alert on screen ("No Access", the message, "Cancel" and "Settings"),
// logs the message and records the alert (shownAlerts); a button, or answer() from code, ends
// it. "Settings" opens what setSettingsOpener installed (on the desktop: the application's own
// photo-access screen). The alert keeps itself alive while it is shown. Main thread.

namespace kit {
class AlertController;
}

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TSNNoAccessAlertView : public std::enable_shared_from_this<TSNNoAccessAlertView> {
public:
    enum AlertType : int { CameraAccess = 0, PhotoAccess = 1 };
    enum class Button { Cancel, Settings };

    /// initWithAlertType.
    static std::shared_ptr<TSNNoAccessAlertView> make(int alertType);

    explicit TSNNoAccessAlertView(int alertType);

    int alertType() const { return m_alertType; }
    /// The localised message (empty for an unknown type).
    std::string message() const;

    void setActionCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    void show();
    bool isShown() const { return m_shown; }
    /// The user's button: Settings would open the application's settings; then the callback.
    void answer(Button button);

    /// The road every no-access alert takes: the in-app messages are switched off, so no spot
    /// shows over the alert, and either button starts them again (then runs `then`, if any).
    static std::shared_ptr<TSNNoAccessAlertView>
    showPausingMessages(int alertType, std::function<void()> then = {});

    /// What "Settings" opens; nothing (a log line) until one is installed.
    static void setSettingsOpener(std::function<void()> opener);

    /// The toolkit alert on screen for it (null when not shown).
    std::shared_ptr<kit::AlertController> alertController() const { return m_alert; }

    /// The alerts shown and not yet answered, oldest first.
    static std::vector<std::shared_ptr<TSNNoAccessAlertView>> shownAlerts();
    static void resetForTesting();

private:
    int m_alertType;
    bool m_shown = false;
    std::function<void()> m_callback;
    std::shared_ptr<kit::AlertController> m_alert;
};
