// A small program that hosts the share tool over one picture, the way the editing screen does,
// to try Send, the share panel and its destinations in a real window:
//
//   share_demo [--device NAME] [PICTURE]
//
// Without a picture it shows a generated one. The picture library is the usual one (XDG
// Pictures); photo access is granted for the demo when it is still undecided.

#include "app/LaunchArguments.h"
#include "app/TSNToastView.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "platform/kit/backends/sdl/SdlBackend.h"
#include "platform/sys/HandoffFiles.h"
#include "platform/sys/PhotoPermissions.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNImageGalleryProvider.h"
#include "share/TSNShareToolView.h"

#include <cstdio>

namespace {

// Builds a 1200x1600 opaque gradient. Red rises from 40 left to right, green rises from 90 top to
// bottom, and blue falls from 200. Integer division keeps each channel within 0..255; for example,
// at x = 600 red is 40 + 180*600/1200 = 130.
gfx::Image generatedPicture() {
    const int width = 1200;
    const int height = 1600;
    // The size is computed in int: 1200*1600*4 = 7,680,000, which fits.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(40 + 180 * x / width);
            p[1] = static_cast<std::uint8_t>(90 + 120 * y / height);
            p[2] = static_cast<std::uint8_t>(200 - 120 * y / height);
            p[3] = 255;
        }
    }
    // A row stride of width*4 bytes matches the tightly packed buffer.
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Straight);
}

// Plays the editing screen's part. It is both the view controller the share tool sits in and the
// host that TSNEditorShareController calls back for the composite picture, the controller to
// present from, chrome toggling and the success toast.
class DemoScreen : public kit::ViewController,
                   public TSNShareEditorHost {
public:
    explicit DemoScreen(gfx::Image picture) : m_picture(std::move(picture)) {}

    void viewDidLoad() override {
        kit::ViewController::viewDidLoad();
        view()->setBackgroundColor(gfx::Color(0.1, 0.1, 0.1, 1));
        m_imageView = kit::ImageView::make(m_picture);
        m_imageView->setContentMode(kit::ContentMode::ScaleAspectFit);
        m_imageView->setFrame(view()->bounds());
        m_imageView->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                         kit::Autoresizing::FlexibleHeight);
        view()->addSubview(m_imageView);
        // The toast is made here, in viewDidLoad. showSuccessToast dereferences m_toast, so it
        // must not run before the view has loaded.
        m_toast = TSNToastView::make();
        m_toast->setTitle(base::localized("Image was saved successfully"));
        m_toast->addToView(view());
    }

    void attachShareTool() {
        // shared_from_this requires the screen to be owned by a shared_ptr already, which
        // DemoDelegate ensures through make_shared. The controller is then set as both data source
        // and delegate of the tool view.
        auto self = std::static_pointer_cast<DemoScreen>(shared_from_this());
        m_shareController = TSNEditorShareController::make(
            std::static_pointer_cast<TSNShareEditorHost>(self), TSNImageGalleryProvider::make());
        m_shareTool = TSNShareToolView::make();
        m_shareTool->setDataSource(m_shareController);
        m_shareTool->setDelegate(m_shareController);
        m_shareTool->presentInView(view());
    }

    void renderComposite(std::function<void(gfx::Image)> completion) override {
        // Hands the unchanged picture back from the global queue, so the completion runs off the
        // calling thread. The picture is captured by value.
        base::DispatchQueue::global().async(
            [picture = m_picture, completion = std::move(completion)] { completion(picture); });
    }
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override {
        return std::static_pointer_cast<kit::ViewController>(shared_from_this());
    }
    void setEditingChromeHidden(bool hidden) override {
        base::Log::info("share.demo", hidden ? "editing chrome hidden" : "editing chrome shown");
    }
    void showSuccessToast() override { m_toast->showToast(); }

private:
    gfx::Image m_picture;
    std::shared_ptr<kit::ImageView> m_imageView;
    std::shared_ptr<TSNToastView> m_toast;
    std::shared_ptr<TSNEditorShareController> m_shareController;
    std::shared_ptr<TSNShareToolView> m_shareTool;
};

class DemoDelegate : public kit::ApplicationDelegate {
public:
    explicit DemoDelegate(gfx::Image picture) : m_picture(std::move(picture)) {}

    bool didFinishLaunching(kit::Application& application, const kit::LaunchOptions&) override {
        auto permissions = sys::PhotoPermissions::shared();
        // Only an undecided status is changed; a status already stored is left as it is.
        if (permissions->storedStatus() == sys::AuthorizationStatus::NotDetermined) {
            base::Log::info("share.demo", "photo access granted for the demo");
            permissions->setStatus(sys::AuthorizationStatus::Authorized);
        }
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_screen = std::make_shared<DemoScreen>(m_picture);
        m_window->setRootViewController(m_screen);
        m_window->makeKeyAndVisible();
        // The share tool is attached only after the screen has been made root and the window made
        // visible.
        m_screen->attachShareTool();
        static_cast<void>(application);
        return true;
    }
    void willTerminate(kit::Application&) override { sys::HandoffFiles::removeAll(); }

private:
    gfx::Image m_picture;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<DemoScreen> m_screen;
};

} // namespace

int main(int argc, char** argv) {
    // argv[0] is skipped only when argc is positive, so an empty argv gives an empty argument
    // list.
    const auto arguments =
        LaunchArguments::parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (arguments.action != LaunchArguments::Action::Run) {
        std::fputs("usage: share_demo [--device NAME] [PICTURE]\n", stderr);
        // A help request exits with 0; any other non-run action exits with 2.
        return arguments.action == LaunchArguments::Action::ShowHelp ? 0 : 2;
    }
    gfx::Image picture = generatedPicture();
    if (arguments.launchURL) {
        std::string path = *arguments.launchURL;
        if (path.rfind("file://", 0) == 0) {
            path = path.substr(7);
        }
        if (auto decoded = gfx::decodeImageFile(path)) {
            picture = *decoded;
        } else {
            std::fprintf(stderr, "share_demo: cannot read %s\n", path.c_str());
        }
    }
    // The device profile is set before the backend and the window are created.
    kit::DeviceProfile::setActive(arguments.profile);
    std::string error;
    auto backend = kit::SdlBackend::create(&error);
    if (!backend) {
        std::fprintf(stderr, "share_demo: cannot open a window: %s\n", error.c_str());
        return 1;
    }
    auto& application = kit::Application::shared();
    application.setBackend(backend);
    application.setDelegate(std::make_shared<DemoDelegate>(picture));
    application.launch({});
    const int status = application.run();
    // The backend is detached once run() has returned, before main exits.
    application.setBackend(nullptr);
    return status;
}
