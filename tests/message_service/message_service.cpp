// An in-app messages service on a loopback port with sample spots and banner pictures of our own
// making, for trying the messages in the real window (scripts/message-service starts it). Not a
// test.
//
//   message_service [--port N] [--write-config] [--tall | --wide] [--session-delay SECONDS]
//
// It makes keys of its own and prints the "messages" section of services.json that points the
// application at it (its address and those keys); with --write-config it lays that section into
// $XDG_CONFIG_HOME/tessivane/services.json (the user's override file, other sections kept). --tall makes the "StartingAds" banner far taller than any
// window (600 x 2400 pixels), --wide far wider (2400 x 600). --session-delay holds the answers
// to the sessions asked for in the first SECONDS (at most 20) until then: time to open the
// banner wall before the starting spot arrives. It serves until interrupted.

#include "platform/base/Json.h"
#include "tests/support/MessageService.h"
#include "tests/support/ServicesConfigSection.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

void printMessageServiceUsage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "usage: %s [--port N] [--write-config] [--tall | --wide] "
                 "[--session-delay SECONDS]\n",
                 program);
}

} // namespace

int main(int argc, char** argv) {
    int port = 8766;
    bool writeConfig = false;
    // The "StartingAds" picture's size in pixels.
    int pictureWidth = 560;
    int pictureHeight = 760;
    double sessionDelay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--write-config") {
            writeConfig = true;
        } else if (argument == "--tall") {
            pictureWidth = 600;
            pictureHeight = 2400;
        } else if (argument == "--wide") {
            pictureWidth = 2400;
            pictureHeight = 600;
        } else if (argument == "--session-delay" && i + 1 < argc) {
            sessionDelay = std::clamp(std::atof(argv[++i]), 0.0, 20.0);
        } else if (argument == "-h" || argument == "--help") {
            printMessageServiceUsage(stdout, argv[0]);
            return 0;
        } else {
            printMessageServiceUsage(stderr, argv[0]);
            return 2;
        }
    }
    // Block the stop signals before the server's threads start, then wait for one of them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    messageservice::MessageService service(port);
    if (service.port() <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Every launch shows the banner again (a short session keeps nothing from the last run).
    service.setValidity(5);
    // Each size under a path of its own: the application keeps the pictures it has loaded by
    // their address.
    service.setSpotPicture("StartingAds",
                           "pictures/start-" + std::to_string(pictureWidth) + "x" +
                               std::to_string(pictureHeight) + ".png",
                           messageservice::bannerPicture(pictureWidth, pictureHeight));
    std::thread opener;
    if (sessionDelay > 0) {
        auto gate = std::make_shared<testsupport::Gate>();
        service.setFault("/frontend/session", wallservice::Fault::slow(gate));
        opener = std::thread([gate, sessionDelay] {
            std::this_thread::sleep_for(std::chrono::duration<double>(sessionDelay));
            gate->open();
        });
        opener.detach();
    }
    const std::string host = "127.0.0.1:" + std::to_string(service.port());
    const nlohmann::json section = {{"host", host},
                                    {"sdk_key_phone", service.sdkKey()},
                                    {"secret_key_phone", service.secretKey()},
                                    {"sdk_key_pad", service.sdkKey()},
                                    {"secret_key_pad", service.secretKey()}};
    std::printf("messages service on http://%s/\n\"messages\": %s\n", host.c_str(),
                base::Json::dump(section, 2).c_str());
    if (writeConfig && !testsupport::writeServicesConfigSection("messages", section)) {
        return 1;
    }
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
