#include "app/TSNApplicationMain.h"

#include "adjustments/TSNFilterPreviewsProvider.h"
#include "adjustments/TSNImagePresetViewController.h"
#include "analytics/ACPCoordinator.h"
#include "analytics/AnalyticsServices.h"
#include "analytics/JsonLinesAnalyticsService.h"
#include "analytics/ServicesConfiguration.h"
#include "analytics/TSNThirdParty.h"
#include "app/TSNAppDelegate.h"
#include "app/UIApplication+TSNElements.h"
#include "artworks/TSNSVGArtworkElementView.h"
#include "content/AppSettingsLoader.h"
#include "content/QDLRechability.h"
#include "content/TSNResourcesProvider.h"
#include "content/artworks/TSNSVGArtwork.h"
#include "editor/screen/TSNEditorScreenFactories.h"
#include "photos/TSNCameraConsentPrompt.h"
#include "photos/TSNPhotoConsentPrompt.h"
#include "photos/TSNPhotoPermissionsViewController.h"
#include "photos/TSNSelectImageViewController.h"
#include "platform/base/AppFolders.h"
#include "platform/kit/Application.h"
#include "platform/sys/DesktopServices.h"
#include "share/TSNNoAccessAlertView.h"
#include "share/VXRDesktopActivities.h"
#include "share/VXRShareAPI.h"

bool TSNLaunchApplication(const std::shared_ptr<kit::Backend>& backend,
                          const LaunchArguments& arguments) {
    kit::DeviceProfile::setActive(arguments.profile);
    auto& application = kit::Application::shared();
    application.setBackend(backend);

    // The analytics sinks of the services that services.json switches on; the start-up reads
    // their keys from the same configuration.
    auto services = analytics::ServicesConfiguration::load();
    analytics::AnalyticsServices::installConfigured(
        services,
        base::AppFolders::state() / analytics::JsonLinesAnalyticsService::kEventLogFileName);
    TSNThirdParty::setServicesConfiguration(std::move(services));

    // The launch and the opened URLs the delegate does not take reach the share component.
    VXRShareAPI::installApplicationForwarding();

    // The end of the application's URL road: the desktop's default handler, off the main thread;
    // a link that fails to open says so in a short message.
    application.setURLHandOff([](const std::string& url) {
        return sys::DesktopServices::handOffURL(
            url, [](const std::string& message) { vxr_showShortMessage("", message); });
    });

    // The cross-promotion settings file loads through the settings loader (conditional GET and
    // its file cache).
    ACPCoordinator::setSettingsLoad(
        [](const std::string& url,
           std::function<void(std::optional<nlohmann::json> document)> done) {
            auto loader = AppSettingsLoader::initWithSettingsURLString(url);
            loader->loadWithBlock(
                [loader, done = std::move(done)](
                    std::optional<nlohmann::json> document, std::optional<base::Error>,
                    std::optional<net::HttpResponse>) { done(std::move(document)); });
        });

    // Asking for photo access while it is undecided shows the in-app consent alert.
    TSNInstallPhotoConsentPrompt();
    TSNInstallCameraConsentPrompt();
    // The desktop's settings page for the application: its own photo-access screen.
    TSNNoAccessAlertView::setSettingsOpener([] {
        if (const auto top = tsn_topViewController(kit::Application::shared())) {
            top->presentViewController(TSNPhotoPermissionsViewController::make(), true);
        }
    });

    // The editor reaches the application's content hub through the delegate.
    TSNEditorScreenFactories::shared().resourcesProvider = []() -> TSNResourcesProvider* {
        const auto delegate = TSNAppDelegate::shared();
        return delegate ? &delegate->resourceProvider() : nullptr;
    };
    // The editor's Photo button opens the photo roll, whose pick comes back to the editor.
    TSNEditorScreenFactories::shared().selectImageViewController =
        [](int albumIndex, TSNEditorScreenFactories::SelectImageCompletion completion) {
            auto roll = TSNSelectImageViewController::make(albumIndex);
            roll->setSelectImageComletion(
                [completion = std::move(completion)](const gfx::Image& image, long album) {
                    if (completion) {
                        completion(image, static_cast<int>(album));
                    }
                });
            return std::static_pointer_cast<kit::ViewController>(roll);
        };
    // A filter picked in the image panel reaches the photo through the adjustment chain.
    TSNFilterPreviewsProvider::installFilterApplication();
    // The editor's Preset button opens the preset picker over the hub's colours and patterns.
    TSNEditorScreenFactories::shared().imagePresetViewController =
        TSNMakeImagePresetViewControllerFactory();
    // Artworks picked in the art panel become artwork elements drawn from their SVG files.
    TSNEditorScreenFactories::shared().artworkElement = TSNMakeArtworkElementFactory(
        [](const TSNSVGArtwork& artwork) -> std::optional<TSNSVGArtworkSource> {
            const auto file = artwork.fileURL();
            if (!file) {
                return std::nullopt;
            }
            return TSNSVGArtworkSource{*file, artwork.displaySize()};
        });
    // The process-wide reachability monitor the content providers watch for the network's
    // return; it runs before the content hub exists.
    TSNThirdParty::setReachabilityActivation([] { static_cast<void>(QDLRechability::activate()); });

    application.setDelegate(std::make_shared<TSNAppDelegate>());
    kit::LaunchOptions options;
    if (arguments.launchURL) {
        options.url = arguments.launchURL;
        options.sourceApplication = "Other";
    }
    application.launch(options);
    return application.screenCreated();
}
