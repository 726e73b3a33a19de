// The album list and the switches between it and the photo roll, on phones (sideways) and on
// the pad (flying thumbnails): the screens swap in the same level, the picker flow's completion
// travels with them, pad rows hold three or four tiles.

#include "photos/TSNAlbumTableView.h"
#include "photos/TSNNavigationChildController+TSNAlbums.h"
#include "photos/TSNSelectAlbumsTableViewCell.h"
#include "photos/TSNSelectAlbumsViewController.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "tests/photos/PhotoScreensTestSupport.h"

#include <gtest/gtest.h>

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
    settle(0.6);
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
    settle(0.6);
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

TEST(StackFrames, InsetByTwoThenByFourForEveryLaterImage) {
    const gfx::Rect tile{{10, 100}, {180, 180}};
    EXPECT_EQ(tsn_stackFrame(tile, 0), tile);
    EXPECT_EQ(tsn_stackFrame(tile, 1), gfx::Rect({12, 98}, {176, 176}));
    EXPECT_EQ(tsn_stackFrame(tile, 2), gfx::Rect({14, 96}, {172, 172}));
    EXPECT_EQ(tsn_stackFrame(tile, 7), gfx::Rect({14, 96}, {172, 172}));
}

} // namespace
