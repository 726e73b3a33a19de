// The filter list's thumbnails, with the headline line a reader or a script looks for:
//
//   filter_thumbnails  every shipped filter's thumbnail of a 2048 x 1536 photo on the 667-point
//                      phone: from the tap on Filter (a refresh after a new photo) until the last
//                      thumbnail has reached its item on the main thread. The preview is the
//                      photo fitted into 300 points; the thumbnails are rendered from it on the
//                      worker pool while the main loop runs. Median of the runs.

#include "adjustments/TSNFilterPreviewsProvider.h"
#include "adjustments/TSNImageProcessor.h"
#include "adjustments/chain/TSNImageEditor.h"
#include "content/filters/TSNFiltersCollection.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNImageEditorView.h"

#include "platform/base/Bundle.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Window.h"

#include "bench/editor/EditorBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

gfx::Image makeThumbnailsBenchPhoto() {
    gfx::ImageContext context(gfx::Size(2048, 1536), gfx::Opacity::Opaque, 1);
    auto& canvas = context.canvas();
    for (int x = 0; x < 2048; x += 32) {
        for (int y = 0; y < 1536; y += 32) {
            canvas.setFillColor(gfx::Color(x / 2048.0, y / 1536.0, 0.5 + 0.5 * ((x + y) % 64 == 0)));
            canvas.fillRect(gfx::Rect(x, y, 32, 32));
        }
    }
    return context.takeImage();
}

struct ThumbnailsScene : editorbench::PhotoScene {
    std::shared_ptr<TSNFilterPreviewsProvider> provider;
};

ThumbnailsScene makeThumbnailsScene() {
    ThumbnailsScene scene;
    static_cast<editorbench::PhotoScene&>(scene) =
        editorbench::makePhotoScene(makeThumbnailsBenchPhoto());
    const auto processor =
        TSNImageProcessor::processorWithImageEditorView(scene.photoView, nullptr, scene.canvas);
    scene.provider = TSNFilterPreviewsProvider::make(nullptr, processor);
    const auto filters = TSNFiltersCollection::collectionFromJSONBundle(
        base::Bundle::mainResourceFolder() / "content_config.json");
    scene.provider->collectionUpdated(filters);
    base::RunLoop::main().runUntilIdle();
    return scene;
}

/// One run from the tap to the last thumbnail on the main thread, in seconds.
double timeOneThumbnailRun(TSNFilterPreviewsProvider& provider,
                           const std::shared_ptr<TSNFilterPreviewsProvider>& shared) {
    provider.reset();
    const auto start = Clock::now();
    provider.refresh();
    const auto done = std::make_shared<std::atomic<bool>>(false);
    base::DispatchQueue::global().async([shared, done] {
        shared->waitUntilOperationsFinished();
        base::DispatchQueue::main().async([done] { *done = true; });
    });
    base::RunLoop::main().runUntil([done] { return done->load(); }, 60);
    base::RunLoop::main().runUntilIdle();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double g_medianThumbnailRun = -1;
std::size_t g_filterCount = 0;

void BM_FilterThumbnails(benchmark::State& state) {
    ThumbnailsScene scene = makeThumbnailsScene();
    g_filterCount = scene.provider->internalItems().size();
    std::vector<double> runs;
    for (auto _ : state) {
        const double seconds = timeOneThumbnailRun(*scene.provider, scene.provider);
        runs.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(runs.begin(), runs.end());
    if (!runs.empty()) {
        g_medianThumbnailRun = runs[runs.size() / 2];
    }
    state.counters["filters"] = static_cast<double>(g_filterCount);
}
BENCHMARK(BM_FilterThumbnails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_medianThumbnailRun >= 0) {
        std::printf("figure filter_thumbnails = %.1f ms\n", g_medianThumbnailRun * 1e3);
    }
    return 0;
}
