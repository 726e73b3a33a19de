// Entry point of tessivane: reads the command line, opens the window for the chosen device and
// hands control to the application object with TSNAppDelegate as its delegate, until the window
// is closed.

#include "app/LaunchArguments.h"
#include "app/TSNApplicationMain.h"
#include "platform/base/Bundle.h"
#include "platform/base/ProcessEnd.h"
#include "platform/kit/Application.h"
#include "platform/kit/backends/sdl/SdlBackend.h"
#include "platform/net/Url.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;

} // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "tessivane";
    const LaunchArguments arguments =
        LaunchArguments::parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (arguments.action) {
    case LaunchArguments::Action::ShowHelp:
        std::fputs(LaunchArguments::usage(program).c_str(), stdout);
        return 0;
    case LaunchArguments::Action::ShowVersion: {
        const auto& info = base::Bundle::main().info();
        std::printf("%s %s (%s)\nresources: %s\n", info.displayName().c_str(),
                    info.shortVersion().c_str(), info.buildNumber().c_str(),
                    base::Bundle::main().resourcePath().c_str());
        return 0;
    }
    case LaunchArguments::Action::Fail:
        std::fprintf(stderr, "tessivane: %s\n\n%s", arguments.error.c_str(),
                     LaunchArguments::usage(program).c_str());
        return kUsageError;
    case LaunchArguments::Action::Run:
        break;
    }

    const auto& info = base::Bundle::main().info();
    std::printf("%s %s (%s)\n", info.displayName().c_str(), info.shortVersion().c_str(),
                info.buildNumber().c_str());
    std::fflush(stdout);

    net::Url::setLoopbackHttpAllowed(arguments.allowLoopbackHttp);
    kit::DeviceProfile::setActive(arguments.profile);
    std::string error;
    // Before anything starts a thread: the window system's start may set an environment
    // variable for a moment (see SessionBus.h).
    auto backend = kit::SdlBackend::create(&error);
    if (!backend) {
        std::fprintf(stderr,
                     "tessivane: cannot open a window: %s\n"
                     "tessivane needs a graphical display (set DISPLAY or WAYLAND_DISPLAY).\n",
                     error.c_str());
        return 1;
    }
    auto& application = kit::Application::shared();
    if (!TSNLaunchApplication(backend, arguments)) {
        std::fprintf(stderr, "tessivane: cannot open a window (see the log above)\n");
        application.setBackend(nullptr);
        return 1;
    }
    const int status = application.run();
    application.setBackend(nullptr);
    // Before the exit destroys the statics a job still running may be using.
    base::endBackgroundWork();
    return status;
}
