#pragma once

// The application delegate: creates the window and the root container at launch, starts the
// outside services, chooses the first screen by the photo-library authorization, registers for
// notifications, opens image files handed to the application, reacts to the foreground and to
// activation, and owns the content hub that every editor screen takes from it.
//
// Notification permission and remote notifications go through the desktop stand-in
// analytics::UserNotifications, which answers "not granted". Main thread.

#include "analytics/UserNotifications.h"
#include "app/TSNNavigationChildController.h"
#include "photos/TSNPhotoScreensHost.h"
#include "platform/base/Expected.h"
#include "platform/gfx/Image.h"
#include "platform/kit/Application.h"
#include "platform/kit/ApplicationDelegate.h"
#include "platform/kit/Window.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class TSNResourcesProvider;
class TSNSelectImageViewController;
struct TSNCropPicture;

class TSNAppDelegate : public kit::ApplicationDelegate,
                       public analytics::MessagingDelegate,
                       public TSNPhotoScreensHost,
                       public std::enable_shared_from_this<TSNAppDelegate> {
public:
    /// How long after launch a launch URL is opened.
    static constexpr double kLaunchURLDelay = 0.1;
    /// The system version from which the notification centre asks for permission.
    static constexpr const char* kNotificationCentreVersion = "10.0";

    using UserInfo = std::map<std::string, std::string>;
    enum class FetchResult { NewData, NoData, Failed };

    TSNAppDelegate();
    ~TSNAppDelegate() override;

    /// The application's delegate when it is a TSNAppDelegate.
    static std::shared_ptr<TSNAppDelegate> shared();

    // --- Application events --------------------------------------------------------------------
    bool didFinishLaunching(kit::Application& application,
                            const kit::LaunchOptions& options) override;
    bool openURL(kit::Application& application, const std::string& url,
                 const std::string& sourceApplication) override;
    void didBecomeActive(kit::Application& application) override;
    void willEnterForeground(kit::Application& application) override;
    /// The older systems' answer to the notification-settings registration (granted types).
    void applicationDidRegisterUserNotificationSettings(kit::Application& application,
                                                        unsigned grantedTypes);
    void applicationDidReceiveRemoteNotification(kit::Application& application,
                                                 const UserInfo& userInfo);
    /// As above; `completionHandler` is always called (NoData).
    void applicationDidReceiveRemoteNotificationFetchCompletionHandler(
        kit::Application& application, const UserInfo& userInfo,
        const std::function<void(FetchResult)>& completionHandler);
    void messagingDidRefreshRegistrationToken(const std::string& token) override;

    // --- Operations ----------------------------------------------------------------------------
    /// Notification registration (badge, sound and alert).
    void activateFirebase() override;
    /// Asks for photo access; the answer reloads the shared library's albums whatever it is.
    void activateLibrary() override;
    /// Opens the file handed over while photo access was still undecided, if any.
    void photoAccessDidHandOver() override;
    /// Opens an image file URL in a new photo roll that becomes the only screen; false for no
    /// URL or one the photo roll cannot handle. While photo access is undecided the user is
    /// asked first and the file opens after the answer. The file is read and decoded on a worker
    /// (reduced to the crop screen's cap); the roll replaces the screens when it arrives. A file
    /// that cannot be read is refused with a short message and changes nothing (the URL still
    /// counts as handled).
    bool handleOpenInURL(const std::optional<std::string>& url);
    /// The file waiting for the access question's answer, if any.
    const std::optional<std::string>& pendingOpenURL() const { return m_pendingOpenURL; }
    /// The name and the message of the last refused file (empty when none).
    const std::string& lastOpenFailure() const { return m_lastOpenFailure; }

    /// The content hub, made on the first call.
    TSNResourcesProvider& resourceProvider();
    std::shared_ptr<TSNResourcesProvider> sharedResourceProvider() {
        return resourceProvider(), m_resourceProvider;
    }
    bool hasResourceProvider() const { return m_resourceProvider != nullptr; }
    const std::shared_ptr<TSNNavigationChildController>& navigationController() const {
        return m_navigationController;
    }
    std::shared_ptr<kit::Window> window() const override { return m_window; }
    bool isFirebaseActive() const { return m_isFirebaseActive; }
    const kit::LaunchOptions& localLaunchOptions() const { return m_localLaunchOptions; }

private:
    void openedPictureDidArrive(const std::shared_ptr<TSNSelectImageViewController>& roll,
                                const std::string& url,
                                const base::Expected<TSNCropPicture>& picture);
    /// Tells the user that the photo file `name` cannot be opened.
    void refuseOpenedFile(const std::string& name);

    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_navigationController;
    std::shared_ptr<TSNResourcesProvider> m_resourceProvider;
    kit::LaunchOptions m_localLaunchOptions;
    kit::Application* m_localApplication = nullptr;
    bool m_isFirebaseActive = false;
    std::optional<std::string> m_pendingOpenURL;
    std::string m_lastOpenFailure;
};
