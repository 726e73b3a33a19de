// The photo roll at launch and the pick of a large photo, as a person meets them: the real roll
// screen and grid in a headless window on the 667-point phone (scale 2), the application's own
// photo store (indexed off the main thread, its index kept between runs).
//
// - Launch (100, 1,000 and 10,000 photos): a previous run has kept the index and filled the
//   thumbnail cache (warm). The timer starts before the store is made, so finding what changed
//   in the folder (the index refresh) is inside it, and stops when every visible slot of the
//   first screen shows its thumbnail. The main-thread pause is the longest stretch the main
//   thread spent in one pass of its loop (work queued to it, then layout) from the start until
//   the index refresh has landed.
// - Pick (one 48-megapixel JPEG among the photos): from the tap on its thumbnail until the first
//   frame with the crop screen in it is drawn (laid out, its layers drawn and the window
//   composited at the phone's pixels, as the application presents it). A photo this large opens
//   on a preview made from its thumbnail, so the time to the first frame that shows the photo's
//   own picture in the preview's place is printed too (pick_large_photo_sharp). The longest
//   main-thread pass counts from the tap to the frame after the later of the fade-in's end and
//   the picture's frame; the peak of the resident memory above what the process held before
//   the tap, up to the picture's frame. The picks start once the roll shows the large photo as
//   its first tile (after the launch the refreshed index reaches the roll through the main
//   queue), and each checks that the crop screen ends on the large photo's 2048 x 1536 picture.
//   Until this check the first pick of a run tapped the small photo that was newest before the
//   large one was added (pick 0 looked fast). TSN_BENCH_PICK_ONLY=1 runs the picks alone.
//
// Headlines (end of the output), medians of 5 launches / picks:
//   figure roll_launch_100 = N ms     figure roll_launch_1k = N ms     figure roll_launch_10k = N
//   ms figure roll_launch_10k_main_pause = N ms figure roll_launch_growth = X     (exponent of a
//   least-squares fit of log time on log size) figure pick_large_photo = N ms    figure
//   pick_large_photo_main_pause = N ms figure pick_large_photo_peak_memory = N MB
//   figure pick_large_photo_sharp = N ms
//
// - A library of 100,000 photos (tiny ones: each file takes one disk block, about 400 MB in
//   all, removed at the end). First launch, nothing kept: the seconds until the first screen
//   shows (from the walk's first partial results), then the roll is dragged down at a person's
//   fast pace (4,000 points a second) while the index fills in; the longest main-thread pass
//   from the start until the walk has landed. Then warm launches (index kept, first screen's
//   thumbnails cached), dragged the same way from the first screen on.
//   figure roll_first_launch_100k = N ms    figure roll_scroll_100k_filling_main_pause = N ms
//   figure roll_launch_100k = N ms          figure roll_launch_100k_main_pause = N ms
//
// No reference implementation: these are end-to-end figures of our screens with their goals
// (launch under 300 ms and passes under 16 ms; pick under 150 ms and 64 MB).

#include "adjustments/TSNCropViewController.h"
#include "app/TSNNavigationChildController.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNAlbumTableViewCell.h"
#include "photos/TSNPhotoLibrary.h"
#include "photos/TSNSelectImageViewController.h"
#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoAsset.h"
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

#include "bench/support/Headlines.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// CPU time of the whole process (every thread), in seconds.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// Seconds the calling thread has spent runnable but waiting for a core (the kernel's run
/// delay, /proc/thread-self/schedstat); 0 where the kernel does not keep it.
double threadRunDelaySeconds() {
    std::ifstream schedstat("/proc/thread-self/schedstat");
    double onCpu = 0;
    double waiting = 0;
    schedstat >> onCpu >> waiting;
    return waiting / 1e9;
}

/// One launch as measured: seconds to the first screen and the CPU time the process spent until
/// then (all threads: on a loaded machine the wall time is mostly waiting for a core), the longest
/// main-thread pass (wall), that pass's CPU time and the part of it the main thread waited for a
/// core; the rest of the pass it was asleep (a lock, the disk, a page).
struct LaunchTimes {
    double firstScreen = 0;
    double firstScreenCpu = 0;
    double pause = 0;
    double pauseCpu = 0;
    double pauseRunDelay = 0;
};

/// Points a second of a fast drag through the roll.
constexpr double kLaunchDragSpeed = 4000;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

/// A picture with detail everywhere (so that its JPEG is as large as a camera's).
gfx::Image detailed(int width, int height, int seed) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            rgba[at] = static_cast<std::uint8_t>(x / 7 + seed);
            rgba[at + 1] = static_cast<std::uint8_t>(y / 5 + ((x * y) & 15));
            rgba[at + 2] = static_cast<std::uint8_t>(((x ^ y) >> 3) + seed * 7);
            rgba[at + 3] = 255;
        }
    }
    return gfx::Image::fromRGBA8(rgba, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Straight);
}

/// Resident memory now and its high-water mark, in bytes.
std::pair<double, double> residentMemory() {
    std::ifstream status("/proc/self/status");
    std::string key;
    double rss = 0;
    double peak = 0;
    while (status >> key) {
        double kb = 0;
        if (key == "VmRSS:" && status >> kb) {
            rss = kb * 1024;
        } else if (key == "VmHWM:" && status >> kb) {
            peak = kb * 1024;
        }
    }
    return {rss, peak};
}

/// The main thread during one pick.
struct PickPasses {
    /// The longest pass, wall and CPU seconds.
    double longest = 0;
    double longestCpu = 0;
    /// The main thread's CPU seconds from the tap to the first frame.
    double cpu = 0;
    /// From the tap to the first frame that shows the photo's own picture (the first frame
    /// itself, unless the screen opened on a preview).
    double sharp = 0;
};

/// Starts a new high-water mark at the current resident size.
void resetPeakMemory() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

class LaunchWorld {
public:
    LaunchWorld() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tsn-launch-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_temp = pattern;
        ::setenv("XDG_CACHE_HOME", (m_temp / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_temp / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (m_temp / "state").c_str(), 1);
        m_small = *gfx::encodeJpeg(detailed(160, 120, 9), 0.9);
        m_tiny = *gfx::encodeJpeg(detailed(32, 24, 5), 0.8);
        m_defaults = std::make_shared<base::UserDefaults>(m_temp / "defaults.json");
        m_permissions = sys::PhotoPermissions::make(m_defaults);
        m_permissions->setStatus(sys::AuthorizationStatus::Authorized);
        sys::PhotoPermissions::setShared(m_permissions);
        m_profile = std::make_unique<kit::ScopedDeviceProfile>("phone-667");
        m_window = kit::Window::make(kit::Screen::main().bounds());
        m_container = TSNNavigationChildController::make();
        m_window->setRootViewController(m_container);
        m_window->makeKeyAndVisible();
    }

    ~LaunchWorld() {
        m_roll.reset();
        m_window.reset();
        m_container.reset();
        sys::PhotoStore::setShared(nullptr);
        sys::PhotoPermissions::setShared(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_temp, ignored);
    }

    /// A library folder of `count` photos (four fifths loose, the rest in four albums), chosen
    /// as the application's library, with no index kept yet. `tiny` photos take one disk block
    /// each. Written without waiting for the disk: the launches read them from the page cache.
    std::filesystem::path makeLibrary(int count, bool tiny = false) {
        const auto root = m_temp / ("Pictures-" + std::to_string(count));
        const base::Bytes& photo = tiny ? m_tiny : m_small;
        for (int album = 0; album < 4; ++album) {
            std::filesystem::create_directories(root / ("Album " + std::to_string(album)));
        }
        for (int i = 0; i < count; ++i) {
            const std::string folder = i % 5 == 4 ? "Album " + std::to_string(i % 4) + "/" : "";
            const auto path = root / (folder + "IMG_" + std::to_string(100000 + i) + ".jpg");
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 ||
                ::write(fd, photo.data(), photo.size()) != static_cast<ssize_t>(photo.size())) {
                std::perror("bench_photo_launch: writing the library");
                std::abort();
            }
            const timespec times[2] = {{1600000000 + i, 0}, {1600000000 + i, 0}};
            ::futimens(fd, times);
            ::close(fd);
        }
        m_permissions->setLibraryFolder(root);
        std::error_code ignored;
        std::filesystem::remove(m_temp / "cache" / "tessivane" / "photo-index", ignored);
        return root;
    }

    /// Makes `root` the application's library again (its kept index stays).
    void useLibrary(const std::filesystem::path& root) { m_permissions->setLibraryFolder(root); }

    /// Removes a library folder made by makeLibrary.
    void removeLibrary(const std::filesystem::path& root) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    /// One launch: a new application store, album list and roll. Returns the seconds to the
    /// first screen and sets `pause` to the longest main-thread pass until the index landed.
    double launch(double& pause) {
        const LaunchTimes times = launchMeasured(0);
        pause = times.pause;
        return times.firstScreen;
    }

    /// One launch as above; with a `dragSpeed` (points a second) the roll is dragged down from
    /// its first screen on, as a person scrolls while the index is refreshed or filled in.
    LaunchTimes launchMeasured(double dragSpeed) {
        m_roll.reset();
        m_container->setChildViewController(kit::ViewController::make());
        m_window->layoutIfNeeded();
        sys::PhotoStore::setShared(nullptr);
        base::RunLoop::main().discardPendingWork();

        LaunchTimes times;
        const double startCpu = processCpuSeconds();
        const auto start = Clock::now();
        auto pass = Clock::now();
        double passCpu = benchsupport::threadSeconds();
        double passRunDelay = threadRunDelaySeconds();
        const auto endPass = [&] {
            const double wall = seconds(pass);
            if (wall > times.pause) {
                times.pause = wall;
                times.pauseCpu = benchsupport::threadSeconds() - passCpu;
                times.pauseRunDelay = threadRunDelaySeconds() - passRunDelay;
            }
        };
        // What the application does at launch, on the main thread.
        const auto store = sys::PhotoStore::shared();
        TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
        m_roll = TSNSelectImageViewController::make(0);
        m_container->setChildViewController(m_roll);
        m_window->layoutIfNeeded();
        endPass();
        const auto grid = m_roll->getCurrentTableView();
        double firstScreen = -1;
        while (firstScreen < 0 || !store->isIndexed()) {
            // The counters are read before the clock: reading them opens a file, which is the
            // benchmark's own time, not the application's.
            passRunDelay = threadRunDelaySeconds();
            passCpu = benchsupport::threadSeconds();
            pass = Clock::now();
            const std::size_t ran = base::RunLoop::main().runUntilIdle();
            if (firstScreen >= 0 && dragSpeed > 0) {
                const double dragged = (seconds(start) - firstScreen) * dragSpeed;
                grid->setContentOffset(grid->clampedOffset({0, dragged}));
            }
            m_window->layoutIfNeeded();
            endPass();
            if (firstScreen < 0 && firstScreenShown(*grid)) {
                firstScreen = seconds(start);
                times.firstScreenCpu = processCpuSeconds() - startCpu;
            }
            if (ran == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (seconds(start) > 300) {
                std::fprintf(stderr, "the roll never showed its first screen\n");
                std::abort();
            }
        }
        times.firstScreen = firstScreen;
        return times;
    }

    /// Adds a 48-megapixel JPEG as the newest photo of the current library.
    std::filesystem::path addLargePhoto(const std::filesystem::path& root) {
        const auto bytes = *gfx::encodeJpeg(detailed(8000, 6000, 3), 0.9);
        const auto path = root / kLargePhotoName;
        base::Files::writeAtomically(path, bytes);
        base::Files::setModificationDate(path, base::Date(1.9e9));
        std::printf("large photo: 8000 x 6000, %.1f MB\n", bytes.size() / 1e6);
        return path;
    }

    /// Runs the main thread until the roll's first tile shows the large photo added by
    /// addLargePhoto (a tile without its thumbnail takes no tap). The store says it is indexed as
    /// soon as its refreshed index is in place; the roll hears of the change through the main queue
    /// after that, and until then its first tile is still the newest photo of the index kept before
    /// (a small one).
    void waitForLargePhotoFirst() {
        const auto start = Clock::now();
        for (;;) {
            base::RunLoop::main().runUntilIdle();
            m_window->layoutIfNeeded();
            const auto grid = m_roll->getCurrentTableView();
            const auto album = grid->album();
            const auto first = album ? album->assetAtIndex(0) : nullptr;
            const auto cell = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(
                grid->cellForRow(kit::IndexPath::forRow(0, 0)));
            if (first && first->phAsset().path.filename() == kLargePhotoName && cell &&
                !cell->imageViewAt(0)->image().isNull()) {
                return;
            }
            if (seconds(start) > 60) {
                std::fprintf(stderr, "the roll never showed the large photo first\n");
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    /// Taps the roll's first photo; seconds until the crop screen's first frame is drawn, the
    /// longest main-thread pass (wall and that thread's CPU time, seconds), the main thread's CPU
    /// time in all and the peak memory added (bytes).
    ///
    /// Each pass is the application's own: the work queued to the main thread, then its frame
    /// (animations ticked, layout, the layers' backings drawn, all by the run loop's frame
    /// commit) and the window composited into a screen picture of the phone's pixels, which is
    /// what the application presents. Between passes the main thread waits as the
    /// application's loop does: until work is posted to it, or the next frame is due (the
    /// progress spinner turns meanwhile). The first frame is the first one drawn with the crop
    /// screen in the window. The longest pass counts the frames of the crop screen's fade-in as
    /// well, up to the frame after it ends, and on to the frame that shows the photo's picture
    /// in place of a preview (passes.sharp, from the tap).
    ///
    /// TSN_BENCH_PICK_TRACE=1 prints every pass: its start after the tap, its length, the part
    /// spent in queued work, and its end on CLOCK_MONOTONIC (the clock of
    /// `perf record -k CLOCK_MONOTONIC`, to cut a profile down to one pass).
    double pick(PickPasses& passes, double& peakAdded) {
        const auto grid = m_roll->getCurrentTableView();
        const auto cell = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(
            grid->cellForRow(kit::IndexPath::forRow(0, 0)));
        const double scale = kit::Screen::main().scale();
        const auto bounds = m_window->bounds();
        gfx::BitmapContext screen(static_cast<int>(std::ceil(bounds.width() * scale)),
                                  static_cast<int>(std::ceil(bounds.height() * scale)),
                                  gfx::Opacity::Opaque, scale);
        m_window->renderChanges(screen.canvas()); // the roll as shown before the tap
        resetPeakMemory();
        const double before = residentMemory().first;
        const auto start = Clock::now();
        const double cpuStart = benchsupport::threadSeconds();
        cell->imageViewAt(0)->onClick();
        passes.longest = seconds(start);
        passes.longestCpu = benchsupport::threadSeconds() - cpuStart;
        const bool trace = std::getenv("TSN_BENCH_PICK_TRACE") != nullptr;
        const auto onePass = [&] {
            const auto pass = Clock::now();
            const double passCpu = benchsupport::threadSeconds();
            base::RunLoop::main().runUntilIdle();
            const double tasks = seconds(pass);
            m_window->renderChanges(screen.canvas());
            passes.longest = std::max(passes.longest, seconds(pass));
            passes.longestCpu =
                std::max(passes.longestCpu, benchsupport::threadSeconds() - passCpu);
            if (trace) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("  pass at %.1f ms: %.1f ms (tasks %.1f ms), ends %ld.%09ld\n",
                            std::chrono::duration<double>(pass - start).count() * 1000,
                            seconds(pass) * 1000, tasks * 1000, static_cast<long>(now.tv_sec),
                            static_cast<long>(now.tv_nsec));
            }
            return pass;
        };
        for (;;) {
            const auto pass = onePass();
            if (const auto crop = std::dynamic_pointer_cast<TSNCropViewController>(
                    m_container->currentPushController());
                crop && crop->isViewLoaded() && crop->view()->window()) {
                break;
            }
            waitLikeTheApplication(pass);
        }
        const double elapsed = seconds(start);
        passes.cpu = benchsupport::threadSeconds() - cpuStart;
        const auto showsPicture = [this] {
            const auto crop = std::dynamic_pointer_cast<TSNCropViewController>(
                m_container->currentPushController());
            return crop && !crop->isShowingPreview();
        };
        passes.sharp = showsPicture() ? elapsed : 0;
        // The fade-in's frames and the one after it, and on to the frame that shows the picture
        // in place of a preview.
        const auto shown = Clock::now();
        const double fade = TSNNavigationChildController::kDefaultTransitionDuration + 0.05;
        while (seconds(shown) < fade || passes.sharp == 0) {
            if (seconds(shown) > 10) {
                std::fprintf(stderr, "the photo's picture never replaced the preview\n");
                std::abort();
            }
            const bool hadPicture = showsPicture();
            waitLikeTheApplication(onePass());
            if (!hadPicture && showsPicture()) {
                passes.sharp = seconds(start);
            }
        }
        // The peak up to the picture shown.
        peakAdded = residentMemory().second - before;
        // Back to the roll for the next pick.
        const auto crop =
            std::dynamic_pointer_cast<TSNCropViewController>(m_container->currentPushController());
        if (crop->imageToCrop().pixelWidth() != 2048) {
            std::fprintf(stderr, "the pick opened a %d x %d picture, not the large photo\n",
                         crop->imageToCrop().pixelWidth(), crop->imageToCrop().pixelHeight());
            std::abort();
        }
        crop->backPressed();
        base::RunLoop::main().runFor(1.0);
        m_window->layoutIfNeeded();
        return elapsed;
    }

private:
    /// Waits until work is posted to the main thread or a frame interval has passed since
    /// `pass` began (the application waits for input, posted work or the next animation frame;
    /// it does not draw frames faster than that).
    static void waitLikeTheApplication(Clock::time_point pass) {
        const auto nextFrame = pass + std::chrono::microseconds(16667);
        auto& loop = base::RunLoop::main();
        while (loop.pendingTaskCount() == 0 && Clock::now() < nextFrame) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static bool firstScreenShown(TSNAlbumTableView& grid) {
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
        return wanted > 0 && wanted == shown;
    }

    std::filesystem::path m_temp;
    base::Bytes m_small;
    base::Bytes m_tiny;
    std::shared_ptr<base::UserDefaults> m_defaults;
    std::shared_ptr<sys::PhotoPermissions> m_permissions;
    std::unique_ptr<kit::ScopedDeviceProfile> m_profile;
    std::shared_ptr<kit::Window> m_window;
    std::shared_ptr<TSNNavigationChildController> m_container;
    std::shared_ptr<TSNSelectImageViewController> m_roll;
    static constexpr const char* kLargePhotoName = "IMG_LARGE.jpg";
};

/// The figures of a library of 100,000 photos (see the top of the file).
struct LargeLibraryFigures {
    double firstLaunch = 0;
    double fillingPause = 0;
    double launch = 0;
    double pause = 0;
};

LargeLibraryFigures measureLargeLibrary(LaunchWorld& world) {
    constexpr int kLargeLibraryPhotos = 100000;
    const auto made = Clock::now();
    const auto root = world.makeLibrary(kLargeLibraryPhotos, true);
    std::printf("library of %d photos made in %.1f s\n", kLargeLibraryPhotos, seconds(made));
    LargeLibraryFigures figures;
    const LaunchTimes first = world.launchMeasured(kLaunchDragSpeed);
    figures.firstLaunch = first.firstScreen;
    figures.fillingPause = first.pause;
    std::printf("first launch %d photos: first screen %.1f ms, %.1f ms CPU; longest main pass "
                "while dragging and filling %.1f ms (%.1f ms CPU, %.1f ms waiting for a core)\n",
                kLargeLibraryPhotos, first.firstScreen * 1000, first.firstScreenCpu * 1000,
                first.pause * 1000, first.pauseCpu * 1000, first.pauseRunDelay * 1000);
    std::vector<double> times;
    std::vector<double> pauses;
    for (int run = 0; run < 5; ++run) {
        const LaunchTimes warm = world.launchMeasured(kLaunchDragSpeed);
        times.push_back(warm.firstScreen);
        pauses.push_back(warm.pause);
        std::printf("launch %d photos: %.1f ms, %.1f ms CPU (longest main pass %.1f ms, %.1f ms "
                    "CPU, %.1f ms waiting for a core)\n",
                    kLargeLibraryPhotos, warm.firstScreen * 1000, warm.firstScreenCpu * 1000,
                    warm.pause * 1000, warm.pauseCpu * 1000, warm.pauseRunDelay * 1000);
    }
    figures.launch = median(times);
    figures.pause = median(pauses);
    world.removeLibrary(root);
    return figures;
}

/// The medians of the picks (see the top of the file).
struct PickFigures {
    double time = 0;
    double pause = 0;
    double peak = 0;
    double sharp = 0;
};

void printPickFigures(const PickFigures& figures) {
    std::printf("figure pick_large_photo = %.1f ms\n", figures.time * 1000);
    std::printf("figure pick_large_photo_main_pause = %.1f ms\n", figures.pause * 1000);
    std::printf("figure pick_large_photo_peak_memory = %.1f MB\n", figures.peak / (1024 * 1024));
    std::printf("figure pick_large_photo_sharp = %.1f ms\n", figures.sharp * 1000);
}

/// Five picks of the large photo (the newest of the current library), after a launch.
PickFigures measurePicks(LaunchWorld& world) {
    double pause = 0;
    world.launch(pause);
    world.waitForLargePhotoFirst();
    std::vector<double> picks;
    std::vector<double> pickPauses;
    std::vector<double> pickPauseCpus;
    std::vector<double> pickCpus;
    std::vector<double> peaks;
    std::vector<double> sharps;
    for (int run = 0; run < 5; ++run) {
        double peak = 0;
        PickPasses passes;
        picks.push_back(world.pick(passes, peak));
        pickPauses.push_back(passes.longest);
        pickPauseCpus.push_back(passes.longestCpu);
        pickCpus.push_back(passes.cpu);
        peaks.push_back(peak);
        sharps.push_back(passes.sharp);
        std::printf("pick %d: %.1f ms to the first frame (main thread CPU %.1f ms), %.1f ms to the "
                    "photo's own picture, longest pass up to the fade-in's end and the picture "
                    "%.1f ms (CPU %.1f ms)\n",
                    run, picks.back() * 1000, passes.cpu * 1000, passes.sharp * 1000,
                    passes.longest * 1000, passes.longestCpu * 1000);
    }
    std::printf("pick medians: main thread CPU %.1f ms, longest pass CPU %.1f ms\n",
                median(pickCpus) * 1000, median(pickPauseCpus) * 1000);

    return {median(picks), median(pickPauses), median(peaks), median(sharps)};
}

/// The worker's road of a pick, step by step on this thread (medians of 5, wall and thread
/// CPU; the pool's threads help in the resamples, so their CPU is not all in the thread's
/// figure): read the file, decode at a reduced scale, fit to the crop screen's cap, then the
/// crop screen's screen copy and backdrop, each alone; then the road as a pick runs it (the fit
/// overlapping the decode), from the bytes to the prepared picture. Printed only, as a guide to
/// where the time goes.
void printWorkerRoad(const std::filesystem::path& photo) {
    struct Step {
        const char* name;
        std::vector<double> wall;
        std::vector<double> cpu;
    };
    Step steps[] = {{"read", {}, {}},
                    {"decode", {}, {}},
                    {"fit", {}, {}},
                    {"prepare", {}, {}},
                    {"| road from the bytes to the prepared picture, steps overlapped", {}, {}}};
    const auto prepare = TSNCropViewController::picturePreparer();
    const auto timed = [](Step& step, const auto& work) {
        const auto start = Clock::now();
        const double cpu = benchsupport::threadSeconds();
        auto result = work();
        step.cpu.push_back(benchsupport::threadSeconds() - cpu);
        step.wall.push_back(seconds(start));
        return result;
    };
    for (int run = 0; run < 5; ++run) {
        const auto bytes = timed(steps[0], [&] {
            return *gfx::readImageFileBytes(photo, gfx::kDefaultMaxImageFileBytes);
        });
        const auto decoded = timed(steps[1], [&] {
            gfx::DecodeOptions options;
            options.minimumWidth = 2048;
            options.minimumHeight = 1536;
            return *gfx::decodeImage(bytes, options);
        });
        const auto fitted = timed(steps[2], [&] {
            return sys::PhotoImageLoader::scaleToTarget(decoded, 2048, 2048,
                                                        sys::ContentMode::AspectFit);
        });
        timed(steps[3], [&] { return prepare(fitted); });
        // The road as a pick takes it: the fit runs band by band while the rows decode, so the
        // steps above overlap there; this is its wall time from the bytes to the prepared
        // picture.
        const auto road = timed(steps[4], [&] {
            const auto picked = sys::PhotoImageLoader::decode(
                bytes, {2048, 2048}, sys::ContentMode::AspectFit, gfx::kDefaultMaxPixels);
            return prepare(*picked);
        });
        if (road.image.pixelWidth() != fitted.pixelWidth() ||
            road.image.pixelHeight() != fitted.pixelHeight()) {
            std::printf("worker road: the pick's picture is not the fitted one\n");
        }
    }
    std::printf("worker road:");
    for (const Step& step : steps) {
        std::printf(" %s %.1f ms (CPU %.1f ms)", step.name, median(step.wall) * 1000,
                    median(step.cpu) * 1000);
    }
    std::printf("\n");
}

} // namespace

int main() {
    // Each launch's line shows as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    LaunchWorld world;
    // TSN_BENCH_PICK_ONLY=1 measures the picks alone (in the same library of 10,000 photos), to
    // iterate on the pick without the launches.
    const char* pickOnly = std::getenv("TSN_BENCH_PICK_ONLY");
    if (pickOnly != nullptr && std::string(pickOnly) == "1") {
        const auto root = world.makeLibrary(10000);
        double firstPause = 0;
        world.launch(firstPause); // keeps the index, as the launches before the picks do
        const auto photo = world.addLargePhoto(root);
        const PickFigures figures = measurePicks(world);
        printWorkerRoad(photo);
        printPickFigures(figures);
        return 0;
    }
    const int sizes[] = {100, 1000, 10000};
    std::vector<double> launches;
    double pause10k = 0;
    std::filesystem::path largest;
    for (const int size : sizes) {
        largest = world.makeLibrary(size);
        double pause = 0;
        // The run before: builds and keeps the index, fills the thumbnail cache.
        world.launch(pause);
        std::vector<double> times;
        std::vector<double> pauses;
        std::vector<double> pauseCpus;
        std::vector<double> pauseRunDelays;
        std::vector<double> cpus;
        for (int run = 0; run < 5; ++run) {
            const LaunchTimes measured = world.launchMeasured(0);
            times.push_back(measured.firstScreen);
            pauses.push_back(measured.pause);
            pauseCpus.push_back(measured.pauseCpu);
            pauseRunDelays.push_back(measured.pauseRunDelay);
            cpus.push_back(measured.firstScreenCpu);
        }
        launches.push_back(median(times));
        std::printf("launch %d photos: %.1f ms, %.1f ms CPU (pause %.1f ms, %.1f ms CPU, %.1f ms "
                    "waiting for a core)\n",
                    size, launches.back() * 1000, median(cpus) * 1000, median(pauses) * 1000,
                    median(pauseCpus) * 1000, median(pauseRunDelays) * 1000);
        if (size == 10000) {
            pause10k = median(pauses);
        }
    }
    // Least squares of log(time) on log(size).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < launches.size(); ++i) {
        const double x = std::log(sizes[i]);
        const double y = std::log(launches[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = static_cast<double>(launches.size());
    const double growth = (n * sxy - sx * sy) / (n * sxx - sx * sx);

    const LargeLibraryFigures large = measureLargeLibrary(world);
    world.useLibrary(largest);

    const auto photo = world.addLargePhoto(largest);
    const PickFigures pick = measurePicks(world);
    printWorkerRoad(photo);

    std::printf("figure roll_launch_100 = %.1f ms\n", launches[0] * 1000);
    std::printf("figure roll_launch_1k = %.1f ms\n", launches[1] * 1000);
    std::printf("figure roll_launch_10k = %.1f ms\n", launches[2] * 1000);
    std::printf("figure roll_launch_10k_main_pause = %.1f ms\n", pause10k * 1000);
    std::printf("figure roll_launch_growth = %.2f\n", growth);
    printPickFigures(pick);
    std::printf("figure roll_first_launch_100k = %.1f ms\n", large.firstLaunch * 1000);
    std::printf("figure roll_scroll_100k_filling_main_pause = %.1f ms\n",
                large.fillingPause * 1000);
    std::printf("figure roll_launch_100k = %.1f ms\n", large.launch * 1000);
    std::printf("figure roll_launch_100k_main_pause = %.1f ms\n", large.pause * 1000);
    return 0;
}
