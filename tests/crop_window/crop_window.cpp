// crop_window PHOTO [profile]: the crop screen alone in a window, for trying it by hand.

#include "adjustments/TSNCropViewController.h"
#include "app/TSNNavigationChildController.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/ApplicationDelegate.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "platform/kit/backends/sdl/SdlBackend.h"

#include <cstdio>
#include <string>

namespace {

// Keeps the decoded photo. On launch, it builds a full-screen window with a navigation container
// and a plain root controller, then pushes the crop screen a moment later.
class CropWindowDelegate : public kit::ApplicationDelegate {
public:
    explicit CropWindowDelegate(gfx::Image image) : m_image(std::move(image)) {}

    bool didFinishLaunching(kit::Application&, const kit::LaunchOptions&) override {
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        // The container gets a plain root child first, so the crop screen is pushed onto an
        // existing stack.
        auto root = std::make_shared<kit::ViewController>();
        m_container->setChildViewController(root);
        m_window->setRootViewController(m_container);
        m_window->makeKeyAndVisible();
        auto crop = TSNCropViewController::controllerWithImageToCrop(m_image);
        // Prints the result's size in pixels and in points. It then writes the result as a PNG in
        // the working folder, and reports success only if encoding worked and writeAtomically
        // reported no error.
        crop->setCropCompletion([](const gfx::Image& result) {
            std::printf("crop result: %d x %d pixels (%g x %g points)\n", result.pixelWidth(),
                        result.pixelHeight(), result.size().width, result.size().height);
            const auto png = gfx::encodePng(result);
            const bool written =
                png && !base::Files::writeAtomically("crop_window_result.png", *png);
            std::printf("%s\n", written ? "wrote crop_window_result.png" : "no PNG written");
            std::fflush(stdout);
        });
        // Pushed once the window has shown its first frame, as the photo screens do.
        base::DispatchQueue::main().after(0.1, [container = m_container, crop] {
            // The container and crop controller are captured by shared pointer, so both live until
            // the delayed push runs.
            container->pushChildViewControllerDefaultTransition(crop);
        });
        return true;
    }

private:
    gfx::Image m_image;
    // Held for the application's life, so the window and container are not released after launch
    // returns.
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
};

} // namespace

int main(int argc, char** argv) {
    // Missing photo argument: prints usage and exits with status 2, while unreadable input exits
    // with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: crop_window PHOTO [profile]\n");
        return 2;
    }
    if (argc > 2) {
        // An unknown profile name is ignored, and the default profile stays active.
        if (const auto profile = kit::DeviceProfile::named(argv[2])) {
            kit::DeviceProfile::setActive(*profile);
        }
    }
    auto image = gfx::decodeImageFile(argv[1]);
    if (!image) {
        std::fprintf(stderr, "crop_window: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    auto backend = kit::SdlBackend::create(&error);
    if (!backend) {
        std::fprintf(stderr, "crop_window: no window: %s\n", error.c_str());
        return 1;
    }
    auto& application = kit::Application::shared();
    application.setBackend(backend);
    application.setDelegate(std::make_shared<CropWindowDelegate>(*image));
    application.launch({});
    const int status = application.run();
    // The backend is detached only after the run loop returns, just before exit.
    application.setBackend(nullptr);
    return status;
}
