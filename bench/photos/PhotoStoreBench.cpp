// The photo library on a 2,000-photo folder: how long until the album list stands and the first
// screenful of grid thumbnails (24 cells of 200 x 200 pixels) has arrived on the main queue.
//
// - photosColdStart: a new store (the index is built on the first look) and a new library.
// - photosWarmAlbumList: the album list again, on an index that exists.
// - photosRescanUnchanged: rebuilding the index when no file changed (headers are not read).
// - photosFirstScreen: 24 thumbnails through the component, "ratio_full_decode" comparing them
//   with the reference road of decoding every photo at full size and scaling it down (below 1
//   means the scaled decode wins).
//
// Headlines (mean wall time of one run): "figure photos_cold_start", "figure
// photos_album_list_warm", "figure photos_rescan_unchanged", "figure photos_first_screen" and
// "figure photos_first_screen_full_decode" (the full-decode road's time, one photo after the
// other: a road we chose against, not a library's expert use, so it is no ratio).

#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoLibrary.h"
#include "photos/VXRPhotoLibraryConfigurations.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/PhotoImageLoader.h"
#include "platform/sys/PhotoStore.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAlbums = 10;
constexpr int kPhotosPerAlbum = 200;
constexpr int kScreenful = 24;
constexpr double kCell = 200;

using Clock = std::chrono::steady_clock;

/// The generated library, made once for every benchmark.
class BenchLibrary {
public:
    BenchLibrary() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tsn-photo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_root = pattern;
        for (int album = 0; album < kAlbums; ++album) {
            const auto folder = m_root / ("Album " + std::to_string(album));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < kPhotosPerAlbum; ++i) {
                const auto bytes = gfx::encodeJpeg(picture(album * kPhotosPerAlbum + i), 0.85);
                const auto path = folder / ("IMG_" + std::to_string(i) + ".jpg");
                base::Files::writeAtomically(path, *bytes, 0644, base::Files::Durability::Unsynced);
                base::Files::setModificationDate(path,
                                                 base::Date(1.5e9 + album * kPhotosPerAlbum + i));
            }
        }
    }
    ~BenchLibrary() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::filesystem::path& root() const { return m_root; }

    std::shared_ptr<sys::PhotoStore> makeStore() const {
        sys::PhotoStore::Options options;
        options.root = m_root;
        options.observeChanges = false;
        return sys::PhotoStore::make(std::move(options));
    }

private:
    /// A 640 x 480 gradient, different for every photo.
    static gfx::Image picture(int seed) {
        constexpr int width = 640, height = 480;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
                rgba[at] = static_cast<std::uint8_t>(x + seed);
                rgba[at + 1] = static_cast<std::uint8_t>(y * 2);
                rgba[at + 2] = static_cast<std::uint8_t>((x ^ y) + seed * 7);
                rgba[at + 3] = 255;
            }
        }
        return gfx::Image::fromRGBA8(rgba, width, height, width * 4, gfx::AlphaMode::Straight);
    }

    std::filesystem::path m_root;
};

BenchLibrary* gLibrary = nullptr;

/// Headline figures by name (milliseconds), printed at the end.
std::map<std::string, double>& photosHeadlines() {
    static std::map<std::string, double> values;
    return values;
}

/// Runs `body` once per benchmark iteration and keeps its mean wall time as the figure `name`.
template <typename Body>
void timeEachRun(benchmark::State& state, const std::string& name, Body&& body) {
    const auto start = Clock::now();
    for (auto _ : state) {
        body();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (state.iterations() > 0) {
        photosHeadlines()[name] = seconds * 1e3 / static_cast<double>(state.iterations());
    }
}

/// A library over the store. The store has no permissions gate; the library's own start-up fetch
/// waits for the user's answer, so the list is fetched explicitly.
std::shared_ptr<VXRPhotoLibrary> makeLibrary(const std::shared_ptr<sys::PhotoStore>& store) {
    auto library =
        VXRPhotoLibrary::make(VXRPhotoLibraryConfigurations::defaultConfigurations(), store);
    library->reloadAlbums();
    return library;
}

/// Asks for the first screenful of album 0 and runs the main loop until every cell has its
/// thumbnail.
void loadFirstScreen(const VXRPhotoLibrary& library) {
    const auto album = library.albumAtIndex(0);
    if (!album || album->assetsNumber() < kScreenful) {
        std::abort();
    }
    int arrived = 0;
    for (int i = 0; i < kScreenful; ++i) {
        album->assetAtIndex(i)->requestAssetThumbnailWithSize(
            {kCell, kCell}, [&arrived](const gfx::Image&) { ++arrived; });
    }
    base::RunLoop::main().runUntil([&] { return arrived == kScreenful; }, 60.0);
}

void photosColdStart(benchmark::State& state) {
    timeEachRun(state, "photos_cold_start", [] {
        const auto store = gLibrary->makeStore();
        const auto library = makeLibrary(store);
        benchmark::DoNotOptimize(library->albumsNumber());
        loadFirstScreen(*library);
    });
}
BENCHMARK(photosColdStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void photosWarmAlbumList(benchmark::State& state) {
    const auto store = gLibrary->makeStore();
    store->rescan();
    timeEachRun(state, "photos_album_list_warm", [&store] {
        const auto library = makeLibrary(store);
        benchmark::DoNotOptimize(library->albumsNumber());
    });
}
BENCHMARK(photosWarmAlbumList)->Unit(benchmark::kMicrosecond)->UseRealTime();

void photosRescanUnchanged(benchmark::State& state) {
    const auto store = gLibrary->makeStore();
    store->rescan();
    timeEachRun(state, "photos_rescan_unchanged",
                [&store] { benchmark::DoNotOptimize(store->rescan()); });
}
BENCHMARK(photosRescanUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void photosFirstScreen(benchmark::State& state) {
    const auto store = gLibrary->makeStore();
    const auto library = makeLibrary(store);
    double ours = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        loadFirstScreen(*library);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Reference: full-size decodes scaled down, one after the other (best of three).
    const auto album = library->albumAtIndex(0);
    double reference = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < kScreenful; ++i) {
            const auto full = gfx::decodeImageFile(album->assetAtIndex(i)->phAsset().path);
            benchmark::DoNotOptimize(sys::PhotoImageLoader::scaleToTarget(
                *full, static_cast<int>(kCell), static_cast<int>(kCell),
                sys::ContentMode::AspectFill));
        }
        reference =
            std::min(reference, std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double perIteration =
        state.iterations() > 0 ? ours / static_cast<double>(state.iterations()) : 0.0;
    state.counters["ratio_full_decode"] = reference > 0 ? perIteration / reference : 0.0;
    if (state.iterations() > 0) {
        photosHeadlines()["photos_first_screen"] = perIteration * 1e3;
        photosHeadlines()["photos_first_screen_full_decode"] = reference * 1e3;
    }
}
BENCHMARK(photosFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    BenchLibrary library;
    gLibrary = &library;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gLibrary = nullptr;
    for (const auto& [name, milliseconds] : photosHeadlines()) {
        benchsupport::printFigure(name, milliseconds, "ms");
    }
    return 0;
}
