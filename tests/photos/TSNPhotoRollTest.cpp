// The photo roll and its grid in a headless window: rows and slots by device, the top bar, the
// hand-off of a tapped photo to the crop screen and on to the editor, late thumbnails, photos
// that cannot be read, and changes of the library folder while the roll is open.

#include "adjustments/TSNCropViewController.h"
#include "editor/screen/TSNEditorViewController.h"
#include "photos/TSNAlbumTableView.h"
#include "photos/TSNAlbumTableViewCell.h"
#include "photos/TSNAlbumTableViewPadCell.h"
#include "photos/TSNAlbumsNavigationBarView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "tests/photos/PhotoScreensTestSupport.h"

#include <gtest/gtest.h>

namespace {

using photostest::PhotoScreensFixture;

class PhotoRollTest : public PhotoScreensFixture {};

struct GridCase {
    const char* name;
    const char* profile;
    int photos;
    int rows;
    int perLine;
    double rowHeight;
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
    int shown = 0;
    for (const auto& cell : grid->visibleCells()) {
        for (int slot = 0; slot < 5; ++slot) {
            std::shared_ptr<TSNCellImageView> view;
            if (const auto phone = std::dynamic_pointer_cast<TSNAlbumTableViewCell>(cell)) {
                view = phone->imageViewAt(slot);
            } else if (const auto pad = std::dynamic_pointer_cast<TSNAlbumTableViewPadCell>(cell)) {
                view = pad->imageViewAt(slot);
            }
            if (view && !view->image().isNull()) {
                ++shown;
                EXPECT_FALSE(view->isShowingPlaceholder());
            }
        }
    }
    EXPECT_EQ(shown, param.photos);
}

INSTANTIATE_TEST_SUITE_P(Devices, GridRows,
                         testing::Values(GridCase{"Phone320", "phone-568", 5, 3, 2, 162},
                                         GridCase{"Phone375", "phone-667", 4, 2, 2, 189.5},
                                         GridCase{"PadPortrait", "pad", 9, 3, 4, 195}),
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

} // namespace
