// The photo roll on a library of 2,000 photos, a quarter of them 12-megapixel JPEGs, on the
// 667-point phone (scale 2): the real roll screen and grid in a headless window.
//
// - rollFirstScreenCold: from a new roll until every visible slot shows its thumbnail, with an
//   empty shared thumbnail cache (every thumbnail decoded from its photo and stored).
// - rollFirstScreenWarm: the same with the cache filled by an earlier roll (no photo decoded).
// - gridFling: the grid is flung from the top to the bottom at 60 points a frame, each frame
//   laid out, fed with the thumbnails that arrived and drawn (only what changed); the worst
//   frame's main-thread time is the figure. Thumbnails keep arriving from the workers.
//
// Headlines (end of the output):
//   figure roll_first_screen_cold = N ms      figure roll_first_screen_warm = N ms
//   figure grid_fling_frame = N ms            (worst frame)
//   figure grid_fling_frame_cpu = N ms        (worst frame, main-thread processor time)
//   ratio roll_first_screen_cold = X          ours / the reference road: every photo of the
//   ratio roll_first_screen_warm = X          first screen decoded at full size and scaled
//                                              down, one after the other, in the same run
//   figure thumbnail_memory_bound = N MB      pixels the grid can hold at once (see below)

#include "app/TSNNavigationChildController.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNAlbumTableViewCell.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNSelectImageViewController.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "platform/sys/PhotoImageLoader.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int kPhotos = 2000;
using Clock = std::chrono::steady_clock;

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

gfx::Image gradient(int width, int height, int seed) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            rgba[at] = static_cast<std::uint8_t>(x / 7 + seed);
            rgba[at + 1] = static_cast<std::uint8_t>(y / 5);
            rgba[at + 2] = static_cast<std::uint8_t>(((x ^ y) >> 3) + seed * 7);
            rgba[at + 3] = 255;
        }
    }
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Straight);
}

/// The library folder, the XDG folders and the application's permissions and store over them.
class BenchWorld {
public:
    BenchWorld() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tsn-roll-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_temp = pattern;
        ::setenv("XDG_CACHE_HOME", (m_temp / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_temp / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_temp / "state").c_str(), 1);
        const auto root = library();
        std::filesystem::create_directories(root);
        // One 12-megapixel photo and one ordinary photo, copied under 2,000 names: every
        // fourth is the large one. (Copies, not links: the store counts a file once.)
        const auto large = m_temp / "large.jpg";
        const auto small = m_temp / "small.jpg";
        base::Files::writeAtomically(large, *gfx::encodeJpeg(gradient(4000, 3000, 3), 0.9));
        base::Files::writeAtomically(small, *gfx::encodeJpeg(gradient(1600, 1200, 9), 0.9));
        for (int i = 0; i < kPhotos; ++i) {
            const auto path = root / ("IMG_" + std::to_string(10000 + i) + ".jpg");
            std::filesystem::copy_file(i % 4 == 0 ? large : small, path);
        }
        m_defaults = std::make_shared<base::UserDefaults>(m_temp / "defaults.json");
        m_permissions = sys::PhotoPermissions::make(m_defaults);
        m_permissions->setLibraryFolder(root);
        m_permissions->setStatus(sys::AuthorizationStatus::Authorized);
        sys::PhotoPermissions::setShared(m_permissions);
        sys::PhotoStore::Options options;
        options.permissions = m_permissions;
        options.observeChanges = false;
        m_store = sys::PhotoStore::make(options);
        sys::PhotoStore::setShared(m_store);
        m_store->rescan();
        TSNPhotoLibrary::sharedLibrary()->reloadAlbums();

        m_profile = std::make_unique<kit::ScopedDeviceProfile>("phone-667");
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        m_window->setRootViewController(m_container);
        m_window->makeKeyAndVisible();
    }

    ~BenchWorld() {
        m_window.reset();
        m_container.reset();
        sys::PhotoStore::setShared(nullptr);
        sys::PhotoPermissions::setShared(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_temp, ignored);
    }

    std::filesystem::path library() const { return m_temp / "Pictures"; }
    void clearThumbnailCache() const {
        std::error_code ignored;
        std::filesystem::remove_all(m_temp / "cache" / "thumbnails", ignored);
    }

    /// A new roll of album 0 as the root child, laid out.
    std::shared_ptr<TSNSelectImageViewController> newRoll() {
        auto roll = TSNSelectImageViewController::make(0);
        m_container->setChildViewController(roll);
        m_window->layoutIfNeeded();
        return roll;
    }

    /// The visible slots that should show a photo, and how many do.
    static std::pair<int, int> visibleSlots(TSNAlbumTableView& grid) {
        int wanted = 0;
        int shown = 0;
        for (const auto& cell : grid.visibleCells()) {
            const auto row = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(cell);
            if (!row) {
                continue;
            }
            for (int slot = 0; slot < 2; ++slot) {
                if (2 * row->row() + slot < grid.photoCount()) {
                    ++wanted;
                    shown += row->imageViewAt(slot)->image().isNull() ? 0 : 1;
                }
            }
        }
        return {wanted, shown};
    }

    /// Seconds from a new roll until its first screen is complete; the photos it showed.
    double firstScreen(std::vector<std::filesystem::path>* shown = nullptr) {
        const auto start = Clock::now();
        const auto roll = newRoll();
        const auto grid = roll->getCurrentTableView();
        base::RunLoop::main().runUntil(
            [&] {
                const auto [wanted, filled] = visibleSlots(*grid);
                return wanted > 0 && wanted == filled;
            },
            120.0);
        const double elapsed = seconds(start);
        if (shown != nullptr) {
            const auto [wanted, filled] = visibleSlots(*grid);
            static_cast<void>(filled);
            for (int i = 0; i < wanted; ++i) {
                shown->push_back(grid->album()->assetAtIndex(i)->phAsset().path);
            }
        }
        return elapsed;
    }

    /// The reference road for the same photos: full-size decodes scaled down, in a row.
    static double reference(const std::vector<std::filesystem::path>& photos, double side) {
        const auto start = Clock::now();
        for (const auto& path : photos) {
            const auto full = gfx::decodeImageFile(path);
            benchmark::DoNotOptimize(sys::PhotoImageLoader::scaleToTarget(
                *full, static_cast<int>(side), static_cast<int>(side),
                sys::ContentMode::AspectFill));
        }
        return seconds(start);
    }

    /// The worst frame of one fling through the whole grid.
    double fling() {
        const auto roll = newRoll();
        const auto grid = roll->getCurrentTableView();
        const double scale = kit::Screen::main().scale();
        const auto bounds = m_window->bounds();
        gfx::BitmapContext context(static_cast<int>(bounds.width() * scale),
                                   static_cast<int>(bounds.height() * scale),
                                   gfx::Opacity::Opaque, scale);
        m_window->renderChanges(context.canvas());
        m_window->layoutIfNeeded();
        const double end = grid->numberOfRowsInSection(0) * grid->rowHeightValue() -
                           grid->bounds().height();
        std::vector<double> frames;
        m_worstCpu = 0;
        for (double y = 0; y <= end; y += 60) {
            const auto start = Clock::now();
            const double cpuStart = threadSeconds();
            grid->setContentOffset({0, y});
            base::RunLoop::main().runUntilIdle();
            m_window->layoutIfNeeded();
            m_window->renderChanges(context.canvas());
            frames.push_back(seconds(start));
            m_worstCpu = std::max(m_worstCpu, threadSeconds() - cpuStart);
        }
        m_frames = static_cast<int>(frames.size());
        std::sort(frames.begin(), frames.end());
        m_p99 = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
        m_median = frames.empty() ? 0 : frames[frames.size() / 2];
        return frames.empty() ? 0 : frames.back();
    }
    int frames() const { return m_frames; }
    double p99() const { return m_p99; }
    double median() const { return m_median; }
    double worstCpu() const { return m_worstCpu; }

private:
    double m_worstCpu = 0;
    int m_frames = 0;
    double m_p99 = 0;
    double m_median = 0;
    std::filesystem::path m_temp;
    std::shared_ptr<base::UserDefaults> m_defaults;
    std::shared_ptr<sys::PhotoPermissions> m_permissions;
    std::shared_ptr<sys::PhotoStore> m_store;
    std::unique_ptr<kit::ScopedDeviceProfile> m_profile;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
};

BenchWorld* gWorld = nullptr;

struct Results {
    double cold = 1e30;
    double warm = 1e30;
    double reference = 1e30;
    double fling = 1e30;
    double flingP99 = 0;
    double flingCpu = 1e30;
} gResults;

void rollFirstScreenCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        gWorld->clearThumbnailCache();
        state.ResumeTiming();
        std::vector<std::filesystem::path> shown;
        const double elapsed = gWorld->firstScreen(&shown);
        state.SetIterationTime(elapsed);
        gResults.cold = std::min(gResults.cold, elapsed);
        state.PauseTiming();
        const double side = std::min(512.0, (375 - 4) / 2.0 * 2);
        gResults.reference = std::min(gResults.reference, BenchWorld::reference(shown, side));
        state.ResumeTiming();
    }
    state.counters["ratio_reference"] = gResults.cold / gResults.reference;
}
BENCHMARK(rollFirstScreenCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void rollFirstScreenWarm(benchmark::State& state) {
    gWorld->firstScreen();
    for (auto _ : state) {
        const double elapsed = gWorld->firstScreen();
        state.SetIterationTime(elapsed);
        gResults.warm = std::min(gResults.warm, elapsed);
    }
    state.counters["ratio_reference"] = gResults.warm / gResults.reference;
}
BENCHMARK(rollFirstScreenWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void gridFlingFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        gWorld->clearThumbnailCache();
        state.ResumeTiming();
        const double worst = gWorld->fling();
        state.SetIterationTime(worst);
        gResults.fling = std::min(gResults.fling, worst);
        gResults.flingCpu = std::min(gResults.flingCpu, gWorld->worstCpu());
    }
    state.counters["frames"] = gWorld->frames();
    state.counters["p99_ms"] = gWorld->p99() * 1000;
    state.counters["median_ms"] = gWorld->median() * 1000;
    gResults.flingP99 = gWorld->p99();
}
BENCHMARK(gridFlingFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    BenchWorld world;
    gWorld = &world;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWorld = nullptr;
    // The grid holds thumbnails only in its cells (visible rows and the few queued for reuse),
    // at most 512 x 512 pixels each: the bound below is for 12 rows of 5 slots.
    const double boundMB = 12.0 * 5 * 512 * 512 * 4 / (1024 * 1024);
    std::printf("ratio roll_first_screen_cold = %.3f\n", gResults.cold / gResults.reference);
    std::printf("ratio roll_first_screen_warm = %.3f\n", gResults.warm / gResults.reference);
    std::printf("figure roll_first_screen_cold = %.1f ms\n", gResults.cold * 1000);
    std::printf("figure roll_first_screen_warm = %.1f ms\n", gResults.warm * 1000);
    std::printf("figure grid_fling_frame = %.2f ms\n", gResults.fling * 1000);
    std::printf("figure grid_fling_frame_p99 = %.2f ms\n", gResults.flingP99 * 1000);
    std::printf("figure grid_fling_frame_cpu = %.2f ms\n", gResults.flingCpu * 1000);
    std::printf("figure thumbnail_memory_bound = %.0f MB\n", boundMB);
    return 0;
}
