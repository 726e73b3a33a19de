// Send, from the tap to the saved file on disk, and the saver's JPEG encode against cjpeg.
//
// - sendToDisk: a 2048 x 1536 photo with 15 elements drawn over it (10 text-sized bars and 5
//   artwork-sized discs, standing in for the editor's full-resolution composite), through the
//   editor's send controller: composite off the main thread, pixel digest, JPEG encode at the
//   saver's quality, atomic write into the library folder. The main loop runs meanwhile; the
//   longest pass of the main loop during a Send is reported as "main_pause_ms".
// - jpegEncode: gfx::encodeJpeg at the saver's quality; "ratio_cjpeg" is our time over cjpeg's
//   (the same pixels as PPM through a pipe, the same quality, output discarded) in the same run.
//   cjpeg comes from libjpeg-turbo-progs (scripts/bench installs it).
//
// Headlines: "figure send_to_disk = N ms" and "ratio jpeg_encode = X".

#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/sys/ChildProcess.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNImageGalleryProvider.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

double gSendMs = 0;
double gMainPauseMs = 0;
double gOursEncodeMs = 0;
double gCjpegMs = 0;

gfx::Image photo(int seed) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            auto* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 7 + y * 3 + seed) & 0xff);
            p[1] = static_cast<std::uint8_t>((x ^ y) & 0xff);
            p[2] = static_cast<std::uint8_t>((y * 5 + ((x * y) >> 7)) & 0xff);
            p[3] = 255;
        }
    }
    return gfx::Image::fromRGBA8(rgba, kWidth, kHeight, static_cast<std::size_t>(kWidth) * 4,
                                 gfx::AlphaMode::Straight);
}

/// The photo with 15 elements drawn over it, at full resolution.
gfx::Image composite(const gfx::Image& base, int seed) {
    gfx::ImageContext context(gfx::Size(kWidth, kHeight), gfx::Opacity::Opaque, 1);
    auto& canvas = context.canvas();
    canvas.drawImage(base, gfx::Rect(0, 0, kWidth, kHeight));
    for (int i = 0; i < 10; ++i) {
        canvas.setFillColor(gfx::Color(1, 1, 1, 0.9));
        canvas.fillRect(gfx::Rect(100 + i * 30 + seed % 7, 80 + i * 140, 900, 90));
    }
    for (int i = 0; i < 5; ++i) {
        canvas.setFillColor(gfx::Color(0.9, 0.2, 0.3, 0.8));
        canvas.fillEllipse(gfx::Rect(1200 + i * 60, 200 + i * 250, 300, 300));
    }
    return context.image();
}

class BenchEditor : public TSNShareEditorHost {
public:
    gfx::Image base = photo(0);
    int seed = 0;
    int saved = 0;
    void renderComposite(std::function<void(gfx::Image)> completion) override {
        base::DispatchQueue::global().async(
            [image = base, s = seed, completion = std::move(completion)] {
                completion(composite(image, s));
            });
    }
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override { return nullptr; }
    void setEditingChromeHidden(bool) override {}
    void showSuccessToast() override { ++saved; }
};

void sendToDisk(benchmark::State& state) {
    char pattern[] = "/tmp/tsn-share-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    auto defaults = std::make_shared<base::UserDefaults>(root / "defaults.json");
    auto permissions = sys::PhotoPermissions::make(defaults);
    permissions->setLibraryFolder(root / "Pictures");
    std::filesystem::create_directories(root / "Pictures");
    permissions->setStatus(sys::AuthorizationStatus::Authorized);
    sys::PhotoStore::Options options;
    options.permissions = permissions;
    options.observeChanges = false;
    auto store = sys::PhotoStore::make(std::move(options));
    auto editor = std::make_shared<BenchEditor>();
    auto controller = TSNEditorShareController::make(
        editor, TSNImageGalleryProvider::make(store, permissions));
    auto& loop = base::RunLoop::main();

    double total = 0;
    double longestPass = 0;
    for (auto _ : state) {
        ++editor->seed; // a changed picture each time, so each Send saves
        const int before = editor->saved;
        const auto start = Clock::now();
        controller->saveImageToPhotoLibrary();
        while (editor->saved == before) {
            // One pass of the main loop: the work due now, without waiting.
            const auto passStart = Clock::now();
            loop.runUntilIdle();
            longestPass = std::max(
                longestPass, std::chrono::duration<double>(Clock::now() - passStart).count());
            ::usleep(200);
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double perSend = total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["send_ms"] = perSend * 1000;
    gSendMs = perSend * 1000;
    gMainPauseMs = longestPass * 1000;
    state.counters["main_pause_ms"] = gMainPauseMs;
    std::filesystem::remove_all(root);
}
BENCHMARK(sendToDisk)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void jpegEncode(benchmark::State& state) {
    const auto image = composite(photo(3), 3);
    const int quality = static_cast<int>(TSNImageGalleryProvider::kJpegQuality * 100 + 0.5);
    double ours = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto jpeg = gfx::encodeJpeg(image, TSNImageGalleryProvider::kJpegQuality);
        benchmark::DoNotOptimize(jpeg);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The reference: cjpeg at the same quality on the same pixels (PPM through a pipe).
    const auto rgba = image.toRGBA8(gfx::AlphaMode::Straight);
    std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::vector<std::uint8_t> input(ppm.begin(), ppm.end());
    input.reserve(input.size() + static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        input.insert(input.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    double reference = 0;
    if (sys::ChildProcess::findExecutable("cjpeg")) {
        reference = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            const auto outcome = sys::ChildProcess::run(
                {"cjpeg", "-quality", std::to_string(quality), "-outfile", "/dev/null"}, input);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!outcome.succeeded()) {
                reference = 0;
                break;
            }
            reference = std::min(reference, seconds);
        }
    }
    gOursEncodeMs = ours * 1000;
    gCjpegMs = reference * 1000;
    state.counters["ours_ms"] = gOursEncodeMs;
    state.counters["cjpeg_ms"] = gCjpegMs;
    state.counters["ratio_cjpeg"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(jpegEncode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gCjpegMs > 0) {
        std::printf("ratio jpeg_encode = %.3f\n", gOursEncodeMs / gCjpegMs);
    } else {
        std::printf("ratio jpeg_encode = n/a (cjpeg not installed: libjpeg-turbo-progs)\n");
    }
    std::printf("figure send_to_disk = %.1f ms\n", gSendMs);
    std::printf("figure send_main_pause = %.1f ms\n", gMainPauseMs);
    return 0;
}
