/*
 * Runs the application's launch and its later events. At launch it builds the window and a
 * navigation container whose only child is either the library-access screen or the photo roll,
 * depending on whether photo authorization is still needed. Only when authorization is not needed
 * does it register for notifications and start the messages manager. Image URLs, from the launch
 * options after a short delay or from openURL, go through handleOpenInURL: it either parks the URL
 * in m_pendingOpenURL until photoAccessDidHandOver, or reads the picture and lets
 * openedPictureDidArrive put the roll on screen. Failures reach refuseOpenedFile, and callbacks
 * hold the delegate weakly so they do nothing once it is gone.
 */
#include "app/TSNAppDelegate.h"

#include "analytics/TSNStats.h"
#include "analytics/TSNThirdParty.h"
#include "app/TSNToastView.h"
#include "app/TSNUserSessionManager.h"
#include "content/TSNResourcesProvider.h"
#include "photos/TSNAccessLibraryViewController.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNSelectImageViewController.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/Version.h"
#include "platform/kit/Device.h"
#include "platform/kit/Screen.h"
#include "platform/sys/PhotoStore.h"
#include "promotion/messages/TSNNotecastManager.h"

namespace {

constexpr const char* kTSNAppDelegateLog = "app.delegate";
constexpr const char* kOtherSource = "Other";
constexpr const char* kPushSource = "Push";
constexpr unsigned kBadgeSoundAlert = analytics::UserNotifications::kBadge |
                                      analytics::UserNotifications::kSound |
                                      analytics::UserNotifications::kAlert;

// Falls back to "Other" both when no source was given and when it is empty, so an empty
// sourceApplication from openURL is logged as "Other".
std::string sourceOrOther(const std::optional<std::string>& source) {
    return source && !source->empty() ? *source : std::string(kOtherSource);
}

} // namespace

TSNAppDelegate::TSNAppDelegate() = default;
TSNAppDelegate::~TSNAppDelegate() = default;

// Empty when the application has no delegate or one of another type, because dynamic_pointer_cast
// yields an empty pointer on a failed cast.
std::shared_ptr<TSNAppDelegate> TSNAppDelegate::shared() {
    return std::dynamic_pointer_cast<TSNAppDelegate>(kit::Application::shared().delegate());
}

// --- Application events ----------------------------------------------------------------------

bool TSNAppDelegate::didFinishLaunching(kit::Application& application,
                                        const kit::LaunchOptions& options) {
    TSN_ASSERT_MAIN_THREAD();
    // Before anything else, whatever becomes of the messages: the version history (it was kept
    // only once the messages client started, never with no messages service configured).
    TSNNotecastManager::instance().recordVersionHistory();
    // The window comes first: the outside services started next are given it.
    m_window = kit::Window::make(kit::Screen::main().bounds());
    TSNThirdParty::configure();
    m_localLaunchOptions = options;
    m_localApplication = &application;
    // shared_from_this needs the delegate to be owned by a shared_ptr before launch; otherwise it
    // throws std::bad_weak_ptr.
    TSNPhotoScreensHost::setCurrent(shared_from_this());

    // Read once, so the first screen and the service start-up below act on the same answer.
    const bool needAuthorization = VXRPhotoLibrary::needAuthorization();
    std::shared_ptr<kit::ViewController> firstScreen;
    if (needAuthorization) {
        firstScreen = TSNAccessLibraryViewController::make();
    } else {
        firstScreen = TSNSelectImageViewController::make(0);
    }
    // The container must exist before any URL is handled, since handleOpenInURL refuses every URL
    // while m_navigationController is null.
    m_navigationController = TSNNavigationChildController::make();
    m_navigationController->setChildViewController(firstScreen);
    m_window->setRootViewController(m_navigationController);

    // While authorization is pending, neither notifications nor the messages manager start here;
    // willEnterForeground later starts the manager with no permission check.
    if (!needAuthorization) {
        activateFirebase();
        if (VXRPhotoLibrary::hasPhotosPermission()) {
            TSNNotecastManager::instance().start();
        }
    }
    // Only forces the session manager singleton to exist during launch; the reference is
    // discarded.
    static_cast<void>(TSNUserSessionManager::sharedManager());
    // A save killed before its photo got its name left a hidden file in the application's
    // album: cleared on a worker (the store does nothing without access).
    sys::PhotoStore::shared()->removeUnfinishedSaves();

    // The deeplink is logged at once, but opening waits kLaunchURLDelay (0.1 s) on the main queue,
    // so it runs after makeKeyAndVisible and the rest of this method.
    if (options.url) {
        TSNStats::logStartFromDeeplinkWithSource(sourceOrOther(options.sourceApplication));
        std::weak_ptr<TSNAppDelegate> weakSelf = shared_from_this();
        base::DispatchQueue::main().after(kLaunchURLDelay, [weakSelf, url = *options.url] {
            const auto self = weakSelf.lock();
            // A taken URL ends here even if its picture later fails to read;
            // openedPictureDidArrive reports that case itself.
            if (!self || self->handleOpenInURL(url)) {
                return;
            }
            // A file given at launch that is no photo we can open (another type, or missing):
            // the user asked for it, so say so.
            if (const auto path = TSNSelectImageViewController::filePathOfURL(url)) {
                base::Log::warning(kTSNAppDelegateLog,
                                   "cannot open " + path->string() + ": not a JPEG or PNG photo");
                self->refuseOpenedFile(path->filename().string());
            }
        });
    }
    m_window->makeKeyAndVisible();
    resourceProvider().loadNetworkResources();
    // The launch result is whatever the outside services answer, not the outcome of the steps
    // above.
    return TSNThirdParty::applicationDidFinishLaunchingWithOptions(application, options);
}

bool TSNAppDelegate::openURL(kit::Application& application, const std::string& url,
                             const std::string& sourceApplication) {
    TSN_ASSERT_MAIN_THREAD();
    // The deeplink is logged whether or not the URL is taken. The order is own handling first,
    // then the outside services, then a refusal for file paths.
    const bool taken = handleOpenInURL(url);
    TSNStats::logStartFromDeeplinkWithSource(sourceOrOther(sourceApplication));
    if (taken) {
        return true;
    }
    if (TSNThirdParty::applicationOpenURL(application, url, sourceApplication, {})) {
        return true;
    }
    // A file dropped on the window that is no photo we can open is not handled, but the user
    // hears of it as of one given at launch, instead of nothing happening at all.
    if (const auto path = TSNSelectImageViewController::filePathOfURL(url)) {
        base::Log::warning(kTSNAppDelegateLog,
                           "cannot open " + path->string() + ": not a JPEG or PNG photo");
        refuseOpenedFile(path->filename().string());
    }
    return false;
}

void TSNAppDelegate::didBecomeActive(kit::Application& application) {
    TSNThirdParty::applicationDidBecomeActive(application);
}

void TSNAppDelegate::willEnterForeground(kit::Application& application) {
    TSN_ASSERT_MAIN_THREAD();
    // Runs on every return to the foreground, also when photo access was never granted, unlike the
    // checks at launch.
    TSNNotecastManager::instance().start();
    resourceProvider().loadNetworkResources();
    TSNThirdParty::applicationWillEnterForeground(application);
}

void TSNAppDelegate::applicationDidRegisterUserNotificationSettings(kit::Application& application,
                                                                    unsigned grantedTypes) {
    static_cast<void>(application);
    // Permission answers are logged only in the first session.
    if (TSNUserSessionManager::sharedManager().isFirstSession()) {
        TSNStats::logNotificationsPermissionWithAccess(grantedTypes != 0);
    }
}

void TSNAppDelegate::applicationDidReceiveRemoteNotification(kit::Application& application,
                                                             const UserInfo& userInfo) {
    static_cast<void>(application);
    static_cast<void>(userInfo);
    // The payload is ignored: every push resets the badge and counts as a start from the "Push"
    // source.
    TSNThirdParty::resetParseBadge();
    TSNStats::logStartFromDeeplinkWithSource(kPushSource);
}

void TSNAppDelegate::applicationDidReceiveRemoteNotificationFetchCompletionHandler(
    kit::Application& application, const UserInfo& userInfo,
    const std::function<void(FetchResult)>& completionHandler) {
    // Handled like a plain push, then always answered NoData, whatever the payload was.
    applicationDidReceiveRemoteNotification(application, userInfo);
    if (completionHandler) {
        completionHandler(FetchResult::NoData);
    }
}

void TSNAppDelegate::messagingDidRefreshRegistrationToken(const std::string& token) {
    static_cast<void>(token);
}

// --- Operations ------------------------------------------------------------------------------

void TSNAppDelegate::activateFirebase() {
    TSN_ASSERT_MAIN_THREAD();
    auto& notifications = analytics::UserNotifications::shared();
    std::weak_ptr<TSNAppDelegate> weakSelf = shared_from_this();
    // Only a system version strictly before kNotificationCentreVersion takes the
    // settings-registration branch; a version equal to it takes the authorization request.
    if (base::Version::compare(kit::Device::current().systemVersion(),
                               kNotificationCentreVersion) == std::strong_ordering::less) {
        notifications.registerUserNotificationSettings(
            kBadgeSoundAlert, [weakSelf](unsigned grantedTypes) {
                const auto self = weakSelf.lock();
                // m_localApplication is set only in didFinishLaunching, so an answer that comes
                // before launch is dropped.
                if (self && self->m_localApplication) {
                    self->applicationDidRegisterUserNotificationSettings(*self->m_localApplication,
                                                                         grantedTypes);
                }
            });
        notifications.registerForRemoteNotifications();
    } else {
        notifications.requestAuthorization(kBadgeSoundAlert, [weakSelf](bool granted) {
            // The answer may come on any thread; registration belongs to the main thread.
            base::DispatchQueue::main().async([weakSelf, granted] {
                if (!weakSelf.lock()) {
                    return;
                }
                // Registers for remote notifications whether permission was granted or not.
                analytics::UserNotifications::shared().registerForRemoteNotifications();
                if (TSNUserSessionManager::sharedManager().isFirstSession()) {
                    TSNStats::logNotificationsPermissionWithAccess(granted);
                }
            });
        });
        // The messaging delegate is set only on the newer-system branch.
        notifications.setMessagingDelegate(weakSelf);
    }
    // Set as soon as the requests are sent; the permission answers may still be pending.
    m_isFirebaseActive = true;
}

void TSNAppDelegate::activateLibrary() {
    // The granted flag is ignored; the albums reload after any answer.
    VXRPhotoLibrary::requestAuthorizationWithCompletion(
        [](bool) { TSNPhotoLibrary::sharedLibrary()->reloadAlbums(); });
}

bool TSNAppDelegate::handleOpenInURL(const std::optional<std::string>& url) {
    TSN_ASSERT_MAIN_THREAD();
    // A missing or empty URL counts as not handled, so openURL goes on to the outside services.
    if (!url || url->empty()) {
        return false;
    }
    // Covers URLs that arrive before didFinishLaunching has built the container.
    if (!m_navigationController) {
        base::Log::warning(kTSNAppDelegateLog, "a URL arrived before the launch: not opened");
        return false;
    }
    // A new roll is made on each call; it is used first to test the URL and later shown. If it is
    // not used, it is thrown away.
    const auto roll = TSNSelectImageViewController::make(0);
    if (!roll->canHandleOpeningURL(*url)) {
        return false;
    }
    // Returns true although nothing opens yet. photoAccessDidHandOver later repeats every check
    // from the start.
    if (VXRPhotoLibrary::needAuthorization()) {
        // The access question comes first; the file opens once it has been answered.
        m_pendingOpenURL = *url;
        // Keeps an access screen that is already showing instead of stacking a second one.
        if (!std::dynamic_pointer_cast<TSNAccessLibraryViewController>(
                m_navigationController->activeChildRootViewController())) {
            m_navigationController->setChildViewController(TSNAccessLibraryViewController::make());
        }
        return true;
    }
    // Read, decoded at a reduced scale straight to the crop screen's cap, and readied for the
    // crop screen on a worker: a large file used to hold the main thread for as long as its
    // full-size decode took, and then for the crop screen's own copy.
    std::weak_ptr<TSNAppDelegate> weakSelf = weak_from_this();
    TSNSelectImageViewController::readOpenedPicture(
        *url,
        [weakSelf, roll](const std::string& opened, const base::Expected<TSNCropPicture>& picture) {
            if (const auto self = weakSelf.lock()) {
                self->openedPictureDidArrive(roll, opened, picture);
            }
        });
    return true;
}

void TSNAppDelegate::openedPictureDidArrive(
    const std::shared_ptr<TSNSelectImageViewController>& roll, const std::string& url,
    const base::Expected<TSNCropPicture>& picture) {
    if (!picture) {
        const auto path = TSNSelectImageViewController::filePathOfURL(url);
        // With no file path, the raw URL is used both as the shown name and in the log.
        const std::string name = path ? path->filename().string() : url;
        base::Log::warning(kTSNAppDelegateLog, "cannot open " + (path ? path->string() : url) +
                                                   ": " + picture.error().describe());
        refuseOpenedFile(name);
        return;
    }
    // The roll replaces the screens only on success, so a failed read leaves the current screen in
    // place.
    m_navigationController->setChildViewController(roll);
    roll->handleOpenedPicture(*picture);
}

void TSNAppDelegate::refuseOpenedFile(const std::string& name) {
    const std::string message = base::localized("This photo cannot be opened.");
    // The toast needs the container, but the failure text is recorded anyway. For example, name
    // "a.gif" records “a.gif”: followed by the localized message.
    if (m_navigationController) {
        const auto toast = TSNToastView::make();
        toast->setTitle(message);
        toast->addToView(m_navigationController->view());
        toast->showToast();
    }
    m_lastOpenFailure = "\u201C" + name + "\u201D: " + message;
}

void TSNAppDelegate::photoAccessDidHandOver() {
    if (!m_pendingOpenURL) {
        return;
    }
    const std::string url = *m_pendingOpenURL;
    // Cleared before the call, so if access is still undecided handleOpenInURL parks the URL again
    // instead of losing it.
    m_pendingOpenURL.reset();
    static_cast<void>(handleOpenInURL(url));
}

TSNResourcesProvider& TSNAppDelegate::resourceProvider() {
    // Created lazily on first use; sharedResourceProvider and the editor factory rely on this.
    if (!m_resourceProvider) {
        m_resourceProvider = TSNResourcesProvider::provider();
    }
    return *m_resourceProvider;
}
