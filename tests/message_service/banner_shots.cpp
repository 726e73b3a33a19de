// Draws the in-app message banner over a plain screen for each device profile and writes PNGs:
// a check by eye of the banner's layout (the cross stays on screen for a tall banner). Not a test.
//
//   message_banner_shots OUTPUT_FOLDER

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screenshot.h"
#include "platform/kit/Window.h"
#include "promotion/messages/NQ3BannerViewController.h"
#include "promotion/messages/NQ3ContentProvider.h"
#include "tests/support/MessageService.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    base::Files::createDirectories(folder);
    struct Picture {
        const char* name;
        int width;
        int height;
    };
    for (const char* profileName : {"phone-480", "phone-667", "pad"}) {
        const auto profile = kit::DeviceProfile::named(profileName);
        if (!profile) {
            continue;
        }
        for (const Picture picture : {Picture{"start", 560, 760}, Picture{"tall", 600, 2400}}) {
            const auto bytes =
                base::bytesFromString(messageservice::bannerPicture(picture.width, picture.height));
            auto image = NQ3ContentProvider::decodeBannerPicture(bytes);
            if (!image) {
                return 1;
            }
            const auto size = profile->screenSize;
            auto window = kit::Window::make(gfx::Rect(0, 0, size.width, size.height));
            window->setBackgroundColor(gfx::Color(0.93, 0.93, 0.9, 1));
            auto controller = NQ3BannerViewController::make();
            controller->setImage(*image);
            controller->setMasterOrientation(1);
            controller->view()->setFrame(window->bounds());
            window->addSubview(controller->view());
            controller->view()->layoutIfNeeded();
            // A picture larger than its box is drawn from a copy made on a worker.
            base::RunLoop::main().runUntil(
                [&controller] {
                    return !controller->bannerView().bannerImageView()->image().isNull();
                },
                30.0);
            const auto path =
                folder / (std::string("banner-") + profileName + "-" + picture.name + ".png");
            if (!kit::writePng(kit::screenshot(*window, profile->scale), path)) {
                return 1;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    return 0;
}
