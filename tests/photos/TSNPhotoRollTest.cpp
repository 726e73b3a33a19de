// The photo roll and its grid in a headless window: rows and slots by device, the top bar, the
// hand-off of a tapped photo to the crop screen and on to the editor, late thumbnails, photos
// that cannot be read, and changes of the library folder while the roll is open.

#include "adjustments/TSNCropViewController.h"
#include "editor/screen/TSNEditorScreenFactories.h"
#include "editor/screen/TSNEditorViewController.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNAlbumTableViewCell.h"
#include "photos/TSNAlbumTableViewPadCell.h"
#include "photos/TSNAlbumsNavigationBarView.h"
#include "photos/TSNPhotoPermissionsViewController.h"
#include "photos/TSNSelectAlbumsViewController.h"
#include "photos/VXRPhotoAlbum.h"
#include "photos/VXRPhotoAsset.h"
#include "platform/base/Files.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/AnimationEngine.h"
#include "platform/kit/Application.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Screen.h"
#include "platform/sys/ThumbnailCache.h"

#include "tests/photos/PhotoScreensTestSupport.h"
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

using photostest::PhotoScreensFixture;

class PhotoRollTest : public PhotoScreensFixture {
protected:
    /// Taps a slot and lets the crop screen come: the picture is decoded on a worker (a loaded
    /// machine can hold it back well past a settle), then the screen is readied over the frames
    /// of the clock. The crop screen shown then, if any.
    std::shared_ptr<TSNCropViewController> tapAndSettle(TSNCellImageView& slot,
                                                        TSNSelectImageViewController& roll) {
        slot.onClick();
        EXPECT_TRUE(settleUntil([&] {
            return roll.isCropOnItsWay() || std::dynamic_pointer_cast<TSNCropViewController>(
                                                m_container->currentPushController()) != nullptr;
        }));
        settleAll(0.4);
        return std::dynamic_pointer_cast<TSNCropViewController>(
            m_container->currentPushController());
    }
};

struct GridCase {
    const char* name;
    const char* profile;
    int photos;
    int rows;
    int perLine;
    double rowHeight;
    gfx::Size slot;
};

class GridRows : public PhotoRollTest, public testing::WithParamInterface<GridCase> {};

TEST_P(GridRows, FollowThePhotoCountAndTheDevice) {
    const auto& param = GetParam();
    photos("", param.photos, 1000);
    openWindow(param.profile);
    const auto roll = showRoll(0);
    const auto grid = roll->getCurrentTableView();
    EXPECT_EQ(grid->photoCount(), param.photos);
    EXPECT_EQ(grid->numberOfRowsInSection(0), param.rows);
    EXPECT_EQ(grid->itemsInLine(), param.perLine);
    EXPECT_DOUBLE_EQ(grid->rowHeightValue(), param.rowHeight);
    // Every visible slot below the count shows its thumbnail; the others stay empty.
    const auto shownThumbnails = [&](bool check) {
        int shown = 0;
        for (const auto& cell : grid->visibleCells()) {
            for (int slot = 0; slot < 5; ++slot) {
                std::shared_ptr<TSNCellImageView> view;
                if (const auto phone = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(cell)) {
                    view = phone->imageViewAt(slot);
                } else if (const auto pad =
                               std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(cell)) {
                    view = pad->imageViewAt(slot);
                }
                if (view && !view->image().isNull()) {
                    ++shown;
                    if (check) {
                        EXPECT_FALSE(view->isShowingPlaceholder());
                    }
                }
            }
        }
        return shown;
    };
    settleUntil([&] { return shownThumbnails(false) >= param.photos; });
    const int shown = shownThumbnails(true);
    EXPECT_EQ(shown, param.photos);
    // Slots a gap apart below a gap, each covered by its button, also once the thumbnails
    // are in.
    constexpr double gap = TSNAlbumTableView::kGap;
    for (const auto& cell : grid->visibleCells()) {
        for (int slot = 0; slot < param.perLine; ++slot) {
            std::shared_ptr<TSNCellImageView> view;
            if (const auto phone = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(cell)) {
                view = phone->imageViewAt(slot);
            } else if (const auto pad = std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(cell)) {
                view = pad->imageViewAt(slot);
            }
            ASSERT_TRUE(view) << slot;
            const gfx::Rect expected{{slot * (param.slot.width + gap), gap}, param.slot};
            EXPECT_EQ(view->frame(), expected) << "slot " << slot;
            EXPECT_EQ(view->targetBtn()->frame(), (gfx::Rect{{0, 0}, param.slot}))
                << "slot " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GridRows,
                         testing::Values(GridCase{"Phone320", "phone-568", 5, 3, 2, 162, {158, 158}},
                                         GridCase{"Phone375", "phone-667", 4, 2, 2, 189.5,
                                                  {185.5, 185.5}},
                                         GridCase{"PadPortrait", "pad", 9, 3, 4, 195, {189, 191}}),
                         [](const testing::TestParamInfo<GridCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(PhotoRollTest, TheBarShowsTheAlbumTitleBetweenItsButtons) {
    photos("Holidays", 2, 1000);
    photo("loose.jpg", 900);
    openWindow("phone-568");
    const auto roll =
        showRoll(TSNPhotoLibrary::sharedLibrary()->indexOfAlbumWithIdentifier("Holidays"));
    const auto bar = roll->getCustomNavigationBar();
    EXPECT_EQ(bar->titleLabel()->text(), "Holidays");
    EXPECT_DOUBLE_EQ(bar->frame().size.height, 50);
    EXPECT_DOUBLE_EQ(bar->frame().size.width, 320);
    EXPECT_DOUBLE_EQ(bar->titleLabel()->frame().size.width, 151);
    EXPECT_DOUBLE_EQ(bar->closeBtn()->frame().origin.x, -1.5);
    EXPECT_DOUBLE_EQ(bar->cameraBtn()->frame().maxX(), 321.5);
    EXPECT_DOUBLE_EQ(bar->albumsBtn()->frame().maxX(), bar->cameraBtn()->frame().origin.x + 14);
}

// --- Hand-off -------------------------------------------------------------------------------

/// The visible thumbnail view of photo `index` (nullptr when its row is not on screen).
std::shared_ptr<TSNCellImageView> slotView(TSNAlbumTableView& grid, long index) {
    const int perLine = grid.itemsInLine();
    const auto cell = grid.cellForRow(kit::IndexPath::forRow(static_cast<int>(index / perLine), 0));
    const int slot = static_cast<int>(index % perLine);
    if (const auto phone = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(cell)) {
        return phone->imageViewAt(slot);
    }
    if (const auto pad = std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(cell)) {
        return pad->imageViewAt(slot);
    }
    return nullptr;
}

TEST_F(PhotoRollTest, ATappedPhotoReachesTheCropScreenUprightAndThenANewEditor) {
    // 60 x 40 stored sideways with orientation 6: upright it is 40 wide and 60 high.
    ASSERT_FALSE(base::Files::writeAtomically(root() / "turned.jpg",
                                              photostest::rotatedJpeg(60, 40, 20, 200, 20)));
    openWindow("phone-667");
    const auto roll = showRoll(0);
    const auto view = slotView(*roll->getCurrentTableView(), 0);
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->image().size().width, view->image().size().height);
    const auto crop = tapAndSettle(*view, *roll);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->parentViewController(), roll);
    EXPECT_EQ(crop->imageToCrop().pixelWidth(), 40);
    EXPECT_EQ(crop->imageToCrop().pixelHeight(), 60);
    // While the crop screen lies on the roll the grid asks for no thumbnails.
    EXPECT_FALSE(roll->isAllowedToFetchAssets());

    // The crop screen hands on its render: the untouched cut is the whole upright photo, 40 x 60
    // points, drawn at the screen's scale.
    const auto job = crop->cropView()->cropRenderJob();
    const double scale = kit::Screen::main().scale();
    crop->donePressed();
    settleAll(0.3); // the cut is rendered on a worker
    const auto editor = std::dynamic_pointer_cast<TSNEditorViewController>(
        m_container->activeChildRootViewController());
    ASSERT_TRUE(editor);
    const gfx::Image edited = editor->imageToEdit();
    EXPECT_EQ(edited.orientation(), gfx::Orientation::Up);
    EXPECT_DOUBLE_EQ(edited.size().width, 40);
    EXPECT_DOUBLE_EQ(edited.size().height, 60);
    EXPECT_EQ(edited.pixelWidth(), job.width);
    EXPECT_EQ(edited.pixelHeight(), job.height);
    EXPECT_EQ(edited.pixelHeight(), static_cast<int>(60 * scale));
    EXPECT_EQ(m_container->currentPushController(), nullptr);
}

// A photo large enough to open on a preview: the crop screen comes once, and ends on the
// photo's own picture (whether the preview or the picture was ready first).
TEST_F(PhotoRollTest, ALargePhotoOpensOneCropScreenThatEndsOnItsOwnPicture) {
    const int width = 4200;
    const int height = 4100;
    ASSERT_TRUE(TSNCropViewController::opensOnPreview(width, height));
    gfx::ImageContext plain({double(width), double(height)}, gfx::Opacity::Opaque, 1);
    plain.canvas().setFillColor(gfx::Color(0.1, 0.2, 0.8, 1));
    plain.canvas().fillRect(gfx::Rect(0, 0, width, height));
    const auto bytes = gfx::encodeJpeg(plain.takeImage(), 0.8);
    ASSERT_TRUE(bytes);
    ASSERT_FALSE(base::Files::writeAtomically(root() / "large.jpg", *bytes));
    openWindow("phone-667");
    const auto roll = showRoll(0);
    const auto view = slotView(*roll->getCurrentTableView(), 0);
    ASSERT_TRUE(view);
    settleUntil([&] { return !view->image().isNull(); });
    // Frame by frame of the clock, with the workers given real time between frames.
    const auto framesUntil = [&](const std::function<bool()>& done) {
        for (int frame = 0; frame < 2000; ++frame) {
            base::RunLoop::main().runUntil([] { return false; }, 0.005);
            base::RunLoop::main().runFor(kit::AnimationEngine::kFrameInterval);
            m_window->layoutIfNeeded();
            if (done()) {
                return true;
            }
        }
        return false;
    };
    view->onClick();
    std::shared_ptr<TSNCropViewController> crop;
    ASSERT_TRUE(framesUntil([&] {
        crop =
            std::dynamic_pointer_cast<TSNCropViewController>(m_container->currentPushController());
        return crop != nullptr;
    }));
    EXPECT_TRUE(framesUntil([&] { return !crop->isShowingPreview(); }));
    settle(0.4);
    EXPECT_EQ(crop->imageToCrop().pixelWidth(), 2048);
    EXPECT_EQ(crop->imageToCrop().pixelHeight(), 1999); // 4100 x 2048 / 4200, rounded
    EXPECT_EQ(crop->cropView()->pictureSize(), crop->imageToCrop().size());
    EXPECT_EQ(m_container->currentPushController(), crop);
    EXPECT_TRUE(crop->childViewControllers().empty());
    EXPECT_TRUE(roll->view()->isUserInteractionEnabled());
}

// The crop screen is readied over the frames after the picture lands (built, then drawn) and
// pushed once ready; meanwhile the roll takes no touch, and a second picture landing is dropped
// rather than stacking a second crop screen on the first.
TEST_F(PhotoRollTest, APictureLandingWhileTheCropScreenIsReadiedIsDropped) {
    photos("", 2, 1000);
    openWindow("phone-667");
    const auto roll = showRoll(0);
    roll->activatePicture(TSNCropPicture{photostest::solid(300, 200, 200, 20, 20), {}}, false);
    EXPECT_TRUE(roll->isCropOnItsWay());
    EXPECT_FALSE(roll->view()->isUserInteractionEnabled());
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    roll->activatePicture(TSNCropPicture{photostest::solid(100, 400, 20, 20, 200), {}}, false);
    settle(0.4);
    const auto crop =
        std::dynamic_pointer_cast<TSNCropViewController>(m_container->currentPushController());
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->parentViewController(), roll);
    EXPECT_EQ(crop->imageToCrop().pixelWidth(), 300);
    EXPECT_TRUE(crop->childViewControllers().empty());
    EXPECT_FALSE(roll->isCropOnItsWay());
    EXPECT_TRUE(roll->view()->isUserInteractionEnabled());
}

// The cap is in pixels: a picture of 1024 to 2048 pixels at scale 1 was enlarged to 2048.
TEST_F(PhotoRollTest, TheCropScreenKeepsAPictureWithinItsPixelCapAsItIs) {
    openWindow("phone-667"); // scale 2: the cap of 2048 pixels is 1024 points
    struct Case {
        int width;
        int height;
        int pixelWidth; // what the crop screen keeps
        int pixelHeight;
        double pointWidth;
    };
    const Case cases[] = {
        {40, 60, 40, 60, 40},           // small: as it is
        {1500, 1000, 1500, 1000, 750},  // within the cap in pixels: not enlarged to 2048
        {2048, 1536, 2048, 1536, 1024}, // at the cap
        {2500, 1250, 2048, 1024, 1024}, // over it: shrunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto crop = TSNCropViewController::controllerWithImageToCrop(
            photostest::solid(c.width, c.height, 10, 20, 30));
        EXPECT_EQ(crop->imageToCrop().pixelWidth(), c.pixelWidth);
        EXPECT_EQ(crop->imageToCrop().pixelHeight(), c.pixelHeight);
        EXPECT_DOUBLE_EQ(crop->imageToCrop().size().width, c.pointWidth);
    }
}

TEST_F(PhotoRollTest, TheRootEditorFindsItsContainerForThePhotoRollAndTakesThePick) {
    // The root screen sits in the container's host, not directly in the container.
    openWindow("phone-667");
    const auto editor = TSNEditorViewController::make();
    m_container->setChildViewController(editor);
    settle(0.4);
    auto& factories = TSNEditorScreenFactories::shared();
    const auto saved = factories.selectImageViewController;
    TSNEditorScreenFactories::SelectImageCompletion answer;
    const auto picker = kit::ViewController::make();
    factories.selectImageViewController = [&](int,
                                              TSNEditorScreenFactories::SelectImageCompletion c) {
        answer = std::move(c);
        return picker;
    };
    editor->panelEditorPickImagePressed();
    factories.selectImageViewController = saved;
    settle(0.4);
    EXPECT_EQ(m_container->currentPushController(), picker);
    ASSERT_TRUE(answer);
    gfx::ImageContext context({30, 20}, gfx::Opacity::Opaque, 1);
    answer(context.takeImage(), 0);
    settle(0.4);
    EXPECT_EQ(editor->imageToEdit().pixelWidth(), 30);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(m_container->activeChildRootViewController(), editor);
}

TEST_F(PhotoRollTest, BackFromTheCropScreenLaysTheGridOutForTheTurnItMissed) {
    // The pad turns while the crop screen lies on the roll: the grid keeps its rows until Back.
    photos("", 12, 1000);
    openWindow("pad");
    const auto roll = showRoll(0);
    ASSERT_EQ(roll->getCurrentTableView()->itemsInLine(), 4);
    const auto crop = tapAndSettle(*slotView(*roll->getCurrentTableView(), 0), *roll);
    ASSERT_TRUE(crop);
    kit::Application::shared().transitionToSize({1024, 768});
    settle(0.4);
    EXPECT_EQ(roll->getCurrentTableView()->itemsInLine(), 4);
    crop->backPressed();
    crop->backPressed(); // a second press while the first pop is under way does no harm
    settle(0.4);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_EQ(m_container->activeChildRootViewController(), roll);
    EXPECT_EQ(roll->getCurrentTableView()->itemsInLine(), 5);
    EXPECT_TRUE(roll->isAllowedToFetchAssets());
}

TEST_F(PhotoRollTest, WithACompletionTheOpenerDecidesWhatComesNext) {
    photos("", 3, 1000);
    openWindow("phone-667");
    const auto roll = showRoll(0);
    std::vector<std::pair<bool, long>> calls;
    roll->setSelectImageComletion(
        [&](const gfx::Image& image, long album) { calls.emplace_back(image.isNull(), album); });
    kit::Button close;
    roll->closeAlbumsNavigationBarViewDelegate(close);
    const auto crop = tapAndSettle(*slotView(*roll->getCurrentTableView(), 1), *roll);
    ASSERT_TRUE(crop);
    crop->donePressed();
    settleAll(0.3);
    EXPECT_EQ(calls, (std::vector<std::pair<bool, long>>{{true, 0}, {false, 0}}));
    // Nothing else happened: the roll is still the root child.
    EXPECT_EQ(m_container->activeChildRootViewController(), roll);
}

TEST_F(PhotoRollTest, CloseWithoutACompletionOpensAnEditorWithoutAPhoto) {
    openWindow("phone-667");
    const auto roll = showRoll(0);
    kit::Button close;
    roll->closeAlbumsNavigationBarViewDelegate(close);
    settle(0.3);
    const auto editor = std::dynamic_pointer_cast<TSNEditorViewController>(
        m_container->activeChildRootViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->imageToEdit().isNull());
}

// --- Bad files ---------------------------------------------------------------------------------

TEST_F(PhotoRollTest, FilesThatCannotBeReadAreLeftOutAndOneThatGoesLaterOnlyTalks) {
    // Among good photos, at every position: bad files are not photos of the roll at all.
    photo("a-good.jpg", 1000);
    ASSERT_FALSE(base::Files::writeAtomically(root() / "b-empty.jpg", base::Bytes{}));
    ASSERT_FALSE(base::Files::writeAtomically(root() / "c-text.jpg", std::string("hello, world")));
    {
        auto bytes = *gfx::encodeJpeg(photostest::solid(64, 64, 1, 2, 3), 0.9);
        bytes.resize(bytes.size() / 3);
        ASSERT_FALSE(base::Files::writeAtomically(root() / "d-truncated.jpg", bytes));
    }
    {
        // A PNG header claiming 65000 x 65000 pixels.
        auto bytes = *gfx::encodePng(photostest::solid(4, 4, 9, 9, 9));
        const std::uint8_t huge[8] = {0, 0, 0xfd, 0xe8, 0, 0, 0xfd, 0xe8};
        std::copy(std::begin(huge), std::end(huge), bytes.begin() + 16);
        ASSERT_FALSE(base::Files::writeAtomically(root() / "e-huge.png", bytes));
    }
    ASSERT_EQ(::mkfifo((root() / "f-pipe.jpg").c_str(), 0644), 0);
    std::filesystem::create_symlink("g-loop2.jpg", root() / "g-loop1.jpg");
    std::filesystem::create_symlink("g-loop1.jpg", root() / "g-loop2.jpg");
    photo("h-good.jpg", 1001);
    photo("i-vanishing.jpg", 1002);
    openWindow("phone-667");
    // The last one goes between listing and loading.
    TSNPhotoLibrary::sharedLibrary()->reloadAlbums();
    std::filesystem::remove(root() / "i-vanishing.jpg");
    const auto roll = showRoll(0);
    settleAll(); // the thumbnails, and the vanished file's failure, come from workers
    const auto grid = roll->getCurrentTableView();
    ASSERT_EQ(grid->photoCount(), 3);
    const auto vanished = slotView(*grid, 0);
    ASSERT_TRUE(vanished);
    EXPECT_TRUE(vanished->isShowingPlaceholder());
    for (long index = 1; index < 3; ++index) {
        const auto view = slotView(*grid, index);
        ASSERT_TRUE(view);
        EXPECT_FALSE(view->isShowingPlaceholder()) << index;
        EXPECT_FALSE(view->image().isNull()) << index;
    }
    vanished->onClick();
    settleAll(0.3);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_FALSE(grid->isLoadingAsset());
}

// --- Thumbnails and changes --------------------------------------------------------------------

TEST_F(PhotoRollTest, AThumbnailThatArrivesAfterItsRowWasReusedNeverLandsThere) {
    // Forty photos of distinct colours; fling to the end before any thumbnail arrived.
    for (int i = 0; i < 40; ++i) {
        const auto path = root() / ("p" + std::to_string(100 + i) + ".jpg");
        const auto bytes = gfx::encodeJpeg(
            photostest::solid(32, 32, static_cast<std::uint8_t>(i * 6), 128, 50), 0.95);
        ASSERT_FALSE(base::Files::writeAtomically(path, *bytes));
        ASSERT_FALSE(base::Files::setModificationDate(path, base::Date(1000 + i)));
    }
    openWindow("phone-667");
    auto roll = TSNSelectImageViewController::make(0);
    m_container->setChildViewController(roll);
    m_window->layoutIfNeeded();
    const auto grid = roll->getCurrentTableView();
    for (double y = 0; y < 3000; y += 400) {
        grid->setContentOffset(grid->clampedOffset({0, y}));
        m_window->layoutIfNeeded();
    }
    // Every slot on screen now has its thumbnail, made on the workers.
    ASSERT_TRUE(settleUntil([&] {
        int shown = 0;
        for (long index = 0; index < grid->photoCount(); ++index) {
            const auto view = slotView(*grid, index);
            if (view && view->image().isNull()) {
                return false;
            }
            shown += view ? 1 : 0;
        }
        return shown > 0;
    }));
    const auto album = grid->album();
    ASSERT_TRUE(album);
    int checked = 0;
    for (long index = 0; index < grid->photoCount(); ++index) {
        const auto view = slotView(*grid, index);
        if (!view || view->image().isNull()) {
            continue;
        }
        // Photo `index` is the (39 - index)-th file: its red is (39 - index) * 6.
        const auto expected = static_cast<int>((39 - index) * 6);
        const auto centre = view->image().pixelRGBA8(view->image().pixelWidth() / 2,
                                                     view->image().pixelHeight() / 2);
        EXPECT_NEAR(centre[0], expected, 4) << "photo " << index;
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

TEST_F(PhotoRollTest, TheFirstScreensThumbnailsAreAskedForWhileTheRollIsStillBeingBuilt) {
    // Ten photos; the 667-point phone shows four rows of two at first (newest first: p9 to p2).
    photos("", 10, 1000);
    openWindow("phone-667");
    const auto thumbnailOf = [&](int photo) {
        const auto cache = sys::ThumbnailCache::shared();
        return cache->thumbnailPath(
            sys::ThumbnailCache::uriForPath(root() / ("p" + std::to_string(photo) + ".jpg")),
            sys::ThumbnailCache::Size::XLarge);
    };
    // Made, not shown: no row exists yet, and the first screenful's thumbnails are made (and
    // kept in the shared cache) all the same.
    const auto roll = TSNSelectImageViewController::make(0);
    ASSERT_TRUE(waitFor([&] {
        sys::ThumbnailCache::pendingWrites().waitUntilDone();
        for (int photo = 2; photo < 10; ++photo) {
            if (!std::filesystem::exists(thumbnailOf(photo))) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_FALSE(std::filesystem::exists(thumbnailOf(1)));
    EXPECT_FALSE(std::filesystem::exists(thumbnailOf(0)));
    // Shown, its slots take those thumbnails (handed over through the main queue, which a
    // loaded machine's workers may reach late).
    m_container->setChildViewController(roll);
    const auto grid = roll->getCurrentTableView();
    EXPECT_TRUE(settleUntil([&] {
        for (long index = 0; index < 8; ++index) {
            const auto view = slotView(*grid, index);
            if (!view || view->image().isNull()) {
                return false;
            }
        }
        return true;
    }));
    for (long index = 0; index < 8; ++index) {
        const auto view = slotView(*grid, index);
        ASSERT_TRUE(view) << index;
        EXPECT_FALSE(view->image().isNull()) << index;
    }
}

TEST_F(PhotoRollTest, ALibraryChangeAppearsWithoutRestartAndKeepsThePosition) {
    photos("", 30, 1000);
    openWindow("phone-667");
    const auto roll = showRoll(0);
    const auto grid = roll->getCurrentTableView();
    grid->setContentOffset({0, 600});
    settle();
    photo("new.jpg", 500);
    m_store->rescan();
    settle();
    EXPECT_EQ(grid->photoCount(), 31);
    EXPECT_DOUBLE_EQ(grid->contentOffset().y, 600);
    std::filesystem::remove(root() / "p3.jpg");
    std::filesystem::remove(root() / "p4.jpg");
    m_store->rescan();
    settle();
    EXPECT_EQ(grid->photoCount(), 29);
    EXPECT_DOUBLE_EQ(grid->contentOffset().y, 600);
}

TEST_F(PhotoRollTest, AtLaunchTheRollShowsTheKeptIndexBeforeTheFolderIsWalked) {
    // An earlier run kept the index of 6 photos; one was deleted since.
    photos("", 6, 1000);
    const auto kept = m_temp / "cache" / "tessivane" / "photo-index";
    sys::PhotoStore::Options options;
    options.permissions = m_permissions;
    options.observeChanges = false;
    options.keptIndexFile = kept;
    sys::PhotoStore::make(options)->rescan();
    ASSERT_TRUE(std::filesystem::exists(kept));
    std::filesystem::remove(root() / "p5.jpg");

    // This run's store: the walk is held until the roll was looked at.
    std::promise<void> walking;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    options.indexOffMainThread = true;
    auto first = std::make_shared<std::atomic<bool>>(true);
    options.beforeWalk = [&walking, released, first] {
        if (first->exchange(false)) {
            walking.set_value();
        }
        released.wait();
    };
    const auto store = sys::PhotoStore::make(options);
    // Lets the walk go however the case ends (the store's worker must not wait for ever).
    std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> letGo(
        &release, [](std::promise<void>* p) {
            try {
                p->set_value();
            } catch (const std::future_error&) {
            }
        });
    sys::PhotoStore::setShared(store);
    openWindow("phone-667");
    const auto roll = showRoll(0);
    ASSERT_EQ(walking.get_future().wait_for(
                  std::chrono::duration<double>(testsupport::kWorkLimitSeconds)),
              std::future_status::ready);
    settle();
    const auto grid = roll->getCurrentTableView();
    EXPECT_FALSE(store->isIndexed());
    EXPECT_EQ(grid->photoCount(), 6);
    // The thumbnail comes from a worker: wait for it (the walk stays held, so the pool is not idle).
    EXPECT_TRUE(settleUntil([&] { return !slotView(*grid, 0)->image().isNull(); }));

    letGo.reset();
    ASSERT_TRUE(waitFor([&] { return store->isIndexed(); }));
    // The store tells of the walked index only after installing it: the roll follows once
    // that report has come through the main queue.
    EXPECT_TRUE(settleUntil([&] { return grid->photoCount() == 5; }));
    EXPECT_EQ(grid->photoCount(), 5);
}

TEST_F(PhotoRollTest, AtLaunchTheRollOpensOnEveryPhotoWhenTheFirstWalkLandsAmidTheAlbumReads) {
    // A few photos and the application's album of one. At launch the main thread's first look
    // finds no index and starts the walk; the walk lands right after that look, before the
    // album list's next fetch (a worker that got its core first). The list then read the album
    // of every photo from no index and the application's album from the walked one.
    photos("", 4, 1000);
    photo("tessivane/tessivane_20200913_141320_1.jpg", 2000);
    struct Landing {
        std::weak_ptr<sys::PhotoStore> store;
        std::atomic<bool> armed{true};
        std::atomic<bool> landed{false};
        /// Set at the main thread's first look at the store.
        std::atomic<bool> mainLooked{false};
    };
    const auto landing = std::make_shared<Landing>();
    sys::PhotoStore::Options options;
    options.permissions = m_permissions;
    options.observeChanges = false;
    options.indexOffMainThread = true;
    // No walk lands before the main thread has looked (a worker that looked first, or a look
    // while the store was made, would otherwise index the library before the case begins).
    options.beforeWalk = [landing] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!landing->mainLooked && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
    };
    options.afterLook = [landing] {
        const auto store = landing->store.lock();
        if (!store || !base::isMainThread()) {
            return;
        }
        landing->mainLooked = true;
        if (store->isIndexed() || !landing->armed.exchange(false)) {
            return;
        }
        // The walk this look started lands now (no sleep: it is waited for, with a limit).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!store->isIndexed() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        landing->landed = store->isIndexed();
    };
    const auto store = sys::PhotoStore::make(std::move(options));
    landing->store = store;
    // The application's library exists (it is made once a process): the read below is the one
    // the roll's grid finds its album in.
    static_cast<void>(TSNPhotoLibrary::sharedLibrary());
    sys::PhotoStore::setShared(store);

    openWindow("phone-667"); // reads the albums
    EXPECT_TRUE(landing->landed.load());
    const auto library = TSNPhotoLibrary::sharedLibrary();
    EXPECT_EQ(library->albumsNumber(), 2);
    const auto first = library->albumAtIndex(0);
    EXPECT_EQ(first ? first->identifier() : std::string(), sys::kAllPhotosCollectionId);

    const auto roll = showRoll(0);
    settle();
    const auto grid = roll->getCurrentTableView();
    ASSERT_TRUE(grid->album());
    EXPECT_EQ(grid->album()->identifier(), sys::kAllPhotosCollectionId);
    EXPECT_EQ(grid->photoCount(), 5);
    EXPECT_EQ(roll->getCustomNavigationBar()->titleLabel()->text(), "All Photos");
    EXPECT_EQ(roll->albumIndex(), 0);
}

TEST_F(PhotoRollTest, AnAlbumThatMovesInTheListStaysOnItsRollUnderItsTitle) {
    // Alpha holds 3 photos and Beta 2; the roll shows Beta. Two photos added to Beta move it
    // ahead of Alpha in the list, to Alpha's old position.
    photos("Alpha", 3, 1000);
    photos("Beta", 2, 2000);
    openWindow("phone-667");
    const auto library = TSNPhotoLibrary::sharedLibrary();
    const long beta = library->indexOfAlbumWithIdentifier("Beta");
    ASSERT_GT(beta, library->indexOfAlbumWithIdentifier("Alpha"));
    const auto roll = showRoll(beta);
    std::vector<long> handed;
    roll->setSelectImageComletion([&](const gfx::Image&, long album) { handed.push_back(album); });
    photo("Beta/p2.jpg", 2002);
    photo("Beta/p3.jpg", 2003);
    m_store->rescan();
    settleAll();

    const long moved = library->indexOfAlbumWithIdentifier("Beta");
    ASSERT_LT(moved, library->indexOfAlbumWithIdentifier("Alpha"));
    const auto grid = roll->getCurrentTableView();
    ASSERT_TRUE(grid->album());
    EXPECT_EQ(grid->album()->identifier(), "Beta");
    EXPECT_EQ(grid->photoCount(), 4);
    EXPECT_EQ(roll->getCustomNavigationBar()->titleLabel()->text(), "Beta");
    EXPECT_EQ(roll->albumIndex(), moved);
    // A tap opens Beta's newest photo, and the opener hears Beta's new position.
    EXPECT_EQ(grid->album()->assetAtIndex(0)->phAsset().localIdentifier, "Beta/p3.jpg");
    const auto crop = tapAndSettle(*slotView(*grid, 0), *roll);
    ASSERT_TRUE(crop);
    crop->donePressed();
    settleAll(0.3);
    EXPECT_EQ(handed, std::vector<long>{moved});

    // An album that goes away leaves the roll empty and untitled rather than showing another.
    std::filesystem::remove_all(root() / "Beta");
    m_store->rescan();
    settleAll();
    EXPECT_EQ(grid->photoCount(), 0);
    EXPECT_EQ(roll->getCustomNavigationBar()->titleLabel()->text(), "");
}

// --- Access refused ----------------------------------------------------------------------------

TEST_F(PhotoRollTest, WithAccessRefusedThePictureShowsTheAlertOnceAndTapsShowItAgain) {
    m_permissions->setStatus(sys::AuthorizationStatus::Denied);
    openWindow("phone-667");
    const auto roll = showRoll(0);
    EXPECT_TRUE(roll->getCurrentTableView()->isHidden());
    ASSERT_TRUE(roll->accessImageView());
    // The grid's alert, once; the in-app messages are off while it is up.
    ASSERT_EQ(TSNNoAccessAlertView::shownAlerts().size(), 1u);
    EXPECT_FALSE(TSNNotecastManager::instance().isEnabled());
    TSNNoAccessAlertView::shownAlerts().front()->answer(TSNNoAccessAlertView::Button::Cancel);
    EXPECT_TRUE(TSNNotecastManager::instance().isEnabled());
    // Several layout passes install one tap: one tap, one alert.
    for (int i = 0; i < 3; ++i) {
        roll->view()->setNeedsLayout();
        m_window->layoutIfNeeded();
    }
    roll->getCurrentTableView()->updateData();
    settle();
    EXPECT_TRUE(TSNNoAccessAlertView::shownAlerts().empty());
    roll->tappedImage();
    EXPECT_EQ(TSNNoAccessAlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(roll->getCustomNavigationBar()->titleLabel()->text(), "");
}

TEST_F(PhotoRollTest, AccessAllowedInTheSettingsTakesThePictureAwayAndShowsThePhotos) {
    // Don't Allow at the question, then the alert's Settings, Allow and Done: the roll and the
    // album list that showed the access picture show the photos, and a tap on one opens it.
    photos("", 4, 1000);
    photos("Album", 2, 2000);
    m_permissions->setStatus(sys::AuthorizationStatus::Denied);
    openWindow("phone-480");
    const auto roll = showRoll(0);
    ASSERT_TRUE(roll->accessImageView());
    const auto list = TSNSelectAlbumsViewController::make();
    list->loadViewIfNeeded();
    ASSERT_TRUE(list->accessImageView());
    // The grid's and the list's alerts.
    settle();
    EXPECT_EQ(TSNNoAccessAlertView::shownAlerts().size(), 2u);
    for (const auto& alert : TSNNoAccessAlertView::shownAlerts()) {
        alert->answer(TSNNoAccessAlertView::Button::Cancel);
    }
    const auto settings = TSNPhotoPermissionsViewController::make(m_permissions);
    m_container->presentViewController(settings, false);
    settle();
    settings->setAccessAllowed(true);
    settings->doneButton()->sendActionsForControlEvents(kit::ControlEvents::TouchUpInside);
    settle(0.5);

    EXPECT_FALSE(roll->accessImageView());
    const auto grid = roll->getCurrentTableView();
    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(grid->photoCount(), 6);
    EXPECT_EQ(roll->getCustomNavigationBar()->titleLabel()->text(), "All Photos");
    EXPECT_FALSE(list->accessImageView());
    EXPECT_FALSE(list->tableView()->isHidden());
    EXPECT_EQ(list->tableView()->countItems(), 2);
    // What a tap in the middle of the screen reaches is the grid's first photo now.
    const auto cell = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(
        grid->cellForRow(kit::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    const auto slot = cell->imageViewAt(0);
    const gfx::Point middle = slot->convertPointTo(slot->bounds().center(), nullptr);
    EXPECT_TRUE(m_window->hitTest(middle, nullptr)->isDescendantOf(*grid));
    ASSERT_TRUE(settleUntil([&] { return !slot->image().isNull(); }));

    // Refused again while the roll is up: the picture comes back over the hidden grid.
    settings->setAccessAllowed(false);
    settle();
    EXPECT_TRUE(roll->accessImageView());
    EXPECT_TRUE(grid->isHidden());
    EXPECT_TRUE(list->accessImageView());
}

} // namespace
