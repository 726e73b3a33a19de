// The album list and the switches between it and the photo roll, on phones (sideways) and on
// the pad (flying thumbnails): the screens swap in the same level, the picker flow's completion
// travels with them, pad rows hold three or four tiles.

#include "app/TSNNavigationBarView.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNNavigationChildController+TSNAlbums.h"
#include "photos/TSNSelectAlbumsPreviewView.h"
#include "photos/TSNSelectAlbumsTableViewCell.h"
#include "photos/TSNSelectAlbumsViewController.h"
#include "platform/gfx/ImageContext.h"
#include "platform/kit/Button.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/GoldenImage.h"
#include "platform/kit/Label.h"
#include "platform/kit/Renderer.h"
#include "tests/photos/PhotoScreensTestSupport.h"
#include "tests/support/ScreenFit.h"
#include "ui/UIColor+TSNColors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

namespace {

using photostest::PhotoScreensFixture;

class AlbumListTest : public PhotoScreensFixture, public testing::WithParamInterface<const char*> {
protected:
    /// Seven albums of 7, 6, ... 1 photos (so their order is known), and no loose photos.
    void sevenAlbums() {
        for (int a = 0; a < 7; ++a) {
            photos("Album" + std::to_string(a), 7 - a, 1000 + 10 * a);
        }
    }
};

TEST_P(AlbumListTest, TheRollAndTheListReplaceEachOtherWithTheCompletion) {
    sevenAlbums();
    openWindow(GetParam());
    const auto roll = showRoll(0);
    std::vector<long> albums;
    roll->setSelectImageComletion([&](const gfx::Image&, long album) { albums.push_back(album); });
    kit::Button button;
    roll->albumsAlbumsNavigationBarViewDelegate(button);
    settleAll(0.6);
    const auto list =
        std::dynamic_pointer_cast<TSNSelectAlbumsViewController>(m_container->activeChildRootViewController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(roll->childViewControllers().empty());
    EXPECT_EQ(list->parentViewController(), m_container->currentRootController());
    // No flight view and no copy of a title is left over the screens.
    EXPECT_EQ(m_container->currentRootController()->view()->subviews().size(), 1u);
    // "All Photos" (28), then the albums by size.
    EXPECT_EQ(list->tableView()->countItems(), 8);

    list->albumSelected(3);
    settleAll(0.6);
    const auto next =
        std::dynamic_pointer_cast<TSNSelectImageViewController>(m_container->activeChildRootViewController());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->albumIndex(), 3);
    EXPECT_EQ(next->getCustomNavigationBar()->titleLabel()->text(), "Album2");
    EXPECT_FALSE(next->getCustomNavigationBar()->isHidden());
    EXPECT_DOUBLE_EQ(next->getCurrentTableView()->alpha(), 1);
    EXPECT_FALSE(next->getCurrentTableView()->isHidden());
    EXPECT_EQ(next->getCurrentTableView()->photoCount(), 5);
    // Its grid sits in place again.
    EXPECT_DOUBLE_EQ(next->getCurrentTableView()->frame().origin.x, 0);
    next->closeAlbumsNavigationBarViewDelegate(button);
    EXPECT_EQ(albums, std::vector<long>{3});
    // The list's own close and camera road report album -1.
    list->closeAlbumsNavigationBarViewDelegate(button);
    EXPECT_EQ(albums, (std::vector<long>{3, -1}));
}

INSTANTIATE_TEST_SUITE_P(Devices, AlbumListTest, testing::Values("phone-667", "pad"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "pad" ? "Pad" : "Phone";
                         });

TEST_F(AlbumListTest, APictureSavedWhileNoPhotoScreenIsOpenIsInTheNextRollAndList) {
    // Two earlier pictures of the application and three loose photos. The library was read at
    // launch; then, in the editor, Send saves a third picture of the application.
    photos("tessivane", 2, 1000);
    photos("", 3, 2000);
    openWindow("phone-667");
    bool saved = false;
    sys::AssetCreationRequest request;
    request.image = photostest::solid(16, 16, 40, 200, 40);
    m_store->createAsset(request, [&](const base::Expected<sys::PhotoAsset>& asset) {
        EXPECT_TRUE(asset.hasValue());
        saved = true;
    });
    ASSERT_TRUE(waitFor([&] { return saved; }));
    settle();

    // Image -> Photo: a new roll of album 0 (every photo) shows it first.
    const auto roll = showRoll(0);
    EXPECT_EQ(roll->getCurrentTableView()->photoCount(), 6);
    const auto newest = roll->getCurrentTableView()->album()->assetAtIndex(0);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->phAsset().path.parent_path().filename(), "tessivane");
    // Albums: the application's album counts its three pictures.
    const auto list = TSNSelectAlbumsViewController::make();
    m_container->setChildViewController(list);
    settle();
    std::map<std::string, std::string> counts;
    for (int row = 0; row < list->tableView()->numberOfRowsInSection(0); ++row) {
        const auto cell = std::dynamic_pointer_cast<TSNSelectAlbumsTableViewCell>(
            list->tableView()->cellForRow(kit::IndexPath::forRow(row, 0)));
        ASSERT_TRUE(cell);
        counts[cell->albumPreviewView()->nameLabel()->text()] =
            cell->albumPreviewView()->countLabel()->text();
    }
    EXPECT_EQ(counts["tessivane"], "3");
}

TEST_F(AlbumListTest, OnTheShortPhoneTheRollAndTheAlbumListFit) {
    // Long titles, as a person's folders have them.
    photos("Summer holidays at the seaside with the whole family", 3, 1000);
    photos("B", 2, 2000);
    openWindow("phone-480");
    const auto roll = showRoll(1);
    ASSERT_EQ(roll->getCurrentTableView()->photoCount(), 3);
    testsupport::ScreenFit::Allowances allowances;
    // An album's name is cut short with an ellipsis where it does not fit; the bar's buttons
    // stand 1.5 points past the screen's edges and Albums half under Camera (their pictures
    // leave room around them).
    allowances.mayBeCut = [&](const kit::Label& label) {
        return label.text().rfind("Summer", 0) == 0;
    };
    allowances.placedByDesign = [&](const kit::View& view) {
        return dynamic_cast<const kit::Button*>(&view) && view.superview() &&
               std::dynamic_pointer_cast<TSNNavigationBarView>(view.superview()) != nullptr;
    };
    auto faults = testsupport::ScreenFit::faults(*m_window, allowances);
    EXPECT_TRUE(faults.empty()) << testsupport::ScreenFit::describe(faults);
    const auto list = TSNSelectAlbumsViewController::make();
    m_container->setChildViewController(list);
    settle();
    faults = testsupport::ScreenFit::faults(*m_window, allowances);
    EXPECT_TRUE(faults.empty()) << testsupport::ScreenFit::describe(faults);
}

class AlbumListPadTest : public AlbumListTest {};

TEST_F(AlbumListPadTest, PadRowsHoldThreeTilesInPortraitAndReportTheirAlbums) {
    sevenAlbums();
    openWindow("pad");
    const auto list = TSNSelectAlbumsViewController::make();
    m_container->setChildViewController(list);
    settle();
    const auto table = list->tableView();
    // Eight albums: 3, 3, 2 tiles.
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    const auto last = std::dynamic_pointer_cast<TSNSelectAlbumsTableViewPadCell>(
        table->cellForRow(kit::IndexPath::forRow(2, 0)));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->itemForIndex(1)->isUserInteractionEnabled());
    EXPECT_FALSE(last->itemForIndex(2)->isUserInteractionEnabled());
    EXPECT_EQ(last->itemForIndex(2)->nameLabel()->text(), "");
    EXPECT_TRUE(last->itemForIndex(3)->isHidden());
    EXPECT_EQ(last->itemForIndex(4), nullptr);
    // Slot 1 of row 2 is album 7 in portrait and 9 in landscape.
    long reported = -1;
    last->setAlbumSelected([&](long album) { reported = album; });
    last->itemForIndex(1)->actionBtn()->sendActionsForControlEvents(kit::ControlEvents::TouchUpInside);
    EXPECT_EQ(reported, 7);
    last->setOrientation(QDLInterfaceOrientation::LandscapeLeft);
    last->itemForIndex(1)->actionBtn()->sendActionsForControlEvents(kit::ControlEvents::TouchUpInside);
    EXPECT_EQ(reported, 9);
    EXPECT_FALSE(last->itemForIndex(3)->isHidden());
    // Tiles are 180 points square, 64 apart, centred, 50 below the row's top.
    const gfx::Rect tile = list->getRectPreviewAlbumIndex(1);
    EXPECT_DOUBLE_EQ(tile.size.width, 180);
    EXPECT_DOUBLE_EQ(tile.origin.x, (768 - 3 * 180 - 2 * 64) / 2.0 + 180 + 64);
    // In the list screen's view: below the 66-point bar.
    EXPECT_DOUBLE_EQ(tile.origin.y, 66 + 50);
}

TEST_F(AlbumListPadTest, ACoverArrivingAfterItsAlbumLeftTheListStaysOut) {
    // Every photo, "Big" and "Small": one row of three tiles. Their covers are asked for; before
    // they arrive, a reload lists the folders' albums no more (the files stay, so the covers
    // do arrive), and their two tiles are emptied.
    photos("Big", 3, 1000);
    photos("Small", 2, 2000);
    openWindow("pad");
    const auto list = TSNSelectAlbumsViewController::make();
    m_container->setChildViewController(list);
    m_window->layoutIfNeeded();
    const auto table = list->tableView();
    ASSERT_EQ(table->countItems(), 3);
    const auto settings = TSNPhotoLibrary::sharedLibrary()->configurations();
    const std::vector<int> types = settings->supportedAssetCollectionTypes();
    settings->setSupportedAssetCollectionTypes(
        {static_cast<int>(sys::AssetCollectionType::SmartAlbum)});
    table->updateData();
    settings->setSupportedAssetCollectionTypes(types);
    ASSERT_EQ(table->countItems(), 1);
    settleAll();
    const auto row = std::dynamic_pointer_cast<TSNSelectAlbumsTableViewPadCell>(
        table->cellForRow(kit::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->itemForIndex(0)->getPreviewImage().isNull());
    for (const int slot : {1, 2}) {
        EXPECT_TRUE(row->itemForIndex(slot)->getPreviewImage().isNull())
            << "the cover of an album that left the list landed in its emptied tile " << slot;
        EXPECT_EQ(row->itemForIndex(slot)->nameLabel()->text(), "");
    }
}

TEST_F(AlbumListPadTest, TheStackEdgesShowAboveEveryTileOnTheListBackground) {
    // The list shows each album's first photo in front; the pictures behind are empty, so
    // only their edges show: two thin lines above the tile.
    photos("Album", 2, 1000);
    openWindow("pad");
    const auto list = TSNSelectAlbumsViewController::make();
    m_container->setChildViewController(list);
    settleAll(); // the covers are read on workers
    const gfx::Rect tile = list->getRectPreviewAlbumIndex(1);
    // The tile with a margin above and beside it; the labels below are left out (no text in
    // the reference pictures).
    const gfx::Rect area{{tile.origin.x - 6, tile.origin.y - 8}, {tile.size.width + 12, 40}};
    const double scale = kit::Screen::main().scale();
    const gfx::Image shot = list->view()->renderImage(area, scale);
    const auto rgba = shot.toRGBA8(gfx::AlphaMode::Straight);
    const auto row = [&](double y) {
        // The colour in the middle of the tile's width, `y` points below the area's top.
        const std::size_t at = (static_cast<std::size_t>(y * scale) * shot.pixelWidth() +
                                static_cast<std::size_t>(area.size.width / 2 * scale)) *
                               4;
        return std::array<int, 3>{rgba[at], rgba[at + 1], rgba[at + 2]};
    };
    const gfx::Color screen = tsn_defaultBackgroundColor();
    const std::array<int, 3> background{static_cast<int>(std::lround(screen.red * 255)),
                                        static_cast<int>(std::lround(screen.green * 255)),
                                        static_cast<int>(std::lround(screen.blue * 255))};
    EXPECT_EQ(row(1), background);
    // The far edge lies 4 points above the tile, the near one 2 points above it.
    EXPECT_NE(row(8 - 4), background);
    EXPECT_NE(row(8 - 2), background);
    const auto result =
        kit::matchGolden(shot, std::string(TSN_TEST_DATA_DIR) + "/photos/pad_album_stack.png");
    EXPECT_TRUE(result.matched) << result.message;
}

TEST(StackFrames, InsetByTwoThenByFourForEveryLaterImage) {
    const gfx::Rect tile{{10, 100}, {180, 180}};
    EXPECT_EQ(tsn_stackFrame(tile, 0), tile);
    EXPECT_EQ(tsn_stackFrame(tile, 1), gfx::Rect({12, 98}, {176, 176}));
    EXPECT_EQ(tsn_stackFrame(tile, 2), gfx::Rect({14, 96}, {172, 172}));
    EXPECT_EQ(tsn_stackFrame(tile, 7), gfx::Rect({14, 96}, {172, 172}));
}

TEST(StackedPreview, TheBackImagesShowAsEdgesAboveTheMainOne) {
    const kit::ScopedDeviceProfile profile("phone-667");
    const auto host = kit::View::make(gfx::Rect(0, 0, 100, 100));
    host->setBackgroundColor(gfx::Color::black());
    const auto preview = TSNSelectAlbumsPreviewView::make();
    preview->setTranslatesAutoresizingMaskIntoConstraints(true);
    preview->setFrame(gfx::Rect(10, 20, 69, 69));
    host->addSubview(preview);
    const auto fill = [](double red, double green, double blue) {
        gfx::ImageContext context({8, 8}, gfx::Opacity::Opaque, 1);
        context.canvas().setFillColor(gfx::Color(red, green, blue));
        context.canvas().fillRect(gfx::Rect(0, 0, 8, 8));
        return context.takeImage();
    };
    preview->updateMainImage(fill(1, 0, 0), fill(0, 1, 0), fill(0, 0, 1));
    host->layoutIfNeeded();
    EXPECT_EQ(preview->subImageView()->frame(), gfx::Rect(2, -2, 65, 69));
    EXPECT_EQ(preview->subSubImageView()->frame(), gfx::Rect(4, -4, 61, 69));
    // Rendered: the two back pictures peek out above the main one, nearest first.
    const gfx::Image shot = kit::Renderer::renderToImage(*host->layer(), host->bounds(), 1);
    const auto rgba = shot.toRGBA8(gfx::AlphaMode::Straight);
    const auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * shot.pixelWidth() + x) * 4;
        return std::array<int, 3>{rgba[at], rgba[at + 1], rgba[at + 2]};
    };
    EXPECT_EQ(pixel(40, 50), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(40, 19), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(pixel(40, 17), (std::array<int, 3>{0, 0, 255}));
}

} // namespace
