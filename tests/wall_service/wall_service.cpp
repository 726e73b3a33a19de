// A banner-wall service on a loopback port with sample pages, banners and pictures of our own
// making, for trying the wall in the real window (scripts/wall-service starts it). Not a test.
//
//   wall_service [--port N] [--write-config]
//
// It prints the "kitegrid" section of services.json that points the application at it; with
// --write-config it lays that section into $XDG_CONFIG_HOME/tessivane/services.json (the user's
// override file, other sections kept). It serves until interrupted.

#include "platform/base/Json.h"
#include "tests/support/ServicesConfigSection.h"
#include "tests/support/WallService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    int port = 8765;
    bool writeConfig = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--write-config") {
            writeConfig = true;
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--write-config]\n", argv[0]);
            return 2;
        }
    }
    // Block the stop signals before the server's threads start, then wait for one of them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    wallservice::WallService service(3, 3, testsupport::LoopbackServer::KeepAlive::On, port);
    if (service.port() <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    const nlohmann::json section = {
        {"content_endpoint", service.base()},     {"api_endpoint", service.apiURL()},
        {"sdk_key_phone", wallservice::kSDKKey},  {"aes_key_phone", wallservice::kAESKey},
        {"sdk_key_tablet", wallservice::kSDKKey}, {"aes_key_tablet", wallservice::kAESKey}};
    std::printf("banner-wall service on %s\n\"kitegrid\": %s\n", service.base().c_str(),
                base::Json::dump(section, 2).c_str());
    if (writeConfig && !testsupport::writeServicesConfigSection("kitegrid", section)) {
        return 1;
    }
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
