#include "platform/sys/PhotoStore.h"
#include "platform/sys/AssetWriter.h"
#include "platform/sys/PhotoIndex.h"

#include "PhotoTestSupport.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "tests/support/Settle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using sys::AuthorizationStatus;
using sys::ContentMode;
using sys::PhotoStore;
using systest::LibraryFolder;
using systest::waitFor;

/// What one request delivered, and how often.
struct Delivery {
    int calls = 0;
    bool onMainThread = false;
    sys::ImageResult result;
};

class PhotoStoreTest : public testing::Test {
protected:
    void TearDown() override {
        // A store a test let go may still be walking, or telling of a change, on a worker, and
        // its hooks and listeners point into that test: the next test starts after that work.
        EXPECT_TRUE(base::DispatchQueue::waitForIdleWorkers(30));
        base::RunLoop::main().discardPendingWork();
    }

    std::shared_ptr<PhotoStore> makeStore(std::shared_ptr<sys::PhotoPermissions> permissions = {},
                                          bool observe = false) {
        PhotoStore::Options options;
        options.root = permissions ? std::filesystem::path() : m_library.root();
        options.permissions = std::move(permissions);
        options.observeChanges = observe;
        options.clock = [] { return std::time_t{1'600'000'000}; };
        return PhotoStore::make(std::move(options));
    }

    /// A store of the library as the application makes it: indexed off the main thread, its
    /// index kept in the test's cache folder.
    PhotoStore::Options keptIndexOptions() const {
        PhotoStore::Options options;
        options.root = m_library.root();
        options.observeChanges = false;
        options.indexOffMainThread = true;
        options.keptIndexFile = m_library.temp() / "cache" / "photo-index";
        return options;
    }

    /// Starts a request whose delivery is recorded in `delivery`.
    sys::ImageRequestId request(PhotoStore& store, const sys::PhotoAsset& asset, gfx::Size size,
                                ContentMode mode, Delivery& delivery,
                                sys::ImageRequestOptions options = {}) {
        return store.requestImage(asset, size, mode, options,
                                  [&delivery](const sys::ImageResult& result) {
                                      ++delivery.calls;
                                      delivery.onMainThread = base::isMainThread();
                                      delivery.result = result;
                                  });
    }

    sys::PhotoAsset assetOf(PhotoStore& store, const std::string& id) {
        const auto asset = store.fetchAsset(id);
        EXPECT_TRUE(asset.has_value()) << id;
        return asset.value_or(sys::PhotoAsset());
    }

    LibraryFolder m_library;
};

std::vector<std::string> ids(const sys::PhotoFetchResult& result) {
    std::vector<std::string> list;
    for (const auto& asset : result) {
        list.push_back(asset.localIdentifier);
    }
    return list;
}

std::vector<std::string> jpegNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// --- Fetches ------------------------------------------------------------------------------------

/// The lines one log category wrote, from whichever thread wrote them.
struct PhotoStoreLogLines : std::enable_shared_from_this<PhotoStoreLogLines> {
    std::mutex mutex;
    std::vector<std::string> text;

    base::ScopedLogSink sinkFor(std::string category) {
        return base::ScopedLogSink([self = shared_from_this(), category = std::move(category)](
                                       base::LogLevel, std::string_view from, std::string_view message) {
            if (from == category) {
                std::lock_guard lock(self->mutex);
                self->text.emplace_back(message);
            }
        });
    }
};

TEST_F(PhotoStoreTest, FetchesCollectionsAndPhotosInCaptureOrderOrAsAsked) {
    m_library.photo("b.jpg", 30);
    m_library.photo("Zoo/a.jpg", 10);
    m_library.photo("Zoo/c.jpg", 20);
    m_library.photo("Attic/d.jpg", 40);
    m_library.photo("Bare/.nothing.jpg", 50);
    auto store = makeStore();

    const auto smart = store->fetchAssetCollections(sys::AssetCollectionType::SmartAlbum);
    ASSERT_EQ(smart.size(), 1u);
    EXPECT_EQ(smart[0].localIdentifier, sys::kAllPhotosCollectionId);
    EXPECT_EQ(ids(store->fetchAssets(&smart[0])),
              (std::vector<std::string>{"Zoo/a.jpg", "Zoo/c.jpg", "b.jpg", "Attic/d.jpg"}));
    EXPECT_EQ(ids(store->fetchAssets(nullptr)), ids(store->fetchAssets(&smart[0])));

    const auto albums = store->fetchAssetCollections(sys::AssetCollectionType::Album);
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[0].localizedTitle, "Attic");
    EXPECT_EQ(albums[1].localizedTitle, "Bare"); // empty albums are still collections
    EXPECT_EQ(albums[2].localizedTitle, "Zoo");
    EXPECT_TRUE(store->fetchAssets(&albums[1]).empty());
    EXPECT_TRUE(store
                    ->fetchAssetCollections(sys::AssetCollectionType::Album,
                                            sys::AssetCollectionSubtype::AlbumCloudShared)
                    .empty());

    sys::FetchOptions byTitleDown;
    byTitleDown.sortDescriptors = {{sys::SortDescriptor::Key::Title, false}};
    EXPECT_EQ(
        store->fetchAssetCollections(sys::AssetCollectionType::Album, std::nullopt, byTitleDown)[0]
            .localizedTitle,
        "Zoo");

    sys::FetchOptions newestFirst;
    newestFirst.sortDescriptors = {{sys::SortDescriptor::Key::CreationDate, false}};
    EXPECT_EQ(ids(store->fetchAssets(&albums[2], newestFirst)),
              (std::vector<std::string>{"Zoo/c.jpg", "Zoo/a.jpg"}));
    sys::FetchOptions videos;
    videos.mediaType = sys::MediaType::Video;
    EXPECT_TRUE(store->fetchAssets(&albums[2], videos).empty());

    // A collection that vanished gives nothing rather than an error.
    std::filesystem::remove_all(m_library.root() / "Zoo");
    store->rescan();
    EXPECT_TRUE(store->fetchAssets(&albums[2]).empty());
}

TEST_F(PhotoStoreTest, NothingIsReadWithoutAccess) {
    m_library.photo("a.jpg", 10);
    const auto permissions = m_library.permissions(AuthorizationStatus::Denied);
    auto store = makeStore(permissions);
    EXPECT_EQ(store->rootFolder(), m_library.root());

    EXPECT_FALSE(store->isAccessGranted());
    EXPECT_TRUE(store->fetchAssetCollections(sys::AssetCollectionType::SmartAlbum).empty());
    EXPECT_TRUE(store->fetchAssets(nullptr).empty());
    EXPECT_FALSE(store->isIndexed()); // the folder was not even listed
    EXPECT_TRUE(store->rescan().isEmpty());

    sys::PhotoAsset guessed;
    guessed.localIdentifier = "a.jpg";
    guessed.path = m_library.root() / "a.jpg";
    Delivery delivery;
    request(*store, guessed, {64, 64}, ContentMode::AspectFill, delivery);
    std::optional<base::Expected<sys::PhotoAsset>> created;
    sys::AssetCreationRequest creation;
    creation.image = systest::solid(8, 8, systest::kRed);
    store->createAsset(creation, [&](base::Expected<sys::PhotoAsset> r) { created = r; });
    ASSERT_TRUE(waitFor([&] { return delivery.calls > 0 && created.has_value(); }));
    EXPECT_TRUE(delivery.result.image.isNull());
    EXPECT_EQ(delivery.result.error->code, std::errc::permission_denied);
    EXPECT_FALSE(created->hasValue());
    EXPECT_FALSE(std::filesystem::exists(store->applicationAlbumFolder()));

    // Granting access makes the library readable at the next look.
    permissions->setStatus(AuthorizationStatus::Authorized);
    EXPECT_EQ(ids(store->fetchAssets(nullptr)), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(PhotoStoreTest, TheLibraryFollowsTheFolderSetting) {
    m_library.photo("first.jpg", 10);
    const auto permissions = m_library.permissions(AuthorizationStatus::Authorized);
    auto store = makeStore(permissions);
    EXPECT_EQ(ids(store->fetchAssets(nullptr)), (std::vector<std::string>{"first.jpg"}));

    const auto other = m_library.temp() / "Elsewhere";
    std::filesystem::create_directories(other);
    ASSERT_FALSE(base::Files::writeAtomically(other / "second.jpg",
                                              systest::jpeg(systest::solid(4, 4, systest::kBlue))));
    permissions->setLibraryFolder(other);
    EXPECT_EQ(store->rootFolder(), other);
    EXPECT_EQ(ids(store->fetchAssets(nullptr)), (std::vector<std::string>{"second.jpg"}));
}

// --- Pictures -----------------------------------------------------------------------------------

TEST_F(PhotoStoreTest, ExifTurnedPhotosComeOutUprightInThumbnailsAndFullImages) {
    // Stored 40 x 20 with red on the left and blue on the right. Shown upright, orientation 6
    // (turned clockwise) puts the red side on top, 8 at the bottom, 3 on the right.
    const auto stored =
        systest::quadrants(40, 20, systest::kRed, systest::kBlue, systest::kRed, systest::kBlue);
    using systest::kBlue;
    using systest::kRed;
    struct Case {
        int orientation;
        int uprightWidth, uprightHeight;
        systest::Rgba upperLeft, upperRight, lowerLeft, lowerRight;
    };
    const Case cases[] = {
        {1, 40, 20, kRed, kBlue, kRed, kBlue},
        {6, 20, 40, kRed, kRed, kBlue, kBlue},
        {8, 20, 40, kBlue, kBlue, kRed, kRed},
        {3, 40, 20, kBlue, kRed, kBlue, kRed},
    };
    const auto expectQuadrants = [](const gfx::Image& image, const Case& c, int tolerance) {
        const int w = image.pixelWidth(), h = image.pixelHeight();
        EXPECT_TRUE(systest::near(image, w / 4, h / 4, c.upperLeft, tolerance));
        EXPECT_TRUE(systest::near(image, 3 * w / 4, h / 4, c.upperRight, tolerance));
        EXPECT_TRUE(systest::near(image, w / 4, 3 * h / 4, c.lowerLeft, tolerance));
        EXPECT_TRUE(systest::near(image, 3 * w / 4, 3 * h / 4, c.lowerRight, tolerance));
    };
    for (const Case& c : cases) {
        m_library.write("turned-" + std::to_string(c.orientation) + ".jpg",
                        systest::jpeg(stored, c.orientation), 10 + c.orientation);
    }
    auto store = makeStore();
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const auto asset = assetOf(*store, "turned-" + std::to_string(c.orientation) + ".jpg");
        EXPECT_EQ(asset.pixelWidth, c.uprightWidth);
        EXPECT_EQ(asset.pixelHeight, c.uprightHeight);

        Delivery full, fit, fill;
        request(*store, asset, sys::kMaximumImageSize, ContentMode::AspectFill, full);
        request(*store, asset, {10, 10}, ContentMode::AspectFit, fit);
        request(*store, asset, {8, 8}, ContentMode::AspectFill, fill);
        ASSERT_TRUE(waitFor([&] { return full.calls > 0 && fit.calls > 0 && fill.calls > 0; }));

        const gfx::Image& image = full.result.image;
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.orientation(), gfx::Orientation::Up);
        EXPECT_EQ(image.pixelWidth(), c.uprightWidth);
        EXPECT_EQ(image.pixelHeight(), c.uprightHeight);
        expectQuadrants(image, c, 40);

        // Fit inside 10 x 10 keeps the upright proportions.
        const gfx::Image& small = fit.result.image;
        ASSERT_FALSE(small.isNull());
        EXPECT_EQ(small.orientation(), gfx::Orientation::Up);
        EXPECT_EQ(small.pixelWidth(), c.uprightWidth > c.uprightHeight ? 10 : 5);
        EXPECT_EQ(small.pixelHeight(), c.uprightWidth > c.uprightHeight ? 5 : 10);
        expectQuadrants(small, c, 70);

        // Fill 8 x 8 keeps the middle square, which still shows all four quadrants.
        const gfx::Image& square = fill.result.image;
        ASSERT_FALSE(square.isNull());
        EXPECT_EQ(square.pixelWidth(), 8);
        EXPECT_EQ(square.pixelHeight(), 8);
        expectQuadrants(square, c, 70);
    }
}

TEST_F(PhotoStoreTest, AspectFillGivesTheAskedSizeCroppedAroundTheCentre) {
    // 64 x 32: a white band in the middle half between red and blue ends.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const systest::Rgba p =
                x < 16 ? systest::kRed : (x >= 48 ? systest::kBlue : systest::kWhite);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    }
    const auto picture = gfx::Image::fromRGBA8(rgba, 64, 32, 64 * 4, gfx::AlphaMode::Straight);
    m_library.write("wide.png", *gfx::encodePng(picture), 10);
    auto store = makeStore();

    Delivery fill;
    request(*store, assetOf(*store, "wide.png"), {20, 20}, ContentMode::AspectFill, fill);
    ASSERT_TRUE(waitFor([&] { return fill.calls > 0; }));
    const gfx::Image& image = fill.result.image;
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelWidth(), 20);
    EXPECT_EQ(image.pixelHeight(), 20);
    // The centre square is the white band only.
    EXPECT_TRUE(systest::near(image, 1, 10, systest::kWhite, 20));
    EXPECT_TRUE(systest::near(image, 18, 10, systest::kWhite, 20));
}

TEST_F(PhotoStoreTest, EveryRequestDeliversExactlyOnceOnTheMainThread) {
    m_library.photo("good.jpg", 10);
    m_library.write("corrupt.jpg", base::bytesFromString("\xFF\xD8\xFF\xE0 not really"), 20);
    m_library.write("huge.jpg", systest::jpegClaimingSize(60000, 60000), 30);
    m_library.write("text.png", base::bytesFromString("plain text with a photo's name"), 40);
    auto store = makeStore();
    const auto good = assetOf(*store, "good.jpg");
    // Files the index leaves out can still be asked for by a caller that names them.
    const auto named = [&](const char* name) {
        sys::PhotoAsset asset = good;
        asset.localIdentifier = name;
        asset.path = m_library.root() / name;
        return asset;
    };
    const sys::PhotoAsset missing = named("missing.jpg");

    struct Case {
        const char* name;
        sys::PhotoAsset asset;
        gfx::Size size;
        bool expectImage;
    };
    const std::vector<Case> cases = {
        {"good full", good, sys::kMaximumImageSize, true},
        {"good thumbnail", good, {4, 4}, true},
        {"corrupt", named("corrupt.jpg"), sys::kMaximumImageSize, false},
        {"corrupt thumbnail", named("corrupt.jpg"), {4, 4}, false},
        {"huge", named("huge.jpg"), sys::kMaximumImageSize, false},
        {"huge thumbnail", named("huge.jpg"), {4, 4}, false},
        {"not an image", named("text.png"), {4, 4}, false},
        {"missing file", missing, {4, 4}, false},
    };
    std::vector<Delivery> deliveries(cases.size());
    std::set<sys::ImageRequestId> requestIds;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        requestIds.insert(
            request(*store, cases[i].asset, cases[i].size, ContentMode::AspectFill, deliveries[i]));
    }
    EXPECT_EQ(requestIds.size(), cases.size());
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(deliveries.begin(), deliveries.end(),
                           [](const Delivery& d) { return d.calls > 0; });
    }));
    // Anything late would arrive through the main queue: let it run.
    base::RunLoop::main().runUntilIdle();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(deliveries[i].calls, 1);
        EXPECT_TRUE(deliveries[i].onMainThread);
        EXPECT_EQ(deliveries[i].result.image.isNull(), !cases[i].expectImage);
        EXPECT_EQ(deliveries[i].result.error.has_value(), !cases[i].expectImage);
        EXPECT_EQ(requestIds.count(deliveries[i].result.requestId), 1u);
    }
    EXPECT_EQ(deliveries[4].result.error->code, gfx::ImageError::TooLarge);
}

TEST_F(PhotoStoreTest, ACancelledRequestStillDeliversOnceWithoutImage) {
    m_library.photo("a.jpg", 10);
    auto store = makeStore();
    const auto asset = assetOf(*store, "a.jpg");

    Delivery cancelled, kept, stopped;
    // The main thread cancels before it runs the loop, so the result cannot have landed yet.
    const auto id = request(*store, asset, {4, 4}, ContentMode::AspectFill, cancelled);
    request(*store, asset, {4, 4}, ContentMode::AspectFill, kept);
    sys::ImageRequestOptions stopping;
    stopping.progressHandler = [](double, bool* stop) { *stop = true; };
    request(*store, asset, {4, 4}, ContentMode::AspectFill, stopped, stopping);
    store->cancelImageRequest(id);
    store->cancelImageRequest(id);    // twice: no harm
    store->cancelImageRequest(99999); // unknown: ignored

    ASSERT_TRUE(waitFor([&] { return cancelled.calls + kept.calls + stopped.calls == 3; }));
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_TRUE(cancelled.result.cancelled);
    EXPECT_TRUE(cancelled.result.image.isNull());
    EXPECT_EQ(cancelled.result.error->code, std::errc::operation_canceled);
    EXPECT_EQ(kept.calls, 1);
    EXPECT_FALSE(kept.result.image.isNull());
    EXPECT_EQ(stopped.calls, 1);
    EXPECT_TRUE(stopped.result.cancelled);

    store->cancelImageRequest(id); // after delivery: ignored
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cancelled.calls, 1);
}

// A caller that readies the picture further off the main thread has the completion run on the
// worker that made it, once, whether the picture came, failed or was stopped: the main loop is
// not run here, so a completion that went through the main queue would never arrive.
TEST_F(PhotoStoreTest, ARequestDeliveredOnTheWorkerNeedsNoMainLoop) {
    m_library.photo("good.jpg", 10);
    auto store = makeStore();
    const auto good = assetOf(*store, "good.jpg");
    sys::PhotoAsset missing = good;
    missing.localIdentifier = "missing.jpg";
    missing.path = m_library.root() / "missing.jpg";

    struct Case {
        const char* name;
        sys::PhotoAsset asset;
        bool stop; // the progress handler stops the request
        bool expectImage;
    };
    const std::vector<Case> cases = {
        {"capped", good, false, true},
        {"missing file", missing, false, false},
        {"stopped", good, true, false},
    };
    struct WorkerDelivery {
        int calls = 0;
        bool onMainThread = true;
        bool image = false;
        bool cancelled = false;
    };
    std::mutex mutex;
    std::condition_variable landed;
    std::vector<WorkerDelivery> deliveries(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        sys::ImageRequestOptions options;
        options.deliverOnWorker = true;
        if (cases[i].stop) {
            options.progressHandler = [](double, bool* stop) { *stop = true; };
        }
        store->requestImage(cases[i].asset, {64, 64}, ContentMode::AspectFit, options,
                            [&, i](const sys::ImageResult& result) {
                                std::lock_guard lock(mutex);
                                WorkerDelivery& d = deliveries[i];
                                ++d.calls;
                                d.onMainThread = base::isMainThread();
                                d.image = !result.image.isNull();
                                d.cancelled = result.cancelled;
                                landed.notify_all();
                            });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(landed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::all_of(deliveries.begin(), deliveries.end(),
                               [](const WorkerDelivery& d) { return d.calls > 0; });
        }));
    }
    base::RunLoop::main().runUntilIdle(); // nothing more arrives through the main queue
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(deliveries[i].calls, 1);
        EXPECT_FALSE(deliveries[i].onMainThread);
        EXPECT_EQ(deliveries[i].image, cases[i].expectImage);
        EXPECT_EQ(deliveries[i].cancelled, cases[i].stop);
    }
}

// --- New photos ---------------------------------------------------------------------------------

/// Another process that takes each file's lock as a writer does (opened for writing, an
/// exclusive open-file lock on the whole file) and holds what it took until this goes away.
/// Only system calls run in the forked child.
class LockingProcess {
public:
    explicit LockingProcess(const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> paths; // made before the fork: the child allocates nothing
        for (const auto& file : files) {
            paths.push_back(file.string());
        }
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            for (const std::string& path : paths) {
                // y: taken, n: refused (another holds a lock), e: no file to lock.
                char answer = 'e';
                if (const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0) {
                    struct flock lock {};
                    lock.l_type = F_WRLCK;
                    lock.l_whence = SEEK_SET;
                    answer = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y'
                             : errno == EAGAIN || errno == EACCES ? 'n'
                                                                  : 'e';
                }
                if (::write(ready[1], &answer, 1) != 1) {
                    ::_exit(1);
                }
            }
            char end = 0;
            while (::read(release[0], &end, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_ready = ready[0];
        m_release = release[1];
        if (m_pid < 0) {
            ADD_FAILURE() << "no fork: " << std::strerror(errno);
        }
    }
    ~LockingProcess() {
        ::close(m_release); // the child's read ends: it exits and its locks go
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        ::close(m_ready);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    /// One letter a file, in order, once the child tried them all (30 s at most): y when it
    /// took the lock, n when another holds one, e when there was no file to lock.
    std::string answers(std::size_t count) {
        std::string answers;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answers.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd ready{m_ready, POLLIN, 0};
            char answer = 0;
            if (::poll(&ready, 1, 1000) == 1 && ::read(m_ready, &answer, 1) == 1) {
                answers += answer;
            } else if ((ready.revents & POLLHUP) != 0) {
                break;
            }
        }
        return answers;
    }

private:
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_release = -1;
};

TEST(AssetWriterTest, NeverOverwritesAndLeavesNothingBehind) {
    testsupport::TempDir folder;
    const std::time_t when = 1'600'000'000;
    const std::string first = sys::AssetWriter::fileName("tessivane", ".jpg", when, 1);
    const std::string second = sys::AssetWriter::fileName("tessivane", ".jpg", when, 2);
    EXPECT_EQ(first.rfind("tessivane_2020", 0), 0u) << first;
    EXPECT_EQ(first.size(), std::string("tessivane_YYYYMMDD_HHMMSS_1.jpg").size());
    folder.write("album/" + first, "the user's own photo");
    folder.write("album/" + second, "another");

    const base::Bytes bytes = base::bytesFromString("new photo");
    const auto written =
        sys::AssetWriter::writeNew(folder / "album", "tessivane", ".jpg", bytes, when);
    ASSERT_TRUE(written.hasValue()) << written.error().describe();
    EXPECT_EQ(written->filename(), sys::AssetWriter::fileName("tessivane", ".jpg", when, 3));
    EXPECT_EQ(testsupport::readFile(*written), "new photo");
    EXPECT_EQ(testsupport::readFile(folder / "album" / first), "the user's own photo");
    EXPECT_EQ(testsupport::readFile(folder / "album" / second), "another");
    EXPECT_EQ(jpegNames(folder / "album").size(), 3u); // no temporary file left
    struct stat info {};
    ASSERT_EQ(::stat(written->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// While a save writes, its temporary file is locked, until it has its name: another process
// cannot take the lock, and a clean-up that removes any unlocked leftover leaves the file.
TEST(AssetWriterTest, AWriteHoldsTheLockOfItsTemporaryFileUntilItIsNamed) {
    testsupport::TempDir folder;
    std::optional<std::filesystem::path> temporary;
    const auto written = sys::AssetWriter::writeNew(
        folder / "album", "tessivane", ".jpg", base::bytesFromString("new photo"), 1'600'000'000,
        {.beforeNaming = [&](const std::filesystem::path& path) {
            temporary = path;
            EXPECT_EQ(sys::AssetWriter::temporaryName(path.filename().string(), "tessivane"),
                      sys::AssetWriter::TemporaryName::Locked)
                << path;
            {
                LockingProcess other({path});
                EXPECT_EQ(other.answers(1), "n");
            }
            EXPECT_TRUE(sys::AssetWriter::removeLeftovers(folder / "album", "tessivane",
                                                          std::chrono::seconds(0))
                            .empty());
        }});
    ASSERT_TRUE(written.hasValue()) << written.error().describe();
    ASSERT_TRUE(temporary.has_value());
    EXPECT_FALSE(std::filesystem::exists(*temporary));
    EXPECT_EQ(testsupport::readFile(*written), "new photo");
}

// A clean-up in another process may remove a save's temporary file after it was made and
// before the save locked it. Written on, the file would never get its name: the save makes
// another, and gives up with EBUSY when a clean-up takes each one.
TEST(AssetWriterTest, ATemporaryFileACleanUpRemovedBeforeItWasLockedIsReplaced) {
    const struct {
        const char* name;
        int removed; // how many of the save's temporary files the clean-up takes
        bool written;
    } cases[] = {{"the first one", 1, true}, {"each one", std::numeric_limits<int>::max(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        const auto album = folder / "album";
        int made = 0;
        const auto written = sys::AssetWriter::writeNew(
            album, "tessivane", ".jpg", base::bytesFromString("new photo"), 1'600'000'000,
            {.afterCreating = [&](const std::filesystem::path& path) {
                if (made++ < c.removed) {
                    EXPECT_EQ(sys::AssetWriter::removeLeftovers(album, "tessivane",
                                                                std::chrono::seconds(0)),
                              std::vector<std::filesystem::path>{path});
                }
            }});
        ASSERT_EQ(written.hasValue(), c.written)
            << (written ? written->string() : written.error().describe());
        if (written) {
            EXPECT_EQ(made, c.removed + 1);
            EXPECT_EQ(testsupport::readFile(*written), "new photo");
        } else {
            EXPECT_EQ(written.error().code, std::errc::device_or_resource_busy);
        }
        // Nothing else is left: no temporary file either.
        EXPECT_EQ(jpegNames(album).size(), c.written ? 1u : 0u);
    }
}

TEST_F(PhotoStoreTest, OnlyOurOwnUnfinishedSavesWhoseWriterIsGoneAreRemoved) {
    // What a save killed before it named its photo leaves, beside what looks like it but is
    // not ours to remove.
    enum class Kind { File, Link, Folder };
    struct Entry {
        const char* path;
        Kind kind;
        bool old;
        bool held; // by a save under way in another process
        bool removed;
    };
    const std::vector<Entry> entries{
        // Saves killed long ago and just now: their lock went with them.
        {"tessivane/.tessivane-a1B2c3.locked.tmp", Kind::File, true, false, true},
        {"tessivane/.tessivane-Zz9y8X.locked.tmp", Kind::File, false, false, true},
        // Saves under way in another instance, one of them for long.
        {"tessivane/.tessivane-f4e5D6.locked.tmp", Kind::File, false, true, false},
        {"tessivane/.tessivane-g7H8i9.locked.tmp", Kind::File, true, true, false},
        // Saves of a build that did not lock: only an old file is known to be left behind.
        {"tessivane/.tessivane-a1B2c3.tmp", Kind::File, true, false, true},
        {"tessivane/.tessivane-Zz9y8X.tmp", Kind::File, true, false, true},
        {"tessivane/.tessivane-f4e5D6.tmp", Kind::File, false, false, false},
        // Other names.
        {"tessivane/.tessivane-a1B2c.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane-a1B2c3d.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane-a1_2c3.tmp", Kind::File, true, false, false},
        {"tessivane/tessivane-a1B2c3.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane-a1B2c3.tmp.jpg", Kind::File, true, false, false},
        {"tessivane/.other-a1B2c3.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane-a1B2c.locked.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane-a1B2c3.lock.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane-a1B2c3.locked.tmp.jpg", Kind::File, true, false, false},
        {"tessivane/.other-a1B2c3.locked.tmp", Kind::File, true, false, false},
        {"tessivane/.tessivane_20200913_141320_1.jpg.original.jpg", Kind::File, true, false, false},
        {"tessivane/tessivane_20200913_141320_1.jpg", Kind::File, true, false, false},
        // Other folders: the library's own, another album, one inside ours.
        {".tessivane-a1B2c3.tmp", Kind::File, true, false, false},
        {"Trip/.tessivane-a1B2c3.tmp", Kind::File, true, false, false},
        {"Trip/.tessivane-a1B2c3.locked.tmp", Kind::File, true, false, false},
        {"tessivane/Inner/.tessivane-a1B2c3.tmp", Kind::File, true, false, false},
        // Our name on what is no file of ours.
        {"tessivane/.tessivane-L1nk00.tmp", Kind::Link, true, false, false},
        {"tessivane/.tessivane-L1nk00.locked.tmp", Kind::Link, true, false, false},
        {"tessivane/.tessivane-D1r000.tmp", Kind::Folder, true, false, false},
        {"tessivane/.tessivane-D1r000.locked.tmp", Kind::Folder, true, false, false},
    };
    const double now = static_cast<double>(std::time(nullptr));
    const double longAgo = now - 3600;
    const std::filesystem::path target = m_library.write("Trip/target.jpg", {'x'}, longAgo);
    for (const Entry& entry : entries) {
        const std::filesystem::path path = m_library.root() / entry.path;
        switch (entry.kind) {
        case Kind::File:
            m_library.write(entry.path, base::bytesFromString("half a photo"),
                            entry.old ? longAgo : now);
            break;
        case Kind::Link: {
            std::filesystem::create_directories(path.parent_path());
            std::filesystem::create_symlink(target, path);
            // The link itself is old: only what it is keeps it.
            const timespec times[2] = {{static_cast<time_t>(longAgo), 0},
                                       {static_cast<time_t>(longAgo), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            break;
        }
        case Kind::Folder:
            std::filesystem::create_directories(path);
            ASSERT_FALSE(base::Files::setModificationDate(path, base::Date(longAgo)));
            break;
        }
    }
    std::vector<std::filesystem::path> held;
    for (const Entry& entry : entries) {
        if (entry.held) {
            held.push_back(m_library.root() / entry.path);
        }
    }
    LockingProcess writers(held);
    ASSERT_EQ(writers.answers(held.size()), std::string(held.size(), 'y'));
    const auto lines = std::make_shared<PhotoStoreLogLines>();
    base::ScopedLogSink sink = lines->sinkFor("photos.writer");

    auto store = makeStore();
    std::optional<std::vector<std::filesystem::path>> removed;
    bool onMain = false;
    store->removeUnfinishedSaves([&](std::vector<std::filesystem::path> paths) {
        onMain = base::isMainThread();
        removed = std::move(paths);
    });
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    EXPECT_TRUE(onMain);

    std::set<std::filesystem::path> expected;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.path);
        const std::filesystem::path path = m_library.root() / entry.path;
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(path)), entry.removed);
        if (entry.removed) {
            expected.insert(path);
        }
    }
    EXPECT_EQ(std::set<std::filesystem::path>(removed->begin(), removed->end()), expected);
    EXPECT_TRUE(std::filesystem::exists(target));
    // One line for each file removed, naming it.
    std::lock_guard lock(lines->mutex);
    ASSERT_EQ(lines->text.size(), expected.size());
    for (const auto& path : expected) {
        EXPECT_EQ(std::count_if(lines->text.begin(), lines->text.end(),
                                [&](const std::string& line) {
                                    return line.find(path.string()) != std::string::npos;
                                }),
                  1)
            << path;
    }
}

TEST_F(PhotoStoreTest, UnfinishedSavesStayWithoutAccess) {
    const auto path =
        m_library.write("tessivane/.tessivane-a1B2c3.locked.tmp", base::bytesFromString("half"),
                        static_cast<double>(std::time(nullptr)) - 3600);
    auto store = makeStore(m_library.permissions(AuthorizationStatus::Denied));
    std::optional<std::vector<std::filesystem::path>> removed;
    store->removeUnfinishedSaves(
        [&](std::vector<std::filesystem::path> paths) { removed = std::move(paths); });
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    EXPECT_TRUE(removed->empty());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(PhotoStoreTest, SavingTwiceMakesTwoNewPhotosInTheApplicationAlbum) {
    auto store = makeStore();
    // A file with the name the first save would choose is already there.
    const auto existing = m_library.write(
        "tessivane/" + sys::AssetWriter::fileName("tessivane", ".jpg", 1'600'000'000, 1),
        base::bytesFromString("not ours"), 5);

    std::vector<base::Expected<sys::PhotoAsset>> results;
    for (const auto colour : {systest::kRed, systest::kBlue}) {
        sys::AssetCreationRequest creation;
        creation.image = systest::solid(12, 6, colour);
        creation.quality = 0.8;
        store->createAsset(creation, [&](base::Expected<sys::PhotoAsset> r) {
            EXPECT_TRUE(base::isMainThread());
            results.push_back(std::move(r));
        });
    }
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    ASSERT_TRUE(results[0].hasValue()) << results[0].error().describe();
    ASSERT_TRUE(results[1].hasValue()) << results[1].error().describe();
    EXPECT_NE(results[0]->path, results[1]->path);
    EXPECT_EQ(testsupport::readFile(existing), "not ours");
    EXPECT_EQ(jpegNames(store->applicationAlbumFolder()).size(), 3u);
    for (const auto& result : results) {
        EXPECT_EQ(result->path.parent_path(), store->applicationAlbumFolder());
        EXPECT_EQ(result->pixelWidth, 12);
        // Already in the index: the new photo can be fetched at once.
        EXPECT_TRUE(store->fetchAsset(result->localIdentifier).has_value());
        auto decoded = gfx::decodeImageFile(result->path);
        ASSERT_TRUE(decoded.hasValue());
        EXPECT_EQ(decoded->pixelWidth(), 12);
    }
    // Each picture went to its own file.
    const bool firstIsRed =
        systest::near(*gfx::decodeImageFile(results[0]->path), 6, 3, systest::kRed);
    const bool secondIsRed =
        systest::near(*gfx::decodeImageFile(results[1]->path), 6, 3, systest::kRed);
    EXPECT_NE(firstIsRed, secondIsRed);
}

TEST_F(PhotoStoreTest, AFailedSaveIsReportedNotSwallowed) {
    auto store = makeStore();
    struct Case {
        const char* name;
        std::function<bool()> prepare; // false: skip the case
    };
    const std::vector<Case> cases = {
        {"album name taken by a file",
         [&] {
             m_library.write("tessivane", base::bytesFromString("a file, not a folder"));
             return true;
         }},
        {"read-only album folder",
         [&] {
             if (::geteuid() == 0) {
                 return false; // root writes anywhere
             }
             std::filesystem::remove(m_library.root() / "tessivane");
             std::filesystem::create_directories(m_library.root() / "tessivane");
             std::filesystem::permissions(m_library.root() / "tessivane",
                                          std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
             return true;
         }},
        {"null image", [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.prepare()) {
            continue;
        }
        sys::AssetCreationRequest creation;
        if (std::string(c.name) != "null image") {
            creation.image = systest::solid(4, 4, systest::kRed);
        }
        std::optional<base::Expected<sys::PhotoAsset>> result;
        store->createAsset(creation, [&](base::Expected<sys::PhotoAsset> r) { result = r; });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_FALSE(result->hasValue());
    }
}

TEST_F(PhotoStoreTest, AnEditKeepsItsOriginalAndAdjustmentDataForTheNextEdit) {
    auto store = makeStore();
    sys::AssetCreationRequest creation;
    creation.image = systest::solid(10, 10, systest::kBlue);
    creation.original = systest::solid(10, 10, systest::kRed);
    creation.adjustmentData = sys::AdjustmentData{"com.example.edit", "1.0", {1, 2, 3}};
    std::optional<base::Expected<sys::PhotoAsset>> created;
    store->createAsset(creation, [&](base::Expected<sys::PhotoAsset> r) { created = r; });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_TRUE(created->hasValue()) << created->error().describe();
    // The original lives in a hidden file: it is not a photo of the library.
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 1u);

    for (const bool understood : {true, false}) {
        SCOPED_TRACE(understood ? "understood" : "foreign");
        sys::ContentEditingInputOptions options;
        options.canHandleAdjustmentData = [&](const sys::AdjustmentData& data) {
            return understood && data.formatIdentifier == "com.example.edit";
        };
        std::optional<sys::ContentEditingInput> input;
        store->requestContentEditingInput(**created, options,
                                          [&](const sys::ContentEditingInput& i) { input = i; });
        ASSERT_TRUE(waitFor([&] { return input.has_value(); }));
        ASSERT_FALSE(input->error.has_value());
        ASSERT_FALSE(input->fullSizeImage.isNull());
        EXPECT_FALSE(input->displaySizeImage.isNull());
        EXPECT_EQ(input->adjustmentData.has_value(), understood);
        EXPECT_TRUE(
            systest::near(input->fullSizeImage, 5, 5, understood ? systest::kRed : systest::kBlue));
    }

    std::optional<bool> deleted;
    bool onMain = true;
    store->deleteAsset(**created, [&](bool success, std::optional<base::Error>) {
        onMain = base::isMainThread();
        base::DispatchQueue::main().async([&deleted, success] { deleted = success; });
    });
    ASSERT_TRUE(waitFor([&] { return deleted.has_value(); }));
    EXPECT_TRUE(*deleted);
    EXPECT_FALSE(onMain); // the store's own queue answers deletions
    EXPECT_FALSE(std::filesystem::exists((*created)->path));
    EXPECT_FALSE(std::filesystem::exists(PhotoStore::originalSidecarPath((*created)->path)));
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 0u);
}

// --- Change observation -------------------------------------------------------------------------

TEST_F(PhotoStoreTest, AddedPhotosAreNoticedAndReportedOnTheMainQueue) {
    m_library.photo("Trip/first.jpg", 10);
    auto store = makeStore(nullptr, /*observe=*/true);
    std::vector<sys::PhotoChange> changes;
    bool onMain = true;
    store->addChangeListener([&](const sys::PhotoChange& change) {
        onMain = onMain && base::isMainThread();
        changes.push_back(change);
    });
    ASSERT_EQ(store->fetchAssets(nullptr).count(), 1u);
    auto watched = store->watchedFolders();
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched,
              (std::vector<std::filesystem::path>{m_library.root(), m_library.root() / "Trip"}));

    m_library.photo("Trip/second.jpg", 20);
    ASSERT_TRUE(
        waitFor([&] { return !changes.empty() && store->fetchAssets(nullptr).count() == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(changes.back().insertedAssetIds, (std::vector<std::string>{"Trip/second.jpg"}));

    // A new album folder is watched as well.
    m_library.photo("New/third.jpg", 30);
    ASSERT_TRUE(waitFor([&] { return store->fetchAssets(nullptr).count() == 3; }));
    EXPECT_EQ(store->watchedFolders().size(), 3u);
    m_library.photo("New/fourth.jpg", 40);
    ASSERT_TRUE(waitFor([&] { return store->fetchAssets(nullptr).count() == 4; }));

    // Deleting a photo and writing hidden files: only the deletion is news.
    const std::size_t before = changes.size();
    m_library.write("New/.partial.tmp", base::bytesFromString("half"));
    std::filesystem::remove(m_library.root() / "Trip" / "first.jpg");
    ASSERT_TRUE(waitFor([&] { return changes.size() > before; }));
    EXPECT_EQ(changes.back().removedAssetIds, (std::vector<std::string>{"Trip/first.jpg"}));
    EXPECT_TRUE(changes.back().insertedAssetIds.empty());
}

TEST_F(PhotoStoreTest, ALibraryFolderDeletedAndMadeAgainComesBackWithoutARestart) {
    m_library.photo("Trip/first.jpg", 10);
    auto store = makeStore(nullptr, /*observe=*/true);
    std::vector<sys::PhotoChange> changes;
    store->addChangeListener([&](const sys::PhotoChange& change) { changes.push_back(change); });
    ASSERT_EQ(store->fetchAssets(nullptr).count(), 1u);

    std::filesystem::remove_all(m_library.root());
    ASSERT_TRUE(waitFor([&] { return !changes.empty() && store->fetchAssets(nullptr).empty(); }));
    EXPECT_TRUE(store->watchedFolders().empty());

    // Made again, as a restore or a sync tool would: the folder first, then its photos.
    std::filesystem::create_directories(m_library.root());
    m_library.photo("Trip/first.jpg", 10);
    m_library.photo("second.jpg", 20);
    ASSERT_TRUE(waitFor([&] { return store->fetchAssets(nullptr).count() == 2; }));
    EXPECT_EQ(changes.back().insertedAssetIds.empty(), false);
    auto watched = store->watchedFolders();
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched,
              (std::vector<std::filesystem::path>{m_library.root(), m_library.root() / "Trip"}));
}

/// The library folder lost and made again while the store runs, and photos put in it one after
/// another afterwards.
struct LostLibraryCase {
    const char* name;
    /// Moved aside (its watch goes with it), else deleted.
    bool movedAway;
    /// Made again by a save of the application, else by another program.
    bool madeBySave;
    /// Made again before the store has walked the folder without it (the application's folder
    /// lookup makes a missing Pictures folder again at once).
    bool atOnce;
};

class LostLibraryFolder : public PhotoStoreTest,
                          public testing::WithParamInterface<LostLibraryCase> {};

TEST_P(LostLibraryFolder, EveryPhotoPutInTheFolderMadeAgainIsFound) {
    const LostLibraryCase& param = GetParam();
    // The watcher's lines come from its thread.
    const auto lines = std::make_shared<PhotoStoreLogLines>();
    base::ScopedLogSink sink = lines->sinkFor("photos.watch");
    const auto logged = [lines](std::string_view part) {
        std::lock_guard lock(lines->mutex);
        return std::any_of(lines->text.begin(), lines->text.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    m_library.photo("Trip/first.jpg", 10);
    m_library.photo("loose.jpg", 15);
    auto store = makeStore(nullptr, /*observe=*/true);
    ASSERT_EQ(store->fetchAssets(nullptr).count(), 2u);

    const std::filesystem::path root = m_library.root();
    const std::filesystem::path aside = root.parent_path() / "Pictures moved";
    if (param.movedAway) {
        std::filesystem::rename(root, aside);
    } else {
        std::filesystem::remove_all(root);
    }
    if (!param.atOnce) {
        ASSERT_TRUE(waitFor([&] { return store->fetchAssets(nullptr).empty(); }));
    }
    if (param.madeBySave) {
        sys::AssetCreationRequest creation;
        creation.image = systest::solid(12, 6, systest::kRed);
        std::optional<base::Expected<sys::PhotoAsset>> saved;
        store->createAsset(creation,
                           [&](base::Expected<sys::PhotoAsset> result) { saved = result; });
        ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
        ASSERT_TRUE(saved->hasValue()) << saved->error().describe();
    } else {
        std::filesystem::create_directories(root);
    }
    const std::size_t madeAgain = param.madeBySave ? 1 : 0;
    ASSERT_TRUE(waitFor([&] { return store->fetchAssets(nullptr).count() == madeAgain; }));

    // Photos copied in one after another, into the folder itself and into a new album: each
    // is found without a look from outside.
    const std::vector<std::string> copies{"one.jpg", "two.jpg", "Album/three.jpg", "four.jpg",
                                          "Album/five.jpg"};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i]);
        m_library.photo(copies[i], 100.0 + static_cast<double>(i));
        ASSERT_TRUE(waitFor([&] { return store->fetchAsset(copies[i]).has_value(); }));
    }
    EXPECT_EQ(store->fetchAssets(nullptr).count(), copies.size() + madeAgain);
    // Said in the log: the folder going, and its watch coming back.
    EXPECT_TRUE(logged(param.movedAway ? "moved away" : "went away"));
    EXPECT_TRUE(logged("is watched again"));
    auto watched = store->watchedFolders();
    std::sort(watched.begin(), watched.end());
    std::vector<std::filesystem::path> expected{root, root / "Album"};
    if (param.madeBySave) {
        expected.push_back(store->applicationAlbumFolder());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(watched, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LostLibraryFolder,
    testing::Values(LostLibraryCase{"MovedAwayMadeAgainAtOnce", true, false, true},
                    LostLibraryCase{"DeletedMadeAgainAtOnce", false, false, true},
                    LostLibraryCase{"MovedAwayMadeAgainBySave", true, true, true},
                    LostLibraryCase{"DeletedMadeAgainLaterBySave", false, true, false},
                    LostLibraryCase{"MovedAwayMadeAgainLater", true, false, false}),
    [](const testing::TestParamInfo<LostLibraryCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(PhotoStoreTest, APhotoPutInANewFolderBetweenItsWalkAndItsWatchIsFound) {
    m_library.photo("first.jpg", 10);
    PhotoStore::Options options;
    options.root = m_library.root();
    options.observeChanges = true;
    options.clock = [] { return std::time_t{1'600'000'000}; };
    // Once the walk has seen the new album empty, a photo lands in it before it is watched:
    // no event will ever tell of it. (The hook owns its flags: a walk may outlive the test.)
    struct Late {
        std::atomic<bool> albumMade{false};
        std::atomic<bool> photoPut{false};
    };
    const auto late = std::make_shared<Late>();
    options.afterWalk = [late, library = &m_library] {
        if (late->albumMade.load() && !late->photoPut.exchange(true)) {
            library->photo("Album/late.jpg", 20);
        }
    };
    auto store = PhotoStore::make(std::move(options));
    ASSERT_EQ(store->fetchAssets(nullptr).count(), 1u);

    late->albumMade = true;
    std::filesystem::create_directories(m_library.root() / "Album");
    EXPECT_TRUE(waitFor([&] { return store->fetchAssets(nullptr).count() == 2; }));
    EXPECT_TRUE(late->photoPut.load());
}

TEST_F(PhotoStoreTest, OffTheMainThreadTheFirstLookWaitsForNothingAndTheKeptIndexSparesHeaders) {
    m_library.photo("Trip/a.jpg", 10);
    const auto b =
        m_library.write("b.jpg", systest::jpeg(systest::solid(12, 9, systest::kRed)), 20);
    const PhotoStore::Options options = keptIndexOptions();
    auto store = PhotoStore::make(options);
    std::vector<sys::PhotoChange> changes;
    store->addChangeListener([&](const sys::PhotoChange& change) { changes.push_back(change); });

    // The main thread's first look finds nothing yet; the photos come with a change report.
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 0u);
    ASSERT_TRUE(waitFor([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.front().insertedAssetIds, (std::vector<std::string>{"Trip/a.jpg", "b.jpg"}));
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 2u);
    ASSERT_TRUE(std::filesystem::exists(options.keptIndexFile));

    // Other bytes behind the same size, time and file: a new store trusts what was kept and
    // reads no header again (without the kept index it would leave the file out).
    {
        std::ofstream same(b, std::ios::binary | std::ios::in | std::ios::out);
        same << "not a picture any more";
    }
    ASSERT_FALSE(base::Files::setModificationDate(b, base::Date(20)));
    store.reset();
    auto next = PhotoStore::make(options);
    next->rescan();
    const auto kept = next->fetchAsset("b.jpg");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->pixelWidth, 12);

    // A damaged kept file is ignored: the library is read again.
    ASSERT_FALSE(base::Files::writeAtomically(options.keptIndexFile, std::string("garbage")));
    auto fresh = PhotoStore::make(options);
    fresh->rescan();
    EXPECT_FALSE(fresh->fetchAsset("b.jpg").has_value());
    EXPECT_TRUE(fresh->fetchAsset("Trip/a.jpg").has_value());
}

// While a person scrolls the kept index, the walk that checks it must not take the cores from
// the main thread; a first walk, with nothing to show yet, does not wait behind other work.
TEST_F(PhotoStoreTest, AWalkBehindAShownIndexYieldsToTheMainThread) {
    m_library.photo("a.jpg", 10);
    errno = 0;
    const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    struct Case {
        const char* name;
        int nice;
        int policy;
    };
    // The first case keeps the index the second one starts from.
    for (const Case& c :
         {Case{"first walk", processNice, SCHED_OTHER},
          Case{"walk behind the kept index", std::min(processNice + 10, 19), SCHED_BATCH}}) {
        SCOPED_TRACE(c.name);
        PhotoStore::Options options = keptIndexOptions();
        // The hook owns what it sets: a walk may outlive this round.
        const auto seen = std::make_shared<std::promise<std::pair<int, int>>>();
        const auto told = std::make_shared<std::atomic<bool>>(false);
        options.beforeWalk = [seen, told] {
            if (!told->exchange(true)) {
                seen->set_value({::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())),
                                 ::sched_getscheduler(0)});
            }
        };
        auto store = PhotoStore::make(options);
        EXPECT_EQ(store->fetchAssets(nullptr).count(), 0u); // the worker builds it
        auto walked = seen->get_future();
        ASSERT_EQ(walked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto [nice, policy] = walked.get();
        EXPECT_EQ(nice, c.nice);
        EXPECT_EQ(policy, c.policy);
        ASSERT_TRUE(testsupport::pollUntil([&store] { return store->isIndexed(); }));
    }
}

TEST_F(PhotoStoreTest, AnIndexIsKeptBeforeTheStoreCallsItCurrent) {
    // A run that ends as soon as its index landed, or the next store of this process, must
    // find it kept, or it reads every header again.
    for (int i = 0; i < 40; ++i) {
        m_library.photo("p" + std::to_string(i) + ".jpg", 10 + i);
    }
    const PhotoStore::Options options = keptIndexOptions();
    auto store = PhotoStore::make(options);
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 0u); // the worker builds it
    ASSERT_TRUE(testsupport::pollUntil([&store] { return store->isIndexed(); }));
    const auto kept = sys::PhotoIndex::loadRecords(options.keptIndexFile, m_library.root());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->records.size(), 40u);
}

TEST_F(PhotoStoreTest, RescanReportsChangesAndTellsListenersOnce) {
    m_library.photo("a.jpg", 10);
    auto store = makeStore();
    int calls = 0;
    const auto id = store->addChangeListener([&](const sys::PhotoChange&) { ++calls; });
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 1u);

    m_library.photo("b.jpg", 20);
    const sys::PhotoChange change = store->rescan();
    EXPECT_EQ(change.insertedAssetIds, (std::vector<std::string>{"b.jpg"}));
    EXPECT_TRUE(store->rescan().isEmpty());
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);

    store->removeChangeListener(id);
    m_library.photo("c.jpg", 30);
    store->rescan();
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(PhotoStoreTest, ChangesFoundBeforeTheListenersRanReachThemMergedInOneCall) {
    m_library.photo("a.jpg", 10);
    m_library.photo("b.jpg", 20);
    auto store = makeStore();
    std::vector<sys::PhotoChange> told;
    store->addChangeListener([&](const sys::PhotoChange& change) { told.push_back(change); });
    EXPECT_EQ(store->fetchAssets(nullptr).count(), 2u);

    // Two refreshes on a worker while the main thread is busy elsewhere.
    std::thread([&] {
        m_library.photo("d.jpg", 40);
        store->rescan();
        std::filesystem::remove(m_library.root() / "a.jpg");
        m_library.photo("c.jpg", 30);
        m_library.photo("b.jpg", 25); // changed
        store->rescan();
    }).join();
    base::RunLoop::main().runUntilIdle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].insertedAssetIds, (std::vector<std::string>{"c.jpg", "d.jpg"}));
    EXPECT_EQ(told[0].removedAssetIds, (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(told[0].changedAssetIds, (std::vector<std::string>{"b.jpg"}));
}

TEST_F(PhotoStoreTest, EditabilityFollowsTheFileMode) {
    m_library.photo("locked.jpg", 10);
    m_library.photo("open.jpg", 20);
    std::filesystem::permissions(m_library.root() / "locked.jpg",
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read);
    auto store = makeStore();
    EXPECT_FALSE(assetOf(*store, "locked.jpg").editable);
    EXPECT_TRUE(assetOf(*store, "open.jpg").editable);
}

} // namespace
