// Artworks list benchmarks on the 667-point phone (scale 2), with the shipped catalogue:
//
// artworks_cold: from making the list (the tap on Add) to every row of its first screenful
//                showing its white picture, with empty memory and disk image caches (the first
//                opening after installation); the pictures are drawn from the SVG files.
// artworks_warm: the same on a later opening, the pictures in the memory cache.
// artworks_disk: (counter) a new launch: the pictures on disk, none in memory.
//
// The reference (ratio artworks_cold) makes the same pictures the way librsvg and Cairo are
// used by their experts (bench/artworks/RsvgReference.h), after each cold opening in the same
// run: every artwork of the first screenful read from its file and parsed into a new handle,
// given the flat white paint of a recoloured artwork (every shape filled and stroked, as the
// list shows it) by librsvg's own user stylesheet, drawn at 0.8 of its list size at scale 2
// into a new picture, the artworks shared over as many kept threads as our worker pool has.
// The run checks that both sides made the same pictures: a reference that drew others (the
// artworks' own paint made white, without the strokes every shape gets) would not measure the
// same work. That is the least work that gives those pictures; ours also makes and lays out the
// list, cleans each document before librsvg sees it, and stores every picture in the memory
// cache, all counted against us. The disk copies are written on background workers once the
// first screenful's pictures are all made (the list holds them until then, as it does for the
// user, who waits for those pictures and not for the files); a run waits for them, untimed,
// before the reference runs, so that they slow neither the reference nor the next opening.
// Both sides run once untimed first: a process's one-time set-up is not one side's cost.

#include "artworks/TSNArtworksToolView.h"

#include "content/TSNImageCache.h"
#include "content/artworks/TSNArtworksProvider.h"
#include "tools/TSNToolsConfigurations.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Clock.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Window.h"

#include "bench/artworks/RsvgReference.h"
#include "bench/support/Headlines.h"
#include "bench/support/KeptThreads.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& headlines() {
    static std::map<std::string, double> values;
    return values;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ListScreen {
    base::ManualClockScope clock;
    kit::ScopedDeviceProfile profile{"phone-667"};
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TSNArtworksProvider> provider;

    ListScreen() {
        kit::Application::shared().resetForTesting();
        TSNToolsConfigurations::sharedConfigs().configs().clear();
        window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
        provider = TSNArtworksProvider::provider();
        provider->loadResources();
        base::RunLoop::main().runUntilIdle();
    }
    ~ListScreen() { kit::Application::shared().resetForTesting(); }

    /// Milliseconds from making the list to every visible row showing its picture.
    double openList(std::size_t* rows = nullptr) {
        const auto start = Clock::now();
        auto list = TSNToolView::create<TSNArtworksToolView>(provider);
        list->setFrame(gfx::Rect(50, 0, 180, 667));
        window->addSubview(list);
        window->layoutIfNeeded();
        const auto allShown = [&] {
            const auto cells = list->artworksTableView()->visibleCells();
            for (const auto& cell : cells) {
                const auto row = std::static_pointer_cast<TSNSVGArtworkCell>(cell);
                if (row->artworkImageView()->image().isNull()) {
                    return false;
                }
            }
            return !cells.empty();
        };
        const bool done = base::RunLoop::main().runUntil(allShown, 30.0);
        const double ms = msSince(start);
        if (rows) {
            *rows = list->artworksTableView()->visibleCells().size();
        }
        list->removeFromSuperview();
        base::RunLoop::main().runUntilIdle();
        return done ? ms : -1;
    }
};

void forgetCachedPictures() {
    // The last opening's disk copies still being written would land in the emptied cache.
    TSNImageCache::shared().pendingWrites().waitUntilDone();
    TSNImageCache::shared().clearMemory();
    std::error_code error;
    std::filesystem::remove_all(base::AppFolders::caches() / "ImageCache", error);
}

/// The artworks of the list's first screenful (the sections open on start, down to 667 points).
std::vector<std::shared_ptr<TSNSVGArtwork>> firstScreenArtworks(const ListScreen& screen) {
    const auto collection = screen.provider->data();
    std::vector<std::shared_ptr<TSNSVGArtwork>> firstScreen;
    double height = 0;
    for (const auto& section : collection->sections) {
        height += TSNArtworksToolView::kHeaderHeight;
        if (!section.openOnStart) {
            continue;
        }
        for (const auto& artwork : section.items) {
            if (height >= 667) {
                break;
            }
            firstScreen.push_back(artwork);
            height += artwork->listSize();
        }
    }
    return firstScreen;
}

/// The reference (see the top): milliseconds to make the white pictures of `artworks`.
class ListReference {
public:
    ListReference() : m_threads(static_cast<int>(base::DispatchQueue::workerCount())) {}

    double run(const std::vector<std::shared_ptr<TSNSVGArtwork>>& artworks) {
        const auto start = Clock::now();
        m_threads.run(artworks.size(), [&](std::size_t index, int) {
            cairo_surface_t* picture = draw(*artworks[index]);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(picture));
            cairo_surface_destroy(picture);
        });
        return msSince(start);
    }

    /// One artwork's white picture (the caller destroys it).
    static cairo_surface_t* draw(const TSNSVGArtwork& artwork) {
        const auto bytes = base::Files::readFile(*artwork.fileURL());
        const auto document = bytes ? artworkbench::RsvgArtwork::fromData(*bytes) : nullptr;
        if (!document || !document->setFlatPaint()) {
            std::abort();
        }
        double width = 0;
        double height = 0;
        document->sizeForLongerSide(artwork.listSize() * 0.8, &width, &height);
        // Whole pixels, forgiving the noise of the sizing (56 points at scale 2 are 112 pixels).
        const auto pixels = [](double points) {
            return static_cast<int>(std::ceil(points * 2 - 1e-6));
        };
        cairo_surface_t* picture =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels(width), pixels(height));
        cairo_t* cr = cairo_create(picture);
        cairo_scale(cr, 2, 2);
        document->draw(cr, 0, 0, width, height, true, 1, 1, 1);
        cairo_destroy(cr);
        cairo_surface_flush(picture);
        return picture;
    }

private:
    benchsupport::KeptThreads m_threads;
};

/// Whether the list shows the reference's very pictures (alpha within 2 levels everywhere).
bool sameAsReference(const std::vector<std::shared_ptr<TSNSVGArtwork>>& artworks) {
    for (const auto& artwork : artworks) {
        const gfx::Image ours = TSNImageCache::shared().memoryImageForKey(artwork->tsn_storeKey());
        cairo_surface_t* theirs = ListReference::draw(*artwork);
        const int width = cairo_image_surface_get_width(theirs);
        const int height = cairo_image_surface_get_height(theirs);
        bool same = ours.pixelWidth() == width && ours.pixelHeight() == height;
        const unsigned char* data = cairo_image_surface_get_data(theirs);
        const int stride = cairo_image_surface_get_stride(theirs);
        for (int y = 0; same && y < height; ++y) {
            for (int x = 0; x < width && same; ++x) {
                const int alpha = data[static_cast<std::size_t>(y) * stride + x * 4 + 3];
                same = std::abs(alpha - static_cast<int>(ours.pixelRGBA8(x, y)[3])) <= 2;
            }
        }
        cairo_surface_destroy(theirs);
        if (!same) {
            std::fprintf(stderr, "artwork %llu: the reference draws another picture\n",
                         static_cast<unsigned long long>(artwork->id()));
            return false;
        }
    }
    return true;
}

void artworksCold(benchmark::State& state) {
    ListScreen screen;
    const auto firstScreen = firstScreenArtworks(screen);
    ListReference reference;
    // Once, untimed, each: what a process does once (librsvg's and GLib's types, the fonts of
    // the headers, the first worker threads) is paid by the application at start-up, and would
    // otherwise fall on whichever side ran first.
    forgetCachedPictures();
    screen.openList();
    reference.run(firstScreen);
    double total = 0;
    double referenceTotal = 0;
    double cpu = 0;
    double referenceCpu = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetCachedPictures();
        state.ResumeTiming();
        double cpuStart = benchsupport::processSeconds();
        const double ms = screen.openList(&rows);
        cpu += benchsupport::processSeconds() - cpuStart;
        state.SetIterationTime(ms / 1e3);
        total += ms;
        state.PauseTiming();
        // The disk copies this opening left to the background workers are finished first:
        // written beside the reference, they would slow it and flatter the ratio.
        TSNImageCache::shared().pendingWrites().waitUntilDone();
        cpuStart = benchsupport::processSeconds();
        referenceTotal += reference.run(firstScreen);
        referenceCpu += benchsupport::processSeconds() - cpuStart;
        state.ResumeTiming();
    }
    if (!sameAsReference(firstScreen)) {
        state.SkipWithError("the reference does not make the list's pictures");
        return;
    }
    const double iterations = static_cast<double>(state.iterations());
    headlines()["artworks_cold"] = total / iterations;
    headlines()["artworks_reference"] = referenceTotal / iterations;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["cpu_ms"] = cpu / iterations * 1e3;
    state.counters["reference_ms"] = referenceTotal / iterations;
    state.counters["reference_cpu_ms"] = referenceCpu / iterations * 1e3;
    state.counters["reference_pictures"] = static_cast<double>(firstScreen.size());
}

void artworksDisk(benchmark::State& state) {
    ListScreen screen;
    screen.openList();
    TSNImageCache::shared().pendingWrites().waitUntilDone();
    double total = 0;
    for (auto _ : state) {
        TSNImageCache::shared().clearMemory();
        const double ms = screen.openList();
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    headlines()["artworks_disk"] = total / static_cast<double>(state.iterations());
}

void artworksWarm(benchmark::State& state) {
    ListScreen screen;
    screen.openList();
    double total = 0;
    for (auto _ : state) {
        const double ms = screen.openList();
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    headlines()["artworks_warm"] = total / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(artworksCold)
    ->Name("ArtworksList/cold")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(artworksDisk)
    ->Name("ArtworksList/disk")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(artworksWarm)
    ->Name("ArtworksList/warm")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

int main(int argc, char** argv) {
    // A private home: the benchmark writes the image cache and the providers' archives.
    char folder[] = "/tmp/tessivane-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string path = std::string(folder) + "/" + name;
        std::filesystem::create_directories(path);
        setenv(name, path.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& values = headlines();
    for (const char* name : {"artworks_cold", "artworks_warm"}) {
        if (values.count(name)) {
            std::printf("figure %s = %.2f ms\n", name, values[name]);
        }
    }
    if (values.count("artworks_disk")) {
        std::printf("figure artworks_disk = %.2f ms\n", values["artworks_disk"]);
    }
    if (values.count("artworks_cold") && values.count("artworks_reference") &&
        values["artworks_reference"] > 0) {
        std::printf("figure artworks_reference = %.2f ms\n", values["artworks_reference"]);
        std::printf("ratio artworks_cold = %.2f\n",
                    values["artworks_cold"] / values["artworks_reference"]);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
