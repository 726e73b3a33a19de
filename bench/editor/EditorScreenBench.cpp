// The editor screen's hot paths, with the headline lines a reader or a script looks for:
//
//   adjust_chain       one evaluation of the live adjustment chain (contrast, brightness, a
//                      colour filter, blur at its largest radius 15) on the screen copy of a
//                      2048 x 1536 photo for the 667-point phone (750 x 562 pixels), from the
//                      recipe to 8-bit pixels; "ratio adjust_chain" against the same chain as
//                      OpenCV's experts write it (8 bits, kept buffers, its own threads, the
//                      faster blur of the same reach), "ratio adjust_chain_vips" against
//                      libvips, each measured in turn with ours in the same run.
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
//   final_picture_1mp, _3mp, _12mp, final_picture_growth
//                      the same picture from photos of 1, 3 and 12 megapixels on the
//                      application's path (the photo fitted into 2048 pixels a side first), and
//                      the exponent of cost against megapixels (log-log fit).
//   typing             one key press in the text input holding a 200-character, 3-line text,
//                      until the input's picture is drawn again.

#include "adjustments/TSNImageProcessor.h"
#include "adjustments/chain/TSNBrightnessFilter.h"
#include "adjustments/chain/TSNImageEditor.h"
#include "text/TSNElementEditorView.h"
#include "text/TSNTextElementView.h"
#include "ui/UIImage+TSNTransformations.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/Blur.h"
#include "platform/imaging/GfxBridge.h"
#include "platform/kit/Window.h"

#include "bench/editor/FinalPictureScene.h"
#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#if TSN_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if TSN_BENCH_HAVE_VIPS
#include <vips/vips8>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using editorbench::Clock;
using editorbench::colourFilter;
using editorbench::EditorScene;
using editorbench::kBlur;
using editorbench::kBrightness;
using editorbench::kContrast;
using editorbench::kPhotoSize;
using editorbench::kSaturation;
using editorbench::MainLoopProbe;
using editorbench::secondsSince;

std::map<std::string, double>& headlines() {
    static std::map<std::string, double> values;
    return values;
}

// --- adjust_chain ----------------------------------------------------------------------------

/// The chain's input as ours has it (the editor's float screen copy) and as the references
/// get it (the same pixels as 8-bit premultiplied BGRA, Cairo's order, kept between runs).
struct ChainInputs {
    imaging::Recipe screenCopy;
    std::vector<std::uint8_t> bgra;
    int width = 0;
    int height = 0;
};

const ChainInputs& chainInputs() {
    static const ChainInputs inputs = [] {
        ChainInputs made;
        TSNImageEditor editor;
        editor.setImageToEdit(editorbench::makePhoto());
        made.screenCopy = editor.scaledDownImage();
        const imaging::PixelBuffer pixels = made.screenCopy.render();
        made.width = pixels.width();
        made.height = pixels.height();
        made.bgra = pixels.toBytes(imaging::PixelFormat::Bgra8Premultiplied);
        return made;
    }();
    return inputs;
}

/// Ours: the live chain from the screen copy to the 8-bit picture the photo view shows.
void runOurChain() {
    const TSNImageEditor::Values values{kContrast, kBrightness, kBlur};
    const auto recipe = TSNImageEditor::chain(chainInputs().screenCopy, values, &colourFilter());
    benchmark::DoNotOptimize(imaging::GfxBridge::toImage(recipe->render()));
}

void adjustChain(benchmark::State& state) {
    for (auto _ : state) {
        runOurChain();
    }
    state.counters["width"] = chainInputs().width;
}

/// Contrast k (c - 0.5) + 0.5, brightness + b and the filter's saturation L + s (c - L) are one
/// linear map of premultiplied colour: S k c + (0.5 (1 - k) + b) a (S's rows sum to 1). As a
/// 4 x 5 matrix (row-major, the last column a constant) for B, G, R, A bytes.
[[maybe_unused]] std::array<float, 20> chainAsMatrix() {
    const float k = static_cast<float>(kContrast + 0.5);
    const float offset = 0.5f * (1.0f - k) + TSNBrightnessFilter::brightnessOffset(kBrightness);
    const float s = kSaturation;
    // Luma weights by byte: B, G, R.
    const float luma[3] = {0.0721f, 0.7154f, 0.2125f};
    std::array<float, 20> m{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            m[static_cast<std::size_t>(row * 5 + col)] =
                ((1.0f - s) * luma[col] + (row == col ? s : 0.0f)) * k;
        }
        m[static_cast<std::size_t>(row * 5 + 3)] = offset;
    }
    m[18] = 1.0f;
    return m;
}

#if TSN_BENCH_HAVE_OPENCV
/// The chain as an OpenCV expert writes it: one cv::transform for the three colour stages, then
/// the blur of the same reach, on 8-bit BGRA with OpenCV's own threading (as many threads as
/// our pool), every buffer kept between runs. The blur is whichever of the two is faster here:
/// the separable 8-bit Gaussian (sigma 15) or three box passes whose variance matches it
/// (cv::blur: running sums).
class OpenCvChain {
public:
    OpenCvChain()
        : m_matrix(chainAsMatrix()), m_input(chainInputs().height, chainInputs().width, CV_8UC4,
                                             const_cast<std::uint8_t*>(chainInputs().bgra.data())),
          m_transform(4, 5, CV_32F, m_matrix.data()) {
        m_boxes = false;
        const double gaussian = benchsupport::timeMedian([this] { run(); }, 9);
        m_boxes = true;
        const double boxes = benchsupport::timeMedian([this] { run(); }, 9);
        m_boxes = boxes < gaussian;
    }
    void run() {
        cv::transform(m_input, m_adjusted, m_transform);
        if (m_boxes) {
            const auto radii = imaging::Blur::boxRadiiForSigma(kBlur);
            const cv::Mat* from = &m_adjusted;
            cv::Mat* to = &m_blurred;
            for (const int r : radii) {
                cv::blur(*from, *to, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1),
                         cv::BORDER_REPLICATE);
                from = to;
                to = to == &m_blurred ? &m_spare : &m_blurred;
            }
            benchmark::DoNotOptimize(from->data);
        } else {
            cv::GaussianBlur(m_adjusted, m_blurred, cv::Size(), kBlur, kBlur, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(m_blurred.data);
        }
    }
    const char* blurName() const { return m_boxes ? "three box passes" : "8-bit Gaussian"; }

private:
    std::array<float, 20> m_matrix;
    cv::Mat m_input;
    cv::Mat m_transform;
    cv::Mat m_adjusted;
    cv::Mat m_blurred;
    cv::Mat m_spare;
    bool m_boxes = false;
};

void adjustChainOpenCv(benchmark::State& state) {
    OpenCvChain chain;
    for (auto _ : state) {
        chain.run();
    }
}
#endif

#if TSN_BENCH_HAVE_VIPS
/// The chain as a libvips user writes it: the colour stages as one recomb, back to 8 bits, and
/// gaussblur reaching as far as ours (3 sigma: min_ampl at the Gaussian's height there; its
/// default 0.2 stops at 1.8 sigma) at the faster of its integer and approximate precisions, run
/// as one pipeline on as many threads as our pool. libvips hands back a new buffer per
/// write_to_memory, as its users get it.
class VipsChain {
public:
    VipsChain() {
        const ChainInputs& inputs = chainInputs();
        m_input = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(inputs.bgra.data()),
                                                inputs.bgra.size(), inputs.width, inputs.height, 4,
                                                VIPS_FORMAT_UCHAR);
        const std::array<float, 20> m = chainAsMatrix();
        std::vector<double> recomb(16, 0.0);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                recomb[static_cast<std::size_t>(row * 4 + col)] =
                    m[static_cast<std::size_t>(row * 5 + col)];
            }
        }
        m_matrix = vips::VImage::new_matrix(4, 4, recomb.data(), 16);
        m_precision = VIPS_PRECISION_INTEGER;
        const double integer = benchsupport::timeMedian([this] { run(); }, 5);
        m_precision = VIPS_PRECISION_APPROXIMATE;
        const double approximate = benchsupport::timeMedian([this] { run(); }, 5);
        m_precision = approximate < integer ? VIPS_PRECISION_APPROXIMATE : VIPS_PRECISION_INTEGER;
    }
    void run() const {
        std::size_t size = 0;
        g_free(m_input.recomb(m_matrix)
                   .cast(VIPS_FORMAT_UCHAR)
                   .gaussblur(kBlur, vips::VImage::option()
                                         ->set("min_ampl", std::exp(-4.5))
                                         ->set("precision", m_precision))
                   .write_to_memory(&size));
    }
    const char* precisionName() const {
        return m_precision == VIPS_PRECISION_APPROXIMATE ? "approximate" : "integer";
    }

private:
    vips::VImage m_input;
    vips::VImage m_matrix;
    VipsPrecision m_precision = VIPS_PRECISION_INTEGER;
};
#endif

// --- final_picture ---------------------------------------------------------------------------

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
    const EditorScene scene = editorbench::makeEditorScene(editorbench::makePhoto());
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

/// The final picture from photos of 1, 3 and 12 megapixels (4:3) on the application's path:
/// the photo fitted into 2048 pixels a side as the editor does when it opens one (the cap), then
/// the scene's picture. Each figure is the fit's time plus the median of three pictures (after
/// one that fills the caches), on a scene made for that photo.
std::vector<benchsupport::GrowthPoint> finalPictureGrowth() {
    std::vector<benchsupport::GrowthPoint> points;
    for (const double megapixels : {1.0, 3.0, 12.0}) {
        const double width = std::round(std::sqrt(megapixels * 1e6 * 4.0 / 3.0));
        const gfx::Image photo = editorbench::makePhoto({width, std::round(width * 0.75)});
        const auto capStart = Clock::now();
        // The editor's kMaxOpenedPhotoSide.
        const gfx::Image capped = tsn_imagegByFittingToMaxSize(photo, gfx::Size(2048, 2048));
        const double cap = secondsSince(capStart);
        const EditorScene scene = editorbench::makeEditorScene(capped.isNull() ? photo : capped);
        runFinalPicture(scene);
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            runs.push_back(runFinalPicture(scene).seconds);
        }
        points.push_back({std::to_string(static_cast<int>(megapixels)) + "mp", megapixels,
                          (cap + benchsupport::median(runs)) * 1e3});
    }
    return points;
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
#if TSN_BENCH_HAVE_OPENCV
    cv::setNumThreads(benchsupport::usableCores());
#endif
#if TSN_BENCH_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "libvips failed to start\n");
        return 1;
    }
    // Repeated identical operations must run each time, not come from libvips' cache.
    vips_cache_set_max(0);
    vips_concurrency_set(benchsupport::usableCores());
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Headlines: the chain measured again here, ours and each reference in turn, medians of 21.
    constexpr int kChainRuns = 21;
    const double ours = benchsupport::timeMedian(runOurChain, kChainRuns);
    benchsupport::printFigure("adjust_chain", ours * 1e3, "ms");
#if TSN_BENCH_HAVE_OPENCV
    OpenCvChain openCv;
    const auto againstOpenCv = benchsupport::timePaired(
        runOurChain, [&openCv] { openCv.run(); }, kChainRuns);
    std::printf("(OpenCV chain: %.2f ms, blur as %s)\n", againstOpenCv.reference * 1e3,
                openCv.blurName());
    benchsupport::printRatio("adjust_chain", againstOpenCv.ratio());
#else
    benchsupport::printMissing("ratio", "adjust_chain", "OpenCV not found");
#endif
#if TSN_BENCH_HAVE_VIPS
    const VipsChain vipsChain;
    const auto againstVips = benchsupport::timePaired(
        runOurChain, [&vipsChain] { vipsChain.run(); }, kChainRuns);
    std::printf("(libvips chain: %.2f ms, %s precision)\n", againstVips.reference * 1e3,
                vipsChain.precisionName());
    benchsupport::printRatio("adjust_chain_vips", againstVips.ratio());
#else
    benchsupport::printMissing("ratio", "adjust_chain_vips", "libvips not found");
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
        benchsupport::printGrowth("final_picture", finalPictureGrowth(), "ms");
    }
    if (values.count("typing")) {
        std::printf("figure typing = %.2f ms\n", values["typing"]);
    }
    return 0;
}
