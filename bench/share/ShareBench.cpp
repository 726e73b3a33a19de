// Send, from the tap to the saved file on disk, and the saver's JPEG encode against cjpeg.
//
// - sendToDisk: a 2048 x 1536 photo on the editing screen's photo view with 10 text elements
//   and 5 artworks (the shipped SVG artworks) on its canvas, through the editor's send
//   controller with the editor's own image processor: the full-resolution composite off the
//   main thread, the pixel digest, the JPEG encode at the saver's quality and the write into
//   the library folder. The main loop runs meanwhile; its longest pass during a Send is
//   "main_pause_ms". After the runs, each stage is timed alone on this thread
//   ("composite_ms", "digest_ms", "encode_ms", "write_ms"), so a reader sees where the time goes.
// - jpegEncode: gfx::encodeJpeg at the saver's quality; "ratio_cjpeg" is our time over cjpeg's
//   (the same pixels as PPM through a pipe, the same quality, output discarded) in the same run.
//   cjpeg comes from libjpeg-turbo-progs (scripts/bench installs it).
//
// Headlines: "figure send_to_disk = N ms", "figure send_after_composite = N ms" (each Send
// less the time its composite took: what the share controller and the saver add) and
// "ratio jpeg_encode = X".

#include "adjustments/TSNImageProcessor.h"
#include "artworks/TSNSVGArtworkElementView.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/TSNImageEditorView.h"
#include "text/TSNTextElementView.h"

#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Window.h"
#include "platform/sys/AssetWriter.h"
#include "platform/sys/ChildProcess.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "share/TSNEditorShareController.h"
#include "share/TSNImageGalleryProvider.h"

#include <benchmark/benchmark.h>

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
double gCjpegMs = 0;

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

/// The editing screen's part of a Send: the photo view, its canvas with the elements, and the
/// image processor the editor renders the composite with.
class BenchEditor : public TSNShareEditorHost {
public:
    BenchEditor() {
        m_window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
        m_window->makeKeyAndVisible();
        m_photoView = TSNImageEditorView::make();
        m_photoView->presentInView(m_window);
        m_photoView->updateImage(photo(0));
        m_canvas = TSNDrawableElementsEditorView::make();
        m_photoView->addSubview(m_canvas);
        m_window->layoutIfNeeded();
        m_canvas->setFrame(m_photoView->bounds());
        const gfx::Rect area = m_canvas->bounds();
        for (int i = 0; i < 10; ++i) {
            auto text = TSNTextElementView::make();
            text->setText(i % 3 == 0 ? "Weekend\nby the sea" : "Send me a postcard");
            text->setColor(gfx::Color::fromHSB(0.1 * i, 0.5, 1.0));
            m_canvas->addDrawableElement(text, {area.width() * (0.2 + 0.15 * (i % 5)),
                                                area.height() * (0.15 + 0.3 * (i / 5))});
        }
        const char* const artworks[] = {"108.svg", "125.svg", "128.svg", "152.svg", "108.svg"};
        for (int i = 0; i < 5; ++i) {
            TSNSVGArtworkSource source;
            source.fileURL = std::filesystem::path(TSN_RESOURCES_DIR) / "svg_artworks" / artworks[i];
            source.displaySize = 80;
            if (auto artwork = TSNSVGArtworkElementView::viewWithArtwork(source)) {
                m_canvas->addDrawableElement(artwork, {area.width() * (0.1 + 0.2 * i),
                                                       area.height() * 0.8});
            }
        }
        m_canvas->deactivateElements();
        m_processor = TSNImageProcessor::processorWithImageEditorView(
            m_photoView, std::make_shared<TSNDrawableElementsRender>(), m_canvas);
    }

    /// A changed picture for each Send, so that each one is saved.
    void nudge() {
        m_photoView->imageEditor()->setBrightnessValue(0.35 + 0.03 * (++m_nudges % 10));
    }
    const std::shared_ptr<TSNImageProcessor>& processor() const { return m_processor; }

    int saved = 0;
    /// Seconds the Sends' composites took, from the request to the picture on the main thread.
    double compositeSeconds = 0;
    void renderComposite(std::function<void(gfx::Image)> completion) override {
        m_processor->processedImage([this, start = Clock::now(),
                                     completion = std::move(completion)](const gfx::Image& image) {
            compositeSeconds += shareBenchSeconds(start);
            completion(image);
        });
    }
    std::shared_ptr<kit::ViewController> viewControllerToShareFrom() override { return nullptr; }
    void setEditingChromeHidden(bool) override {}
    void showSuccessToast() override { ++saved; }

private:
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNImageEditorView> m_photoView;
    std::shared_ptr<TSNDrawableElementsEditorView> m_canvas;
    std::shared_ptr<TSNImageProcessor> m_processor;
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
    auto controller = TSNEditorShareController::make(
        editor, TSNImageGalleryProvider::make(store, permissions));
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
    const double perSend = total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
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

void jpegEncode(benchmark::State& state) {
    const auto image = photo(3);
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
    std::printf("figure send_after_composite = %.1f ms\n", gAfterCompositeMs);
    std::printf("figure send_main_pause = %.1f ms\n", gMainPauseMs);
    return 0;
}
