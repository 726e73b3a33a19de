// Send, from the tap to the saved file on disk, and the saver's JPEG encode against
// libjpeg-turbo's own API.
//
// - sendToDisk: the final picture's scene (bench/editor/FinalPictureScene.h: a 2048 x 1536
//   photo with all four adjustment stages, blur included, 10 text elements, 5 bent, all with
//   shadows, and 5 SVG artworks), through the editor's send controller with the editor's own
//   image processor: the full-resolution composite off the main thread, the pixel digest, the
//   JPEG encode at the saver's quality and the write into the library folder. The main loop
//   runs meanwhile; its longest pass during a Send is "main_pause_ms". After the runs, each
//   stage is timed alone on this thread ("composite_ms", "digest_ms", "encode_ms",
//   "write_ms"), so a reader sees where the time goes.
// - jpegEncode: gfx::encodeJpeg at the saver's quality against tjCompress2 in this process, as
//   a libjpeg-turbo user calls it: one compressor handle kept between runs, an output buffer of
//   tjBufSize kept too (TJFLAG_NOREALLOC), the same pixels (Cairo's BGRX words, no copy), the
//   same quality and 4:2:0 subsampling. Both run the same library on one thread: the ratio
//   shows what our wrapper adds (its handle, its copy of the result).
//
// Headlines: "figure send_to_disk = N ms", "figure send_after_composite = N ms" (each Send
// less the time its composite took: what the share controller and the saver add) and
// "ratio jpeg_encode = X".

#include "adjustments/TSNImageProcessor.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/TSNImageEditorView.h"

#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Window.h"
#include "platform/sys/AssetWriter.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNImageGalleryProvider.h"

#include "bench/editor/FinalPictureScene.h"
#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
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
double gAfterCompositeMs = 0;
double gMainPauseMs = 0;
double gOursEncodeMs = 0;
double gTurboMs = 0;

double shareBenchSeconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// A photo with detail everywhere (no flat areas the encoder would skip through).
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

/// The editing screen's part of a Send: the final picture's scene (photo view, canvas with the
/// elements, and the image processor the editor renders the composite with).
class BenchEditor : public TSNShareEditorHost {
public:
    BenchEditor() : m_scene(editorbench::makeEditorScene(editorbench::makePhoto())) {}

    /// A changed picture for each Send, so that each one is saved.
    void nudge() {
        m_scene.photoView->imageEditor()->setBrightnessValue(0.35 + 0.03 * (++m_nudges % 10));
    }
    const std::shared_ptr<TSNImageProcessor>& processor() const { return m_scene.processor; }

    int saved = 0;
    /// Seconds the Sends' composites took, from the request to the picture on the main thread.
    double compositeSeconds = 0;
    void renderComposite(std::function<void(gfx::Image)> completion) override {
        m_scene.processor->processedImage(
            [this, start = Clock::now(),
             completion = std::move(completion)](const gfx::Image& image) {
                compositeSeconds += shareBenchSeconds(start);
                completion(image);
            });
    }
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override { return nullptr; }
    void setEditingChromeHidden(bool) override {}
    void showSuccessToast() override { ++saved; }

private:
    editorbench::EditorScene m_scene;
    int m_nudges = 0;
};

gfx::Image compositeNow(BenchEditor& editor) {
    std::atomic<bool> done{false};
    gfx::Image picture;
    editor.processor()->processedImage([&](const gfx::Image& image) {
        picture = image;
        done = true;
    });
    while (!done) {
        base::RunLoop::main().runFor(0.001);
    }
    return picture;
}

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
    auto controller =
        TSNEditorShareController::make(editor, TSNImageGalleryProvider::make(store, permissions));
    auto& loop = base::RunLoop::main();

    double total = 0;
    double longestPass = 0;
    for (auto _ : state) {
        editor->nudge();
        loop.runFor(0.05); // the photo view shows the change before the tap
        const int before = editor->saved;
        const auto start = Clock::now();
        controller->saveImageToPhotoLibrary();
        while (controller->pendingSaves() > 0) {
            // One pass of the main loop: the work due now, without waiting.
            const auto passStart = Clock::now();
            loop.runUntilIdle();
            longestPass = std::max(longestPass, shareBenchSeconds(passStart));
            ::usleep(200);
        }
        total += shareBenchSeconds(start);
        if (editor->saved == before) {
            state.SkipWithError("a Send did not save its picture");
            break;
        }
    }
    const double perSend =
        total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    gSendMs = perSend * 1000;
    gMainPauseMs = longestPass * 1000;
    state.counters["send_ms"] = gSendMs;
    state.counters["main_pause_ms"] = gMainPauseMs;

    // Where the time goes: each stage alone. The snapshot of the canvas is the composite's
    // part on the main thread.
    editor->nudge();
    loop.runFor(0.05);
    auto stage = Clock::now();
    benchmark::DoNotOptimize(editor->processor()->canvasSnapshot());
    state.counters["snapshot_ms"] = shareBenchSeconds(stage) * 1000;
    stage = Clock::now();
    const gfx::Image picture = compositeNow(*editor);
    const double compositeMs = shareBenchSeconds(stage) * 1000;
    stage = Clock::now();
    benchmark::DoNotOptimize(TSNEditorShareController::pixelDigest(picture));
    const double digestMs = shareBenchSeconds(stage) * 1000;
    stage = Clock::now();
    auto jpeg = gfx::encodeJpeg(picture, TSNImageGalleryProvider::kJpegQuality);
    const double encodeMs = shareBenchSeconds(stage) * 1000;
    stage = Clock::now();
    if (jpeg) {
        benchmark::DoNotOptimize(
            sys::AssetWriter::writeNew(root / "stage", "stage", ".jpg", *jpeg, std::time(nullptr)));
    }
    const double writeMs = shareBenchSeconds(stage) * 1000;
    state.counters["composite_ms"] = compositeMs;
    state.counters["digest_ms"] = digestMs;
    state.counters["encode_ms"] = encodeMs;
    state.counters["write_ms"] = writeMs;
    gAfterCompositeMs = std::max(0.0, total - editor->compositeSeconds) * 1000 /
                        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["after_composite_ms"] = gAfterCompositeMs;
    std::filesystem::remove_all(root);
}
BENCHMARK(sendToDisk)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

/// tjCompress2 as its users call it (see the top of the file).
class TurboEncoder {
public:
    explicit TurboEncoder(const gfx::PixelBuffer& pixels, int quality)
        : m_pixels(pixels), m_quality(quality), m_handle(tjInitCompress()),
          m_capacity(tjBufSize(pixels.width(), pixels.height(), TJSAMP_420)),
          m_buffer(tjAlloc(static_cast<int>(m_capacity))) {}
    ~TurboEncoder() {
        tjFree(m_buffer);
        if (m_handle != nullptr) {
            tjDestroy(m_handle);
        }
    }
    TurboEncoder(const TurboEncoder&) = delete;
    TurboEncoder& operator=(const TurboEncoder&) = delete;

    bool encode() {
        unsigned long size = m_capacity;
        return m_handle != nullptr && m_buffer != nullptr &&
               tjCompress2(m_handle, m_pixels.bytes(), m_pixels.width(),
                           static_cast<int>(m_pixels.stride()), m_pixels.height(), TJPF_BGRX,
                           &m_buffer, &size, TJSAMP_420, m_quality, TJFLAG_NOREALLOC) == 0;
    }

private:
    const gfx::PixelBuffer& m_pixels;
    int m_quality;
    tjhandle m_handle;
    unsigned long m_capacity;
    unsigned char* m_buffer;
};

void jpegEncode(benchmark::State& state) {
    const auto image = photo(3);
    const int quality = static_cast<int>(TSNImageGalleryProvider::kJpegQuality * 100 + 0.5);
    const auto ours = [&image] {
        auto jpeg = gfx::encodeJpeg(image, TSNImageGalleryProvider::kJpegQuality);
        benchmark::DoNotOptimize(jpeg);
    };
    for (auto _ : state) {
        ours();
    }
    TurboEncoder turbo(*image.pixels(), quality);
    if (!turbo.encode()) {
        state.SkipWithError("tjCompress2 failed");
        return;
    }
    const auto times = benchsupport::timePaired(
        ours, [&turbo] { turbo.encode(); }, 11);
    gOursEncodeMs = times.ours * 1000;
    gTurboMs = times.reference * 1000;
    state.counters["ours_ms"] = gOursEncodeMs;
    state.counters["tjcompress2_ms"] = gTurboMs;
    state.counters["ratio_tjcompress2"] = times.ratio();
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
    if (gTurboMs > 0) {
        benchsupport::printRatio("jpeg_encode", gOursEncodeMs / gTurboMs);
    }
    std::printf("figure send_to_disk = %.1f ms\n", gSendMs);
    std::printf("figure send_after_composite = %.1f ms\n", gAfterCompositeMs);
    std::printf("figure send_main_pause = %.1f ms\n", gMainPauseMs);
    return 0;
}
