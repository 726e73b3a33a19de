// The crop screen's hot paths on the 667-point phone (375 x 667 points at scale 2):
// - tilt_frame: one frame of the screen while the dial is held and turns the Y tilt, with X at
//   20 degrees, Y about 20 and Z at 5: the chain's transforms change and the window is drawn
//   again. The renderer draws on the calling thread.
// - crop_final: the full-resolution result of a 2048 x 1536 image with Z, X and Y all set,
//   sampled through one homography on all cores.
// - crop_warp: the same map and sizes through OpenCV's warpPerspective (bilinear, 8-bit RGBA)
//   in the same run, when OpenCV is installed.
// - crop_final_1mp, _3mp, _12mp: the final crop from photos of 1, 3 and 12 megapixels (4:3) on
//   the application's path: the crop screen fits the photo into 2048 pixels a side (the cap,
//   timed), then its own render job (TSNCropView::cropRenderJob, at the screen's scale) with
//   the same three turns; the cap plus the median of three renders after one warm-up.
// Headlines: figure tilt_frame, figure crop_final, ratio crop_warp (ours / OpenCV), the
// growth figures and figure crop_final_growth (the exponent of a log-log fit).

#include "adjustments/TSNCropGeometry.h"
#include "adjustments/TSNCropRotationContext.h"
#include "adjustments/TSNCropViewController.h"
#include "app/TSNNavigationChildController.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#if defined(TSN_BENCH_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const double kDeg = std::numbers::pi / 180;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<double> g_tiltFrames;
std::vector<double> g_finals;
std::vector<double> g_warps;

/// Squares of 64 pixels in colours that change over the photo.
gfx::Image benchPhoto(int width = 2048, int height = 1536) {
    gfx::ImageContext context({static_cast<double>(width), static_cast<double>(height)},
                              gfx::Opacity::Opaque, 1);
    auto& c = context.canvas();
    for (int y = 0; y < height; y += 64) {
        for (int x = 0; x < width; x += 64) {
            c.setFillColor(gfx::Color(static_cast<double>(x) / width,
                                      static_cast<double>(y) / height,
                                      ((x + y) / 64) % 2 ? 0.8 : 0.2, 1));
            c.fillRect(gfx::Rect(x, y, 64, 64));
        }
    }
    return context.takeImage();
}

struct CropScreen {
    kit::ScopedDeviceProfile profile{"phone-667"};
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TSNNavigationChildController> container;
    std::shared_ptr<TSNCropViewController> screen;
    gfx::BitmapContext frame{750, 1334, gfx::Opacity::Opaque, 2};

    /// Seconds the crop screen took to fit the photo into its cap (its making).
    double capSeconds = 0;

    explicit CropScreen(const gfx::Image& photo) {
        window = kit::Window::make(kit::Screen::main().bounds());
        container = TSNNavigationChildController::make();
        container->setChildViewController(std::make_shared<kit::ViewController>());
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        const auto capStart = Clock::now();
        screen = TSNCropViewController::controllerWithImageToCrop(photo);
        capSeconds = secondsSince(capStart);
        container->pushChildViewController(screen);
        base::RunLoop::main().runUntilIdle();
        turn(TSNCropRotationContext::StateZ, 5);
        turn(TSNCropRotationContext::StateX, 20);
        turn(TSNCropRotationContext::StateY, 20);
        // The finger is on the dial from here on, long enough for the surround's fades to end.
        screen->rotationSliderBarDidBeginRotation(*screen->rotationSliderBarView());
        base::RunLoop::main().runFor(0.5);
        render();
    }

    void turn(int axis, double degrees) {
        auto& context = *screen->context();
        context.currentState = axis;
        context.setAngleForCurrentState(degrees * kDeg);
        screen->cropView()->rotateToAngleFromContext(context);
    }

    void render() {
        window->renderChanges(frame.canvas());
        cairo_surface_flush(cairo_get_target(frame.canvas().cairo()));
    }

    /// The whole placeholder at full resolution.
    TSNCropRenderJob finalJob() const {
        const auto& crop = screen->cropView();
        const gfx::Image image = screen->imageToCrop();
        const gfx::Size points = image.size();
        const gfx::Size bounds{std::floor(points.width), std::floor(points.height)};
        TSNCropRenderJob job;
        job.source = image;
        job.scale = image.scale();
        job.width = image.pixelWidth();
        job.height = image.pixelHeight();
        job.resultToSource =
            *TSNCropGeometry::resultToSource(crop->chainTransform(), gfx::Rect({0, 0}, bounds),
                                             job.scale, points, image.scale(), bounds);
        return job;
    }
};

CropScreen& cropScreen() {
    static CropScreen screen(benchPhoto());
    return screen;
}

/// The final crop at 1, 3 and 12 megapixels (see the top of the file).
std::vector<benchsupport::GrowthPoint> cropGrowth() {
    std::vector<benchsupport::GrowthPoint> points;
    for (const int megapixels : {1, 3, 12}) {
        const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4.0 / 3.0)));
        CropScreen screen(benchPhoto(width, width * 3 / 4));
        const auto render = [&screen] {
            benchmark::DoNotOptimize(screen.screen->cropView()->cropRenderJob().render());
        };
        const double crop = benchsupport::timeMedian(render, 3);
        points.push_back({std::to_string(megapixels) + "mp", static_cast<double>(megapixels),
                          (screen.capSeconds + crop) * 1e3});
    }
    return points;
}

void tiltFrame(benchmark::State& state) {
    CropScreen& screen = cropScreen();
    int step = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        screen.turn(TSNCropRotationContext::StateY, 20 + 0.1 * (step++ % 20));
        screen.render();
        g_tiltFrames.push_back(secondsSince(start));
    }
    state.counters["ms_per_frame"] = median(g_tiltFrames) * 1e3;
}
BENCHMARK(tiltFrame)->Name("Crop/tilt_frame")->Unit(benchmark::kMillisecond)->UseRealTime();

void cropFinal(benchmark::State& state) {
    const TSNCropRenderJob job = cropScreen().finalJob();
#if defined(TSN_BENCH_HAVE_OPENCV)
    const gfx::Transform3D& t = job.resultToSource;
    // OpenCV puts pixel centres on whole numbers: shift by half a pixel on both sides.
    const gfx::Transform3D centred =
        gfx::Transform3D::makeTranslation(0.5, 0.5).concatenating(t).concatenating(
            gfx::Transform3D::makeTranslation(-0.5, -0.5));
    const double m[9] = {centred.m11, centred.m21, centred.m41, centred.m12, centred.m22,
                         centred.m42, centred.m14, centred.m24, centred.m44};
    const cv::Mat matrix(3, 3, CV_64F, const_cast<double*>(m));
    const gfx::PixelBuffer& pixels = *job.source.pixels();
    const cv::Mat source(pixels.height(), pixels.width(), CV_8UC4,
                         const_cast<std::uint32_t*>(pixels.words()));
#endif
    // Ours and the reference alternate, so that a busy machine slows both alike.
    for (auto _ : state) {
        const auto start = Clock::now();
        const gfx::Image image = job.render();
        g_finals.push_back(secondsSince(start));
        benchmark::DoNotOptimize(image.pixels());
#if defined(TSN_BENCH_HAVE_OPENCV)
        // Each run makes a new picture, as each crop does.
        const auto reference = Clock::now();
        cv::Mat target;
        cv::warpPerspective(source, target, matrix, cv::Size(job.width, job.height),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                            cv::Scalar());
        g_warps.push_back(secondsSince(reference));
#endif
    }
    state.counters["ms"] = median(g_finals) * 1e3;
    if (!g_warps.empty()) {
        state.counters["opencv_ms"] = median(g_warps) * 1e3;
        state.counters["ratio_opencv"] = median(g_finals) / median(g_warps);
    }
}
BENCHMARK(cropFinal)
    ->Name("Crop/crop_final")
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    base::ManualClockScope clock;
#if defined(TSN_BENCH_HAVE_OPENCV)
    // As many threads as our worker pool.
    cv::setNumThreads(benchsupport::usableCores());
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Medians; the best runs follow in brackets (a busy machine only ever slows a run down).
    const auto best = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    };
    std::printf("best: tilt_frame %.2f ms, crop_final %.2f ms, opencv %.2f ms\n",
                best(g_tiltFrames) * 1e3, best(g_finals) * 1e3, best(g_warps) * 1e3);
    std::printf("figure tilt_frame = %.2f ms\n", median(g_tiltFrames) * 1e3);
    std::printf("figure crop_final = %.2f ms\n", median(g_finals) * 1e3);
    if (!g_warps.empty()) {
        std::printf("ratio crop_warp = %.3f\n", median(g_finals) / median(g_warps));
    } else {
        benchsupport::printMissing("ratio", "crop_warp", "OpenCV not installed");
    }
    benchsupport::printGrowth("crop_final", cropGrowth(), "ms");
    return 0;
}
