// A banner-wall service on a loopback port with sample pages, banners and pictures of our own
// making, for trying the wall in the real window (scripts/wall-service starts it). Not a test.
//
//   wall_service [--port N] [--write-config] [--missing-picture SLOT-BANNER]... [--edition N]
//
// Its help page carries the social commands (mail, tweet, a web link) so that each road can be
// tried by hand. --missing-picture answers 404 for that banner's picture (e.g. 1-2), to see the
// wall with a banner whose picture never arrives. --edition N (N > 1) publishes the pages later,
// with new picture addresses (the same pictures), so that an application which has the first
// edition downloads everything again. It prints the "kitegrid" section of services.json
// that points the application at it; with
// --write-config it lays that section into $XDG_CONFIG_HOME/tessivane/services.json (the user's
// override file, other sections kept). It serves until interrupted.

#include "platform/base/Json.h"
#include "tests/support/ServicesConfigSection.h"
#include "tests/support/WallService.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void printWallServiceUsage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "usage: %s [--port N] [--write-config] [--missing-picture SLOT-BANNER]... "
                 "[--edition N]\n",
                 program);
}

/// The help page of the service: text, the logo, and one link of each social road.
nlohmann::json wallServiceHelpDocument(const wallservice::WallService& service) {
    const std::string style = service.base() + "files/style.css";
    const std::string logo = service.base() + "files/logo.png";
    const std::string html =
        "<html><head><link rel=\"stylesheet\" href=\"" + style +
        "\"></head><body>"
        "<p><img src=\"" +
        logo +
        "\" width=\"48\" height=\"48\"></p>"
        "<h1>Help</h1>"
        "<p>Put your words on your photos: pick a photo, crop it, add text and artworks, then "
        "save or share it.</p>"
        "<h2>Write to us</h2>"
        "<p><a href=\"social://cu?to=help%40example.org&amp;subject=Help%20with%20tessivane\">"
        "Send us a mail</a></p>"
        "<p><a href=\"mailto:ideas@example.org\">ideas@example.org</a></p>"
        "<h2>Tell a friend</h2>"
        "<p><a href=\"social://tw?text=Words%20on%20my%20photos&amp;url=https%3A%2F%2Fexample.org"
        "%2Ftessivane\">Tweet about it</a></p>"
        "<p><a href=\"social://ga?link=https%3A%2F%2Fexample.org%2Fhelp\">Our help pages on the "
        "web</a></p>"
        "<ul><li>Pinch to resize a text.</li><li>Long tap a colour to delete it.</li>"
        "<li>Swipe the More page for our other applications.</li></ul>"
        "</body></html>";
    return {{"html", html}, {"files", {style, logo}}};
}

} // namespace

int main(int argc, char** argv) {
    int port = 8765;
    bool writeConfig = false;
    std::vector<std::string> missingPictures;
    int edition = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (argument == "--write-config") {
            writeConfig = true;
        } else if (argument == "--missing-picture" && i + 1 < argc) {
            missingPictures.emplace_back(argv[++i]);
        } else if (argument == "--edition" && i + 1 < argc) {
            edition = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "-h" || argument == "--help") {
            printWallServiceUsage(stdout, argv[0]);
            return 0;
        } else {
            printWallServiceUsage(stderr, argv[0]);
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
    service.setFile("/files/style.css",
                    "body { background: #223344; color: white; font-family: sans-serif; }\n"
                    "a { color: #9fd0ff; }\n");
    service.setHelpDocument(wallServiceHelpDocument(service));
    if (edition > 1) {
        service.setBannersDocument(
            service.sampleBannersDocument(3, 3, "?edition=" + std::to_string(edition)));
        service.touch(3600.0 * (edition - 1));
    }
    for (const auto& picture : missingPictures) {
        service.setFault("/pictures/" + picture + ".png", wallservice::Fault::withStatus(404));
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
