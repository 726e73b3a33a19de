// The editor screen's hot paths, with the headline lines a reader or a script looks for:
//
//   adjust_chain       one evaluation of the live adjustment chain (contrast, brightness, a
//                      colour filter, blur at its largest radius 15) on the screen copy of a
//                      2048 x 1536 photo for the 667-point phone (750 x 562 pixels), from the
//                      recipe to 8-bit pixels; ratio against the same chain of OpenCV
//                      operations on the same pixels, measured in the same run.
//   final_picture      the full-resolution composite of a 2048 x 1536 photo with all four
//                      stages active, 10 text elements (5 bent, all with shadows) and 5
//                      artwork-sized SVG elements, computed off the main thread as the save does;
//                      final_picture_main_pause is the longest pause of a 1 ms timer on the main
//                      loop meanwhile, final_picture_peak_memory the peak resident memory it
//                      added, in multiples of the photo's RGBA size: the most of the session's
//                      first picture (which also fills the glyph caches at the picture's sizes
//                      and grows the workers' heaps) and of runs that start with the
//                      allocator's kept memory given back. The first picture's time is printed
//                      beside them.
//   typing             one key press in the text input holding a 200-character, 3-line text,
//                      until the input's picture is drawn again.

#include "adjustments/TSNImageProcessor.h"
#include "adjustments/chain/TSNImageEditor.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/TSNImageEditorView.h"
#include "editor/UIView+TSNRotation.h"
#include "text/TSNElementEditorView.h"
#include "text/TSNTextElementView.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/GfxBridge.h"
#include "platform/kit/Window.h"
#include "platform/svg/Document.h"

#include "bench/editor/EditorBenchSupport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#if TSN_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using editorbench::Clock;
using editorbench::MainLoopProbe;
using editorbench::secondsSince;

constexpr gfx::Size kPhotoSize{2048, 1536};
constexpr double kContrast = 0.7;   // tool value: contrast 1.2
constexpr double kBrightness = 0.6; // tool value: brightness +0.05
constexpr float kSaturation = 1.3f; // the colour filter
constexpr double kBlur = 15;

std::map<std::string, double>& headlines() {
    static std::map<std::string, double> values;
    return values;
}

gfx::Image makePhoto() {
    gfx::ImageContext context(kPhotoSize, gfx::Opacity::Opaque, 1);
    gfx::Canvas& canvas = context.canvas();
    canvas.drawLinearGradient({{gfx::Color(0.1, 0.3, 0.6), gfx::Color(0.9, 0.6, 0.3)}, {}}, {0, 0},
                              {kPhotoSize.width, kPhotoSize.height}, gfx::GradientExtend::Both);
    canvas.setFillColor(gfx::Color(0.15, 0.35, 0.15));
    canvas.fillEllipse(gfx::Rect(-300, 900, 1800, 1200));
    return context.takeImage();
}

const TSNImageEditor::FilterStage& colourFilter() {
    static const TSNImageEditor::FilterStage stage = [](const imaging::Recipe& image) {
        imaging::ColorControls controls;
        controls.saturation = kSaturation;
        return std::optional<imaging::Recipe>(image.applying(controls));
    };
    return stage;
}

// --- adjust_chain ----------------------------------------------------------------------------

void adjustChain(benchmark::State& state) {
    TSNImageEditor editor;
    editor.setImageToEdit(makePhoto());
    const imaging::Recipe screenCopy = editor.scaledDownImage();
    const TSNImageEditor::Values values{kContrast, kBrightness, kBlur};
    for (auto _ : state) {
        const auto recipe = TSNImageEditor::chain(screenCopy, values, &colourFilter());
        benchmark::DoNotOptimize(imaging::GfxBridge::toImage(recipe->render()));
    }
    state.counters["width"] = screenCopy.extent().rect().width;
}

double measureChain(int runs) {
    TSNImageEditor editor;
    editor.setImageToEdit(makePhoto());
    const imaging::Recipe screenCopy = editor.scaledDownImage();
    const TSNImageEditor::Values values{kContrast, kBrightness, kBlur};
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const auto recipe = TSNImageEditor::chain(screenCopy, values, &colourFilter());
        benchmark::DoNotOptimize(imaging::GfxBridge::toImage(recipe->render()));
        best = std::min(best, secondsSince(start));
    }
    return best;
}

#if TSN_BENCH_HAVE_OPENCV
cv::Mat screenCopyMat() {
    TSNImageEditor editor;
    editor.setImageToEdit(makePhoto());
    const gfx::Image copy = imaging::GfxBridge::toImage(editor.scaledDownImage().render());
    const std::vector<std::uint8_t> rgba = copy.toRGBA8(gfx::AlphaMode::Straight);
    cv::Mat mat(copy.pixelHeight(), copy.pixelWidth(), CV_8UC4,
                const_cast<std::uint8_t*>(rgba.data()));
    cv::Mat rgb;
    cv::cvtColor(mat, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

/// The same chain from OpenCV operations: contrast and brightness as one linear map, the
/// saturation as a colour matrix, the Gaussian blur with repeated edges.
void openCvChain(const cv::Mat& input, cv::Mat& output) {
    const double k = kContrast + 0.5;
    const double b = (kBrightness - 0.5) * 0.5;
    cv::Mat adjusted;
    input.convertTo(adjusted, CV_32FC3, k / 255.0, (0.5 - 0.5 * k) + b);
    const float s = kSaturation;
    const float r = 0.2125f * (1 - s);
    const float g = 0.7154f * (1 - s);
    const float bl = 0.0721f * (1 - s);
    const cv::Matx33f saturation(r + s, g, bl, r, g + s, bl, r, g, bl + s);
    cv::Mat saturated;
    cv::transform(adjusted, saturated, saturation);
    cv::Mat blurred;
    cv::GaussianBlur(saturated, blurred, cv::Size(0, 0), kBlur, kBlur, cv::BORDER_REPLICATE);
    blurred.convertTo(output, CV_8UC3, 255.0);
}

double measureOpenCv(int runs) {
    const cv::Mat input = screenCopyMat();
    cv::Mat output;
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        openCvChain(input, output);
        best = std::min(best, secondsSince(start));
    }
    return best;
}

void adjustChainOpenCv(benchmark::State& state) {
    const cv::Mat input = screenCopyMat();
    cv::Mat output;
    for (auto _ : state) {
        openCvChain(input, output);
        benchmark::DoNotOptimize(output.data);
    }
}
#endif

// --- final_picture ---------------------------------------------------------------------------

constexpr const char* kArtworkSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)"
    R"(<path d="M50 5 L61 38 L95 38 L67 58 L78 92 L50 72 L22 92 L33 58 L5 38 L39 38 Z" )"
    R"(fill="#f0c040" stroke="#803010" stroke-width="3"/>)"
    R"(<circle cx="50" cy="52" r="12" fill="#ffffff" opacity="0.8"/></svg>)";

/// An artwork-sized element drawn from an SVG document straight into the picture.
class SvgSnapshot : public TSNDrawableElementSnapshot {
public:
    using TSNDrawableElementSnapshot::TSNDrawableElementSnapshot;
    void drawScaledBy(double k, gfx::Canvas& canvas, const gfx::Rect& rect) const override {
        static_cast<void>(k);
        auto document = svg::Document::fromString(kArtworkSvg);
        if (!document) {
            return;
        }
        document->setSize(rect.size);
        canvas.save();
        canvas.translate(rect.origin.x, rect.origin.y);
        document->render(canvas);
        canvas.restore();
    }
};

class SvgElement : public TSNDrawableElementView {
public:
    gfx::Size size() const override { return {90 * scale(), 90 * scale()}; }
    int type() const override { return 2; }
    std::shared_ptr<const TSNDrawableElementSnapshot> renderSnapshot() const override {
        return std::make_shared<SvgSnapshot>(currentState());
    }
};

struct EditorScene : editorbench::PhotoScene {
    std::shared_ptr<TSNImageProcessor> processor;
};

EditorScene makeEditorScene() {
    EditorScene scene;
    static_cast<editorbench::PhotoScene&>(scene) = editorbench::makePhotoScene(makePhoto());

    const auto& model = scene.photoView->imageEditor();
    model->setContrastValue(kContrast);
    model->setBrightnessValue(kBrightness);
    model->setBlurRadius(kBlur);
    model->setActiveFilterStage(colourFilter());

    const gfx::Rect bounds = scene.canvas->bounds();
    const char* const texts[] = {"Summer\nby the sea",   "Happy birthday!", "Best day ever",
                                 "Made with\ntessivane", "Sunny side up",   "Good vibes only",
                                 "Weekend mood",         "Hello\nworld",    "Road trip 2026",
                                 "Love this place"};
    for (int i = 0; i < 10; ++i) {
        auto element = TSNTextElementView::make();
        element->setText(texts[i]);
        element->updateFontName(i % 2 ? "Roboto-Regular" : "LobsterTwo");
        element->setTextAlignment(1);
        element->setColor(gfx::Color::fromHSB(i / 10.0, 0.6, 1.0));
        element->setShadowRadius(4 + i % 3);
        if (i % 2 == 0) {
            element->setCurve(i % 4 == 0 ? 0.7 : -0.6);
        }
        element->setScale(0.6 + 0.05 * i);
        scene.canvas->addDrawableElement(element, {bounds.width() * (0.15 + 0.7 * (i % 5) / 4.0),
                                                   bounds.height() * (i < 5 ? 0.25 : 0.6)});
        tsn_rotateWithAngle(*element, -0.4 + 0.09 * i);
    }
    for (int i = 0; i < 5; ++i) {
        auto artwork = TSNDrawableElementView::create<SvgElement>();
        artwork->updateContent();
        scene.canvas->addDrawableElement(artwork,
                                         {bounds.width() * (0.1 + 0.2 * i), bounds.height() * 0.85});
    }
    scene.canvas->deactivateElements();
    scene.processor = TSNImageProcessor::processorWithImageEditorView(
        scene.photoView, std::make_shared<TSNDrawableElementsRender>(), scene.canvas);
    // The editor is on the screen before the user sends: its first display (laying out and
    // drawing the elements' views) is not part of the picture's cost.
    base::RunLoop::main().runUntilIdle();
    return scene;
}


double residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) * 1024;
        }
    }
    return 0;
}

double residentNowBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) * 1024;
        }
    }
    return 0;
}

void resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// One final picture as the save makes it, from the main thread, with the main loop probed
/// meanwhile.
struct FinalPictureRun {
    double seconds = 0;
    double mainPause = 0;
    double peakAddedBytes = 0;
};

FinalPictureRun runFinalPicture(const EditorScene& scene, bool trimFirst = false) {
    FinalPictureRun run;
    if (trimFirst) {
        ::malloc_trim(0);
        gfx::PixelBuffer::releaseKeptPages();
    }
    resetResidentPeak();
    const double baseline = residentNowBytes();
    MainLoopProbe probe;
    probe.start();
    const auto start = Clock::now();
    auto done = std::make_shared<std::atomic<bool>>(false);
    gfx::Image picture;
    scene.processor->processedImage([&picture, done](const gfx::Image& image) {
        picture = image;
        done->store(true);
    });
    while (!done->load()) {
        base::RunLoop::main().runFor(0.001);
    }
    run.seconds = secondsSince(start);
    run.mainPause = probe.stop();
    run.peakAddedBytes = residentPeakBytes() - baseline;
    benchmark::DoNotOptimize(picture);
    return run;
}

void finalPicture(benchmark::State& state) {
    const EditorScene scene = makeEditorScene();
    const double photoBytes = kPhotoSize.width * kPhotoSize.height * 4;
    // The first picture of a session also fills the text's glyph caches at the picture's sizes
    // and turns (kept for the next ones, whatever their photo), so it is shown on its own.
    const FinalPictureRun first = runFinalPicture(scene);
    headlines()["final_picture_first"] = first.seconds * 1e3;
    headlines()["final_picture_first_main_pause"] = first.mainPause * 1e3;
    headlines()["final_picture_first_peak_memory"] = first.peakAddedBytes / photoBytes;
    double total = 0;
    double maxGap = 0;
    double peakAdded = 0;
    for (auto _ : state) {
        const FinalPictureRun run = runFinalPicture(scene);
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        maxGap = std::max(maxGap, run.mainPause);
    }
    // The memory of runs that start with the allocators' kept memory given back (the heap's and
    // the large pixel buffers' pages): what a run
    // reuses of an earlier run's memory still counts as added (the timed runs above keep it,
    // as the application does between two saves).
    for (int i = 0; i < 2; ++i) {
        peakAdded = std::max(peakAdded, runFinalPicture(scene, true).peakAddedBytes);
    }
    // Where the time goes, measured on this thread after the runs.
    const auto chainStart = Clock::now();
    const gfx::Image adjusted = scene.photoView->imageEditor()->processedUIImage();
    state.counters["chain_ms"] = secondsSince(chainStart) * 1e3;
    const auto snapshotStart = Clock::now();
    const auto snapshot = scene.processor->canvasSnapshot();
    state.counters["snapshot_ms"] = secondsSince(snapshotStart) * 1e3;
    const auto elementsStart = Clock::now();
    benchmark::DoNotOptimize(TSNImageProcessor::composite(adjusted, snapshot));
    state.counters["elements_ms"] = secondsSince(elementsStart) * 1e3;
    const double iterations = static_cast<double>(state.iterations());
    headlines()["final_picture"] = total / iterations * 1e3;
    headlines()["final_picture_main_pause"] = maxGap * 1e3;
    headlines()["final_picture_peak_memory"] =
        std::max(peakAdded, first.peakAddedBytes) / photoBytes;
}

// --- typing ----------------------------------------------------------------------------------

void typing(benchmark::State& state) {
    auto window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
    window->makeKeyAndVisible();
    auto element = TSNTextElementView::make();
    auto overlay = TSNElementEditorView::make();
    overlay->presentInView(window);
    overlay->startElementEditing(element);
    std::string text;
    for (int line = 0; line < 3; ++line) {
        text += std::string(66, static_cast<char>('a' + line));
        if (line < 2) {
            text += "\n";
        }
    }
    const auto& input = overlay->inputTextView();
    input->setText(text);
    window->layoutIfNeeded();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        input->insertText("x");
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(input->renderImage(input->bounds()));
        const double wall = secondsSince(start);
        state.SetIterationTime(wall);
        total += wall;
        input->deleteBackward();
    }
    headlines()["typing"] = total / static_cast<double>(state.iterations()) * 1e3;
    overlay->donePressed();
}

} // namespace

BENCHMARK(adjustChain)->Name("AdjustChain/ours/750x562")->Unit(benchmark::kMillisecond);
#if TSN_BENCH_HAVE_OPENCV
BENCHMARK(adjustChainOpenCv)->Name("AdjustChain/opencv/750x562")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(finalPicture)
    ->Name("FinalPicture/2048x1536/10text+5svg")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(typing)->Name("Typing/200chars/3lines")->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Headlines: the chain measured again here, ours and the reference in turn, best of 20.
    const double ours = measureChain(20);
    std::printf("figure adjust_chain = %.2f ms\n", ours * 1e3);
#if TSN_BENCH_HAVE_OPENCV
    const double reference = measureOpenCv(20);
    std::printf("ratio adjust_chain = %.2f\n", ours / reference);
#else
    std::printf("ratio adjust_chain = n/a (OpenCV not found)\n");
#endif
    auto& values = headlines();
    if (values.count("final_picture")) {
        std::printf("figure final_picture = %.1f ms\n", values["final_picture"]);
        std::printf("figure final_picture_main_pause = %.1f ms\n",
                    values["final_picture_main_pause"]);
        std::printf("figure final_picture_peak_memory = %.2f x photo RGBA\n",
                    values["final_picture_peak_memory"]);
        std::printf("(first picture of the session: %.1f ms, main pause %.1f ms, peak memory "
                    "%.2f x photo RGBA)\n",
                    values["final_picture_first"], values["final_picture_first_main_pause"],
                    values["final_picture_first_peak_memory"]);
    }
    if (values.count("typing")) {
        std::printf("figure typing = %.2f ms\n", values["typing"]);
    }
    return 0;
}
