// The final picture of an edited photo: a 2048 x 1536 photo with 10 text elements (half of them
// bent, all with shadows, turned and scaled differently) drawn at k = 2.7, as the save does it:
// the elements are copied on the main thread, the picture is drawn on one worker, and the main
// thread keeps running its loop meanwhile.
//
// Reported: the wall time from the copy to the finished picture ("Time", milliseconds), the
// main thread's share of it (the copy, "snapshot_ms"), the longest pause of a 1 ms timer on the
// main loop during the drawing ("main_max_gap_ms": how free the main thread stays), and,
// measured in the same run, the same picture drawn by the same code on the calling thread
// ("inline_ms", "ratio_inline": worker wall time / inline time). "pictures_ms" is the part of
// the drawing spent making the ten element pictures (laying out and drawing the bent text with
// its shadow at k).
//
// Worker over inline is our code over itself (what the hand-over to the worker costs), not a
// reference, so it is a figure, not a ratio. No outside library draws these elements.
//
// Headlines (end of the output): figure element_render, figure element_render_main_pause,
// figure element_render_vs_inline (times).

#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/UIView+TSNRotation.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/typeset/Font.h"
#include "text/TSNTextElementView.h"

#include "bench/editor/EditorBenchSupport.h"
#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

/// The headline figures of the last run, printed at the end (ratio: worker wall time / the same
/// picture drawn inline).
struct ElementRenderHeadlines {
    double workerMs = 0;
    double mainPauseMs = 0;
    double ratioInline = 0;
} gHeadlines;

constexpr double kFactor = 2.7;
constexpr gfx::Size kPhotoSize{2048, 1536};
constexpr int kElements = 10;

using editorbench::Clock;
using editorbench::MainLoopProbe;
using editorbench::secondsSince;

gfx::Image makePhoto() {
    gfx::ImageContext context(kPhotoSize, gfx::Opacity::Opaque, 1);
    gfx::Canvas& canvas = context.canvas();
    canvas.drawLinearGradient({{gfx::Color(0.1, 0.3, 0.6), gfx::Color(0.9, 0.6, 0.3)}, {}}, {0, 0},
                              {kPhotoSize.width, kPhotoSize.height}, gfx::GradientExtend::Both);
    return context.takeImage();
}

struct Scene {
    std::shared_ptr<TSNDrawableElementsEditorView> canvas;
    gfx::Image photo;
};

Scene makeScene() {
    Scene scene;
    scene.photo = makePhoto();
    scene.canvas = TSNDrawableElementsEditorView::make(
        gfx::Rect(0, 0, kPhotoSize.width / kFactor, kPhotoSize.height / kFactor));
    const char* const texts[] = {"Summer\nby the sea",   "Happy birthday!", "Best day ever",
                                 "Made with\ntessivane", "Sunny side up",   "Good vibes only",
                                 "Weekend mood",         "Hello\nworld",    "Road trip 2026",
                                 "Love this place"};
    const char* const fonts[] = {"LobsterTwo", "Roboto-Regular", "GubiaRegular"};
    const gfx::Rect& bounds = scene.canvas->bounds();
    for (int i = 0; i < kElements; ++i) {
        auto element = TSNTextElementView::make();
        element->setText(texts[i]);
        element->updateFontName(fonts[i % 3]);
        element->setTextAlignment(1);
        element->setColor(gfx::Color::fromHSB(i / double(kElements), 0.6, 1.0));
        element->setShadowRadius(6 + i % 3 * 2);
        if (i % 2 == 0) {
            element->setCurve(i % 4 == 0 ? 0.7 : -0.6);
        }
        element->setScale(0.8 + 0.1 * i);
        const gfx::Point at{bounds.width() * (0.15 + 0.7 * (i % 5) / 4.0),
                            bounds.height() * (i < 5 ? 0.3 : 0.7)};
        scene.canvas->addDrawableElement(element, at);
        tsn_rotateWithAngle(*element, -0.4 + 0.09 * i);
    }
    scene.canvas->deactivateElements();
    return scene;
}

void fullPictureOnWorker(benchmark::State& state) {
    const Scene scene = makeScene();
    const TSNDrawableElementsRender render;
    double snapshotSeconds = 0;
    double inlineSeconds = 0;
    double workerSeconds = 0;
    double picturesSeconds = 0;
    double maxGap = 0;
    for (auto _ : state) {
        MainLoopProbe probe;
        probe.start();
        const auto start = Clock::now();
        const auto snapshots =
            TSNDrawableElementsRender::snapshotElements(scene.canvas->drawableElements());
        snapshotSeconds += secondsSince(start);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::optional<gfx::Image> result;
        base::DispatchQueue::global(base::QueuePriority::High)
            .async([snapshots, photo = scene.photo, &result, done] {
                gfx::Image picture =
                    TSNDrawableElementsRender::renderSnapshots(snapshots, photo, kFactor);
                base::DispatchQueue::main().async([&result, done, picture = std::move(picture)] {
                    result = picture;
                    done->store(true);
                });
            });
        // The main loop runs its timers while it waits (as the application's loop does).
        while (!done->load()) {
            base::RunLoop::main().runFor(0.001);
        }
        const double wall = secondsSince(start);
        state.SetIterationTime(wall);
        workerSeconds += wall;
        maxGap = std::max(maxGap, probe.stop());
        benchmark::DoNotOptimize(result);

        const auto inlineStart = Clock::now();
        benchmark::DoNotOptimize(
            render.renderDrawableElements(scene.canvas->drawableElements(), scene.photo, kFactor));
        inlineSeconds += secondsSince(inlineStart);

        const auto picturesStart = Clock::now();
        for (const auto& snapshot : snapshots) {
            benchmark::DoNotOptimize(snapshot->processedImageScaledBy(kFactor));
        }
        picturesSeconds += secondsSince(picturesStart);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["snapshot_ms"] = snapshotSeconds / iterations * 1e3;
    state.counters["main_max_gap_ms"] = maxGap * 1e3;
    state.counters["inline_ms"] = inlineSeconds / iterations * 1e3;
    state.counters["pictures_ms"] = picturesSeconds / iterations * 1e3;
    state.counters["ratio_inline"] = inlineSeconds > 0 ? workerSeconds / inlineSeconds : 0;
    gHeadlines.workerMs = workerSeconds / iterations * 1e3;
    gHeadlines.mainPauseMs = maxGap * 1e3;
    gHeadlines.ratioInline = state.counters["ratio_inline"];
}

} // namespace

BENCHMARK(fullPictureOnWorker)
    ->Name("ElementRender/2048x1536/10text/k2.7/worker")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gHeadlines.workerMs > 0) {
        std::printf("figure element_render = %.1f ms\n", gHeadlines.workerMs);
        std::printf("figure element_render_main_pause = %.1f ms\n", gHeadlines.mainPauseMs);
        benchsupport::printFactor("element_render_vs_inline", gHeadlines.ratioInline);
    }
    return 0;
}
