// The photo roll on a library of 2,000 photos, a quarter of them 12-megapixel JPEGs, on the
// 667-point phone (scale 2): the real roll screen and grid in a headless window.
//
// - rollFirstScreenCold: from a new roll until every visible slot shows its thumbnail, with an
//   empty shared thumbnail cache (every thumbnail decoded from its photo and stored).
// - rollFirstScreenWarm: the same with the cache filled by an earlier roll (no photo decoded).
// - gridFling: the grid is flung from the top to the bottom at 60 points a frame, each frame
//   laid out, fed with the thumbnails that arrived and drawn (only what changed); the worst
//   frame's main-thread time is the figure. Thumbnails keep arriving from the workers. Then
//   the time from the last frame until every slot on the screen shows its thumbnail (how long
//   tiles stay blank after a fling, with an empty cache).
//
// The references make the same tiles (the photos the first screen showed, at the grid's tile
// size in pixels, filled and centred) the way libjpeg-turbo, libpng and Cairo are used by their
// experts, on as many threads as our worker pool has, threads and buffers kept between runs:
// - cold: each photo read into a buffer, decoded by tjDecompress2 at the smallest DCT scale that
//   still covers the tile, then centred and scaled to the tile by Cairo with CAIRO_FILTER_GOOD,
//   Cairo's default and what its experts use to shrink a picture (a box filter of the
//   shrink's width);
// - warm: the thumbnails our cold road kept in the shared cache, read by libpng's simplified
//   API, then scaled to the tile the same way (the file names are found before the timer).
// This is the least work that shows those tiles. Ours does more, and it is counted against us:
// the roll screen is made and laid out, the requests go through the store, a cold photo is
// decoded at the DCT scale that covers the cache's size (larger than the tile's when the cache
// size is), a warm thumbnail's URI and time are checked. A cold road's thumbnails are written
// to the shared cache after its tiles are shown, on background workers; their work runs beside
// the timed part where a core is free, and a run waits for them (untimed) before the cache is
// emptied for the next. Nothing in the references is work ours does not do.
//
// Headlines (end of the output):
//   figure roll_first_screen_cold = N ms      figure roll_first_screen_warm = N ms
//   figure grid_fling_frame = N ms            (worst frame)
//   figure grid_fling_frame_cpu = N ms        (worst frame, main-thread processor time)
//   figure grid_blank_after_fling = N ms      (the screen's slots all filled after the fling)
//   ratio roll_first_screen_cold = X          ours / the reference, each in the same run
//   ratio roll_first_screen_warm = X
//   figure thumbnail_memory_bound = N MB      pixels the grid can hold at once (see below)

#include "app/TSNNavigationChildController.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNAlbumTableViewCell.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNSelectImageViewController.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Window.h"
#include "platform/sys/PhotoPermissions.h"
#include "platform/sys/PhotoStore.h"
#include "platform/sys/ThumbnailCache.h"

#include "bench/support/Headlines.h"
#include "bench/support/KeptThreads.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int kPhotos = 2000;
using Clock = std::chrono::steady_clock;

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
        // The last run's thumbnails still being written would land in the emptied cache.
        sys::ThumbnailCache::pendingWrites().waitUntilDone();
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

    /// Seconds from a new roll until its first screen is complete; the photos it showed and
    /// the side of their tiles in pixels.
    double firstScreen(std::vector<std::filesystem::path>* shown = nullptr,
                       int* tileSide = nullptr) {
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
        if (tileSide != nullptr) {
            *tileSide = static_cast<int>(grid->thumbnailPixelSize().width);
        }
        if (shown != nullptr) {
            const auto [wanted, filled] = visibleSlots(*grid);
            static_cast<void>(filled);
            for (int i = 0; i < wanted; ++i) {
                shown->push_back(grid->album()->assetAtIndex(i)->phAsset().path);
            }
        }
        return elapsed;
    }

    /// The worst frame of one fling through the whole grid.
    double fling() {
        const auto roll = newRoll();
        const auto grid = roll->getCurrentTableView();
        const double scale = kit::Screen::main().scale();
        const auto bounds = m_window->bounds();
        gfx::BitmapContext context(static_cast<int>(bounds.width() * scale),
                                   static_cast<int>(bounds.height() * scale), gfx::Opacity::Opaque,
                                   scale);
        m_window->renderChanges(context.canvas());
        m_window->layoutIfNeeded();
        const double end =
            grid->numberOfRowsInSection(0) * grid->rowHeightValue() - grid->bounds().height();
        std::vector<double> frames;
        m_worstCpu = 0;
        for (double y = 0; y <= end; y += 60) {
            const auto start = Clock::now();
            const double cpuStart = benchsupport::threadSeconds();
            grid->setContentOffset({0, y});
            base::RunLoop::main().runUntilIdle();
            m_window->layoutIfNeeded();
            m_window->renderChanges(context.canvas());
            frames.push_back(seconds(start));
            m_worstCpu = std::max(m_worstCpu, benchsupport::threadSeconds() - cpuStart);
        }
        const auto flung = Clock::now();
        base::RunLoop::main().runUntil(
            [&] {
                const auto [wanted, filled] = visibleSlots(*grid);
                return wanted == filled;
            },
            120.0);
        m_blank = seconds(flung);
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
    double blankAfterFling() const { return m_blank; }

private:
    double m_worstCpu = 0;
    double m_blank = 0;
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

/// The reference tiles (see the top): per thread a kept decoder and kept buffers.
class TileReference {
public:
    TileReference() : m_threads(static_cast<int>(base::DispatchQueue::workerCount())) {
        m_workers.resize(static_cast<std::size_t>(m_threads.count()));
        for (Worker& worker : m_workers) {
            worker.jpeg = tjInitDecompress();
        }
    }
    ~TileReference() {
        for (Worker& worker : m_workers) {
            tjDestroy(worker.jpeg);
        }
    }
    TileReference(const TileReference&) = delete;
    TileReference& operator=(const TileReference&) = delete;

    int threads() const { return m_threads.count(); }

    /// Seconds to make the tiles of `photos` from the JPEG files.
    double fromPhotos(const std::vector<std::filesystem::path>& photos, int side) {
        const auto start = Clock::now();
        m_threads.run(photos.size(), [&](std::size_t index, int thread) {
            Worker& worker = m_workers[static_cast<std::size_t>(thread)];
            if (!readFile(photos[index], worker.file)) {
                std::abort();
            }
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            if (tjDecompressHeader3(worker.jpeg, worker.file.data(), worker.file.size(), &width,
                                    &height, &subsampling, &colorspace) != 0) {
                std::abort();
            }
            // The smallest DCT scale whose picture still covers the tile.
            int count = 0;
            const tjscalingfactor* factors = tjGetScalingFactors(&count);
            int scaledWidth = width;
            int scaledHeight = height;
            for (int i = 0; i < count; ++i) {
                const int w = TJSCALED(width, factors[i]);
                const int h = TJSCALED(height, factors[i]);
                if (w >= side && h >= side && w < scaledWidth) {
                    scaledWidth = w;
                    scaledHeight = h;
                }
            }
            worker.pixels.resize(static_cast<std::size_t>(scaledWidth) * scaledHeight * 4);
            if (tjDecompress2(worker.jpeg, worker.file.data(), worker.file.size(),
                              worker.pixels.data(), scaledWidth, scaledWidth * 4, scaledHeight,
                              TJPF_BGRX, 0) != 0) {
                std::abort();
            }
            scaleToTile(worker, scaledWidth, scaledHeight, side);
        });
        return seconds(start);
    }

    /// Seconds to make the tiles from kept PNG thumbnails.
    double fromThumbnails(const std::vector<std::filesystem::path>& thumbnails, int side) {
        const auto start = Clock::now();
        m_threads.run(thumbnails.size(), [&](std::size_t index, int thread) {
            Worker& worker = m_workers[static_cast<std::size_t>(thread)];
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_file(&png, thumbnails[index].c_str()) == 0) {
                std::abort();
            }
            png.format = PNG_FORMAT_BGRA;
            worker.pixels.resize(PNG_IMAGE_SIZE(png));
            if (png_image_finish_read(&png, nullptr, worker.pixels.data(), 0, nullptr) == 0) {
                std::abort();
            }
            scaleToTile(worker, static_cast<int>(png.width), static_cast<int>(png.height), side);
        });
        return seconds(start);
    }

private:
    struct Worker {
        tjhandle jpeg = nullptr;
        std::vector<std::uint8_t> file;
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> tile;
    };

    static bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& into) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return false;
        }
        std::fseek(file, 0, SEEK_END);
        into.resize(static_cast<std::size_t>(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        const bool read = std::fread(into.data(), 1, into.size(), file) == into.size();
        std::fclose(file);
        return read;
    }

    /// The opaque picture in worker.pixels (4 bytes a pixel) filled into the side x side tile.
    static void scaleToTile(Worker& worker, int width, int height, int side) {
        const int tileStride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, side);
        worker.tile.resize(static_cast<std::size_t>(tileStride) * side);
        cairo_surface_t* source = cairo_image_surface_create_for_data(
            worker.pixels.data(), CAIRO_FORMAT_RGB24, width, height, width * 4);
        cairo_surface_t* tile = cairo_image_surface_create_for_data(
            worker.tile.data(), CAIRO_FORMAT_RGB24, side, side, tileStride);
        cairo_t* cr = cairo_create(tile);
        const double scale =
            std::max(static_cast<double>(side) / width, static_cast<double>(side) / height);
        cairo_translate(cr, (side - width * scale) / 2, (side - height * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(tile);
        cairo_surface_destroy(source);
        benchmark::DoNotOptimize(worker.tile.data());
    }

    benchsupport::KeptThreads m_threads;
    std::vector<Worker> m_workers;
};

/// The shared cache's thumbnail of each photo: the smallest kept one that covers the tile.
std::vector<std::filesystem::path> keptThumbnails(const std::vector<std::filesystem::path>& photos,
                                                  int side) {
    const auto cache = sys::ThumbnailCache::shared();
    std::vector<std::filesystem::path> thumbnails;
    for (const auto& photo : photos) {
        const std::string uri = sys::ThumbnailCache::uriForPath(photo);
        for (const auto size :
             {sys::ThumbnailCache::Size::Normal, sys::ThumbnailCache::Size::Large,
              sys::ThumbnailCache::Size::XLarge, sys::ThumbnailCache::Size::XXLarge}) {
            const auto path = cache->thumbnailPath(uri, size);
            if (sys::ThumbnailCache::pixels(size) >= side && std::filesystem::exists(path)) {
                thumbnails.push_back(path);
                break;
            }
        }
    }
    return thumbnails;
}

BenchWorld* gWorld = nullptr;
TileReference* gReference = nullptr;

struct Results {
    double cold = 1e30;
    double warm = 1e30;
    double referenceCold = 1e30;
    double referenceWarm = 1e30;
    double fling = 1e30;
    double flingP99 = 0;
    double flingBlank = 1e30;
    double flingCpu = 1e30;
    // Least processor time (all threads) of a run of each.
    double coldCpu = 1e30;
    double warmCpu = 1e30;
    double referenceColdCpu = 1e30;
    double referenceWarmCpu = 1e30;
} gResults;

/// Runs `work` (which returns wall seconds) and keeps its least wall and processor times.
void keepBest(const std::function<double()>& work, double& wall, double& cpu) {
    const double cpuStart = benchsupport::processSeconds();
    wall = std::min(wall, work());
    cpu = std::min(cpu, benchsupport::processSeconds() - cpuStart);
}

// Each iteration is followed by the reference for the same photos, outside the timer.
void rollFirstScreenCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        gWorld->clearThumbnailCache();
        state.ResumeTiming();
        std::vector<std::filesystem::path> shown;
        int side = 0;
        double elapsed = 0;
        keepBest([&] { return elapsed = gWorld->firstScreen(&shown, &side); }, gResults.cold,
                 gResults.coldCpu);
        state.SetIterationTime(elapsed);
        state.PauseTiming();
        keepBest([&] { return gReference->fromPhotos(shown, side); }, gResults.referenceCold,
                 gResults.referenceColdCpu);
        state.counters["tiles"] = static_cast<double>(shown.size());
        state.ResumeTiming();
    }
    state.counters["ratio_reference"] = gResults.cold / gResults.referenceCold;
    state.counters["cpu_ms"] = gResults.coldCpu * 1000;
    state.counters["reference_ms"] = gResults.referenceCold * 1000;
    state.counters["reference_cpu_ms"] = gResults.referenceColdCpu * 1000;
    state.counters["reference_threads"] = gReference->threads();
}
BENCHMARK(rollFirstScreenCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void rollFirstScreenWarm(benchmark::State& state) {
    gWorld->firstScreen();
    sys::ThumbnailCache::pendingWrites().waitUntilDone();
    for (auto _ : state) {
        std::vector<std::filesystem::path> shown;
        int side = 0;
        double elapsed = 0;
        keepBest([&] { return elapsed = gWorld->firstScreen(&shown, &side); }, gResults.warm,
                 gResults.warmCpu);
        state.SetIterationTime(elapsed);
        state.PauseTiming();
        const auto thumbnails = keptThumbnails(shown, side);
        if (thumbnails.size() != shown.size()) {
            state.SkipWithError("a shown photo has no kept thumbnail");
            return;
        }
        keepBest([&] { return gReference->fromThumbnails(thumbnails, side); },
                 gResults.referenceWarm, gResults.referenceWarmCpu);
        state.ResumeTiming();
    }
    state.counters["ratio_reference"] = gResults.warm / gResults.referenceWarm;
    state.counters["cpu_ms"] = gResults.warmCpu * 1000;
    state.counters["reference_ms"] = gResults.referenceWarm * 1000;
    state.counters["reference_cpu_ms"] = gResults.referenceWarmCpu * 1000;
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
        gResults.flingBlank = std::min(gResults.flingBlank, gWorld->blankAfterFling());
    }
    state.counters["frames"] = gWorld->frames();
    state.counters["p99_ms"] = gWorld->p99() * 1000;
    state.counters["median_ms"] = gWorld->median() * 1000;
    gResults.flingP99 = gWorld->p99();
    state.counters["blank_ms"] = gWorld->blankAfterFling() * 1000;
}
BENCHMARK(gridFlingFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    BenchWorld world;
    TileReference reference;
    gWorld = &world;
    gReference = &reference;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWorld = nullptr;
    gReference = nullptr;
    // The grid holds thumbnails only in its cells (visible rows and the few queued for reuse),
    // at most 512 x 512 pixels each: the bound below is for 12 rows of 5 slots.
    const double boundMB = 12.0 * 5 * 512 * 512 * 4 / (1024 * 1024);
    // Only what ran (a --benchmark_filter may leave some out).
    const auto measured = [](double value) { return value < 1e29; };
    if (measured(gResults.cold) && measured(gResults.referenceCold)) {
        benchsupport::printRatio("roll_first_screen_cold", gResults.cold / gResults.referenceCold);
    }
    if (measured(gResults.warm) && measured(gResults.referenceWarm)) {
        benchsupport::printRatio("roll_first_screen_warm", gResults.warm / gResults.referenceWarm);
    }
    if (measured(gResults.cold)) {
        std::printf("figure roll_first_screen_cold = %.1f ms\n", gResults.cold * 1000);
    }
    if (measured(gResults.warm)) {
        std::printf("figure roll_first_screen_warm = %.1f ms\n", gResults.warm * 1000);
    }
    if (measured(gResults.fling)) {
        std::printf("figure grid_fling_frame = %.2f ms\n", gResults.fling * 1000);
        std::printf("figure grid_fling_frame_p99 = %.2f ms\n", gResults.flingP99 * 1000);
        std::printf("figure grid_fling_frame_cpu = %.2f ms\n", gResults.flingCpu * 1000);
        std::printf("figure grid_blank_after_fling = %.0f ms\n", gResults.flingBlank * 1000);
    }
    std::printf("figure thumbnail_memory_bound = %.0f MB\n", boundMB);
    return 0;
}
