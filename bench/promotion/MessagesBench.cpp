// Benchmarks of the in-app messages client against a loopback messages service, in a private
// home, on the 667-point phone (375 x 667 points at scale 2).
//
//   "figure messages_start" is the main thread's time in TSNNotecastManager::start() at launch,
//   as the application's first start does it: the client is made (its general queue, its cache,
//   its first tasks queued), the messages section of services.json is read from the home's
//   override file, the configuration, the profile (a new install id, kept), the session and its
//   parts are made and the update is queued. The service's answer and the pictures are not
//   waited for (they arrive on the general queue). Median of the rounds, each in a fresh home;
//   "messages_start_cpu" is the main thread's CPU time in the same calls (what the machine's
//   load does not change). "messages_start_again" is a later start (a return to the
//   foreground) that needs a new session. Goal: under 2 ms.
//
//   "figure banner_show" is the time from the spot callback (the show is decided) to the end of
//   the banner's first frame, with the pictures already in the client (warm cache): the show
//   activity reaches the main thread, the application's presenter makes the banner screen and
//   presents it over the top-most screen, the window lays out and draws its changes into a
//   screen-sized bitmap, as the application's frame does. Median of the shows;
//   "banner_show_cpu" is the main thread's CPU time over the same span. "banner_appear_frame"
//   is the worst frame of the appear animation that follows (drawing only, wall and CPU time);
//   "_tall" figures repeat them with a 600 x 2400 picture, fitted into the window. Goal: under
//   50 ms.
//
//   "figure banner_grow_frame" is the longest main-thread frame while the banner grows in, on the
//   480-point phone (320 x 480 points at scale 2), for a tall (600 x 2400, fitted to 108 x 432
//   points) and a wide (2400 x 600, fitted to 288 x 72 points) picture: "_tall" and "_wide",
//   and the worse of the two without a suffix. A frame is what the application's frame does at
//   60 Hz: one pass of the main loop (the due tasks and timers: the picture's copy arriving, the
//   animation's ticks) and then the window's layout and drawing of its changes into a
//   screen-sized bitmap. Frames run from the show until the appear animation has ended, on the
//   clock and in the main thread's processor time ("_cpu"). Goal: under 16 ms.
//   "banner_grow_frame_vs_full_picture" is the worst frame (processor time) over the worst frame
//   of the same shows with the full picture put back into the banner's image view as soon as the
//   box starts to grow, which is how the banner drew before it had display-sized copies: every
//   frame resampled the full picture (a comparison of our two roads in one run, not a ratio).
//
//   "figure messages_session_64_spots_held" is what one session answer can make the client hold:
//   64 spots naming one 2828 x 2828 PNG (8 megapixels in a file of a few hundred kilobytes),
//   the decoded pixels the session keeps for its spots (each path decoded once, shared by its
//   spots; it was 64 decodes, about 2 GiB). "messages_session_64_spots_peak" is the growth of
//   the process's peak resident memory over that update (download, checks, decoding and all),
//   measured from a reset peak. Goal: under 64 MB.
//
//   "figure banner_jpeg_decode_at_scan_cap" is the decoding of the worst banner picture the
//   JPEG scan cap lets through: 2828 x 2828 pixels in a progressive file of exactly
//   gfx::kMaxJpegScans scans (median of 5); "banner_jpeg_decode_10_scans" the same picture as
//   cameras and encoders write it (10 scans). Goal: about 100 ms.
//   "banner_jpeg_refusal_over_scan_cap" is the refusal of the same picture in a file of one scan
//   more: its scans are counted before any is decoded (median of 5). Goal: under 5 ms.
//
//   "figure messages_update_64_refused_pictures" is one session update whose 64 spots each name a
//   picture of their own that is refused: a 1000 x 700 progressive JPEG of one scan over the
//   cap (the decoder's own cap, which stops a file once it has read that many scans, made such
//   an update take about 45 s). Each refused picture counts its 0.7 megapixels against the
//   session's budget, so the last ones are over it and not decoded at all. "_again" is a later
//   session's update with the same spots (median of 5): the pictures refused before are neither
//   asked for nor decoded again (without the count before the decode and the refusals kept,
//   these took about 750 and 520 ms). "messages_update_no_pictures" is the same update with no
//   spots (median of 5), the floor of the two: the session's round trip. What "_again" adds to
//   it is the kept copies of the pictures over the budget, read and checked from their headers
//   again. Goal: under 200 ms, and "_again" under 100 ms.
//
// There is no reference implementation to compare with: these are figures only.

#include "bench/support/Headlines.h"
#include "bench/support/Resident.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "platform/net/Url.h"
#include "promotion/messages/NQ3BannerViewController.h"
#include "promotion/messages/NQ3ContentProvider.h"
#include "promotion/messages/NQ3Notecast.h"
#include "promotion/messages/NQ3Session.h"
#include "promotion/messages/NQ3SpotActivationContext.h"
#include "promotion/messages/TSNNotecastManager.h"
#include "tests/support/MessageService.h"
#include "tests/support/ProgressiveJpeg.h"
#include "tests/support/TempDir.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr int kMessagesBenchStarts = 25;
constexpr int kMessagesBenchShows = 20;
constexpr double kMessagesBenchFrame = 1.0 / 60;

/// Wall and main-thread CPU time of one span, in milliseconds.
struct MessagesBenchSpan {
    double wallMs = 0;
    double cpuMs = 0;
};

class MessagesBenchTimer {
public:
    MessagesBenchTimer()
        : m_wall(benchsupport::Clock::now()), m_cpu(benchsupport::threadSeconds()) {}
    MessagesBenchSpan stop() const {
        return {benchsupport::secondsSince(m_wall) * 1000,
                (benchsupport::threadSeconds() - m_cpu) * 1000};
    }

private:
    benchsupport::Clock::time_point m_wall;
    double m_cpu;
};

struct MessagesBenchMedians {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const MessagesBenchSpan& span) {
        wall.push_back(span.wallMs);
        cpu.push_back(span.cpuMs);
    }
};

/// A private home (data, caches, configuration) and user defaults of its own.
struct MessagesBenchHome {
    testsupport::TempDir home;
    std::unique_ptr<base::UserDefaults> defaults;

    MessagesBenchHome() {
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
        defaults = std::make_unique<base::UserDefaults>(home.path() / "defaults.json");
    }

    /// The application's client environment in this home.
    NQ3Notecast::Environment environment() const {
        auto environment = NQ3Notecast::applicationEnvironment();
        environment.cachesFolder = home.path() / "cache";
        environment.defaults = defaults.get();
        return environment;
    }

    /// The user's services.json pointing the messages at `service`.
    void writeServicesFile(const messageservice::MessageService& service) const {
        const std::string host = "127.0.0.1:" + std::to_string(service.port());
        const nlohmann::json services = {{"messages",
                                          {{"host", host},
                                           {"sdk_key_phone", service.sdkKey()},
                                           {"secret_key_phone", service.secretKey()},
                                           {"sdk_key_pad", service.sdkKey()},
                                           {"secret_key_pad", service.secretKey()}}}};
        base::Files::createDirectories(home.path() / "config" / "tessivane");
        static_cast<void>(
            base::Files::writeAtomically(home.path() / "config" / "tessivane" / "services.json",
                                         base::Json::dump(services), 0600));
    }
};

/// Waits until `client`'s update has ended and its general queue is empty.
void messagesBenchSettle(const NQ3Notecast& client) {
    base::RunLoop::main().runUntil([&client] { return client.state() != NQ3Notecast::Updating; },
                                   30.0);
    bool done = false;
    client.afterGeneralQueue([&done] { done = true; });
    base::RunLoop::main().runUntil([&done] { return done; }, 30.0);
}

void measureStart() {
    messageservice::MessageService service;
    service.setValidity(0); // every start needs a new session
    auto& manager = TSNNotecastManager::instance();
    MessagesBenchMedians first;
    MessagesBenchMedians again;
    for (int round = 0; round < kMessagesBenchStarts; ++round) {
        MessagesBenchHome home;
        home.writeServicesFile(service);
        manager.resetForTesting();
        manager.nq3DidFinishUpdateBlock = [] {}; // offers nothing: only the start is measured
        std::unique_ptr<NQ3Notecast> client;
        {
            const MessagesBenchTimer timer;
            // What NQ3Notecast::instance() does on the application's first start.
            client = std::make_unique<NQ3Notecast>(home.environment());
            manager.setClientForTesting(client.get());
            manager.start();
            first.add(timer.stop());
        }
        messagesBenchSettle(*client);
        {
            const MessagesBenchTimer timer;
            manager.start();
            again.add(timer.stop());
        }
        messagesBenchSettle(*client);
        manager.resetForTesting();
    }
    benchsupport::printFigure("messages_start", benchsupport::median(first.wall), "ms");
    benchsupport::printFigure("messages_start_cpu", benchsupport::median(first.cpu), "ms");
    benchsupport::printFigure("messages_start_again", benchsupport::median(again.wall), "ms");
    benchsupport::printFigure("messages_start_again_cpu", benchsupport::median(again.cpu), "ms");
}

/// A window on the active device profile with a plain screen, drawn as the application draws it.
struct MessagesBenchScreen {
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::ViewController> root;
    gfx::BitmapContext screen{
        static_cast<int>(kit::Screen::main().bounds().size.width * kit::Screen::main().scale()),
        static_cast<int>(kit::Screen::main().bounds().size.height* kit::Screen::main().scale()),
        gfx::Opacity::Opaque, kit::Screen::main().scale()};

    MessagesBenchScreen() {
        window = kit::Window::make(kit::Screen::main().bounds());
        root = kit::ViewController::make();
        root->view()->setBackgroundColor(gfx::Color(0.93, 0.93, 0.9, 1));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        base::RunLoop::main().runUntilIdle();
        window->renderChanges(screen.canvas());
    }

    std::shared_ptr<NQ3BannerViewController> banner() const {
        return std::dynamic_pointer_cast<NQ3BannerViewController>(root->presentedViewController());
    }
};

struct MessagesBenchShowFigures {
    MessagesBenchMedians shows;
    /// The worst drawing of a frame, and the worst whole frame (loop pass and drawing).
    MessagesBenchSpan worstDrawing;
    MessagesBenchSpan worstFrame;
};

void messagesBenchWorst(MessagesBenchSpan& worst, const MessagesBenchSpan& span) {
    worst.wallMs = std::max(worst.wallMs, span.wallMs);
    worst.cpuMs = std::max(worst.cpuMs, span.cpuMs);
}

/// What the banner's image view draws while the box grows: the display-sized copy (as the
/// application does) or the full picture (as it did before).
enum class MessagesBenchDrawn { Copy, FullPicture };

/// Shows the "StartingAds" banner with a `width` x `height` picture `kMessagesBenchShows` times
/// on the active device profile, timing each show and the frames of its appear animation.
MessagesBenchShowFigures measureBannerShow(int width, int height,
                                           MessagesBenchDrawn drawn = MessagesBenchDrawn::Copy) {
    messageservice::MessageService service;
    service.setPicture("/pictures/start.png", messageservice::bannerPicture(width, height));
    MessagesBenchHome home;
    NQ3Notecast client(home.environment());
    client.updateDataWithConfig(service.config());
    messagesBenchSettle(client);
    MessagesBenchScreen screen;

    MessagesBenchShowFigures figures;
    for (int round = 0; round < kMessagesBenchShows; ++round) {
        std::unique_ptr<MessagesBenchTimer> timer;
        client.activateAdsSpotWithName("StartingAds", [&timer](NQ3SpotActivationContext&) {
            timer = std::make_unique<MessagesBenchTimer>();
        });
        base::RunLoop::main().runUntil([&screen] { return screen.banner() != nullptr; }, 30.0);
        const auto banner = screen.banner();
        if (!banner || !timer) {
            std::fprintf(stderr, "the banner was not shown\n");
            std::exit(1);
        }
        screen.window->renderChanges(screen.screen.canvas());
        figures.shows.add(timer->stop());

        // The appear animation, frame by frame at 60 Hz, until it has ended (it starts once the
        // picture's display copy is in).
        const auto shown = benchsupport::Clock::now();
        const auto frameStep = std::chrono::duration_cast<benchsupport::Clock::duration>(
            std::chrono::duration<double>(kMessagesBenchFrame));
        std::optional<benchsupport::Clock::time_point> grown;
        auto nextFrame = shown;
        while (!grown || benchsupport::Clock::now() < *grown) {
            nextFrame += frameStep;
            std::this_thread::sleep_until(nextFrame);
            const MessagesBenchTimer frame;
            base::RunLoop::main().runUntilIdle();
            auto& view = banner->bannerView();
            if (drawn == MessagesBenchDrawn::FullPicture && !view.isAppearWaiting() &&
                !view.bannerImageView()->image().sharesPixelsWith(view.image())) {
                view.bannerImageView()->setImage(view.image());
            }
            const MessagesBenchTimer drawing;
            screen.window->renderChanges(screen.screen.canvas());
            messagesBenchWorst(figures.worstDrawing, drawing.stop());
            messagesBenchWorst(figures.worstFrame, frame.stop());
            if (!grown && !banner->bannerView().isAppearWaiting()) {
                grown = benchsupport::Clock::now() +
                        std::chrono::duration_cast<benchsupport::Clock::duration>(
                            std::chrono::duration<double>(NQ3BannerView::kAppearDuration + 0.1));
            }
            if (benchsupport::secondsSince(shown) > 10) {
                std::fprintf(stderr, "the banner did not grow in\n");
                std::exit(1);
            }
        }

        // The disappear animation runs on the frame timer: step frames until the show has ended.
        banner->closeTap();
        for (int frame = 0;
             frame < 600 && (screen.banner() != nullptr || client.state() != NQ3Notecast::Ready);
             ++frame) {
            base::RunLoop::main().runFor(kMessagesBenchFrame);
            screen.window->renderChanges(screen.screen.canvas());
        }
    }
    return figures;
}

void printBannerShow(const std::string& show, const std::string& appear,
                     const MessagesBenchShowFigures& figures) {
    benchsupport::printFigure(show, benchsupport::median(figures.shows.wall), "ms");
    benchsupport::printFigure(show + "_cpu", benchsupport::median(figures.shows.cpu), "ms");
    benchsupport::printFigure(appear, figures.worstDrawing.wallMs, "ms");
    benchsupport::printFigure(appear + "_cpu", figures.worstDrawing.cpuMs, "ms");
}

void measureBannerGrow() {
    const kit::ScopedDeviceProfile phone("phone-480");
    MessagesBenchSpan worst;
    MessagesBenchSpan worstFull;
    for (const auto& [suffix, width, height] :
         {std::tuple{"_tall", 600, 2400}, std::tuple{"_wide", 2400, 600}}) {
        const auto figures = measureBannerShow(width, height);
        const auto full = measureBannerShow(width, height, MessagesBenchDrawn::FullPicture);
        const std::string name = std::string("banner_grow_frame") + suffix;
        benchsupport::printFigure(name, figures.worstFrame.wallMs, "ms");
        benchsupport::printFigure(name + "_cpu", figures.worstFrame.cpuMs, "ms");
        benchsupport::printFigure(name + "_full_picture", full.worstFrame.wallMs, "ms");
        benchsupport::printFigure(name + "_full_picture_cpu", full.worstFrame.cpuMs, "ms");
        messagesBenchWorst(worst, figures.worstFrame);
        messagesBenchWorst(worstFull, full.worstFrame);
    }
    benchsupport::printFigure("banner_grow_frame", worst.wallMs, "ms");
    benchsupport::printFigure("banner_grow_frame_cpu", worst.cpuMs, "ms");
    if (worstFull.cpuMs > 0) {
        benchsupport::printFactor("banner_grow_frame_vs_full_picture",
                                  worst.cpuMs / worstFull.cpuMs);
    }
}

void measureSessionMemory() {
    messageservice::MessageService service;
    std::vector<nlohmann::json> spots;
    for (int index = 0; index < 64; ++index) {
        spots.push_back(
            messageservice::spot("Spot" + std::to_string(index), "custom", "pictures/big.png"));
    }
    service.setSpots(spots);
    service.setPicture("/pictures/big.png", messageservice::solidPicture(2828, 2828));
    MessagesBenchHome home;
    NQ3Notecast client(home.environment());
    messagesBenchSettle(client);
    // Peak resident memory counts from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = benchsupport::residentMegabytes();
    client.updateDataWithConfig(service.config());
    messagesBenchSettle(client);
    const double peak = benchsupport::peakResidentMegabytes();
    std::uint64_t held = 0;
    bool asked = false;
    client.generalQueue().async([&] {
        held = client.actualSession()->decodedPictureBytes();
        asked = true;
    });
    base::RunLoop::main().runUntil([&asked] { return asked; }, 30.0);
    benchsupport::printFigure("messages_session_64_spots_held",
                              static_cast<double>(held) / (1024.0 * 1024.0), "MB");
    benchsupport::printFigure("messages_session_64_spots_peak", peak - before, "MB");
}

void measureJpegDecode() {
    for (const auto& [name, scans] :
         {std::pair{"banner_jpeg_decode_at_scan_cap", gfx::kMaxJpegScans},
          std::pair{"banner_jpeg_decode_10_scans", 10}}) {
        const auto bytes = base::bytesFromString(testsupport::progressiveJpeg(2828, 2828, scans));
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            const MessagesBenchTimer timer;
            const auto picture = NQ3ContentProvider::decodeBannerPicture(bytes);
            times.push_back(timer.stop().wallMs);
            if (!picture) {
                std::fprintf(stderr, "%s: %s\n", name, picture.error().describe().c_str());
                std::exit(1);
            }
        }
        benchsupport::printFigure(name, benchsupport::median(times), "ms");
    }
    const auto over =
        base::bytesFromString(testsupport::progressiveJpeg(2828, 2828, gfx::kMaxJpegScans + 1));
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        const MessagesBenchTimer timer;
        const auto picture = NQ3ContentProvider::decodeBannerPicture(over);
        times.push_back(timer.stop().wallMs);
        if (picture || picture.error().message.find("scans") == std::string::npos) {
            std::fprintf(stderr, "a picture over the scan cap was not refused for its scans\n");
            std::exit(1);
        }
    }
    benchsupport::printFigure("banner_jpeg_refusal_over_scan_cap", benchsupport::median(times),
                              "ms");
}

void measureRefusedPictures() {
    messageservice::MessageService service;
    service.setValidity(0); // every update needs a new session
    const std::string refused = testsupport::progressiveJpeg(1000, 700, gfx::kMaxJpegScans + 1);
    std::vector<nlohmann::json> spots;
    for (int index = 0; index < 64; ++index) {
        const std::string path = "pictures/refused-" + std::to_string(index) + ".jpg";
        spots.push_back(messageservice::spot("Spot" + std::to_string(index), "custom", path));
        service.setPicture("/" + path, refused);
    }
    service.setSpots(spots);
    MessagesBenchHome home;
    NQ3Notecast client(home.environment());
    messagesBenchSettle(client);
    const auto timedUpdate = [&] {
        const MessagesBenchTimer timer;
        client.updateDataWithConfig(service.config());
        messagesBenchSettle(client);
        return timer.stop().wallMs;
    };
    benchsupport::printFigure("messages_update_64_refused_pictures", timedUpdate(), "ms");
    std::vector<double> again;
    for (int round = 0; round < 5; ++round) {
        again.push_back(timedUpdate());
    }
    benchsupport::printFigure("messages_update_64_refused_pictures_again",
                              benchsupport::median(again), "ms");
    service.setSpots({});
    std::vector<double> empty;
    for (int round = 0; round < 5; ++round) {
        empty.push_back(timedUpdate());
    }
    benchsupport::printFigure("messages_update_no_pictures", benchsupport::median(empty), "ms");
}

} // namespace

int main() {
    base::Log::setMinimumLevel(base::LogLevel::Error);
    net::Url::setLoopbackHttpAllowed(true);
    kit::DeviceProfile::setActive(*kit::DeviceProfile::named("phone-667"));
    measureSessionMemory();
    measureJpegDecode();
    measureRefusedPictures();
    measureStart();
    printBannerShow("banner_show", "banner_appear_frame", measureBannerShow(560, 760));
    printBannerShow("banner_show_tall", "banner_appear_frame_tall", measureBannerShow(600, 2400));
    measureBannerGrow();
    return 0;
}
