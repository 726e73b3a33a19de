// Album names in scripts the title's face (Roboto) lacks: the roll's title shows each with the
// fallback faces, compared with reference pictures. Set TSN_UPDATE_GOLDEN=1 to rewrite them.

#include "photos/TSNAlbumsNavigationBarView.h"
#include "platform/kit/GoldenImage.h"
#include "platform/kit/Label.h"
#include "platform/typeset/FontRegistry.h"
#include "tests/photos/PhotoScreensTestSupport.h"

#include <gtest/gtest.h>

namespace {

class AlbumTitleScriptsTest : public photostest::PhotoScreensFixture {};

// GTEST_SKIP inside the loop ends the whole case on the first missing face, before any photo is
// written, so the case compares either all six scripts or none.
TEST_F(AlbumTitleScriptsTest, TheRollsTitleShowsAlbumNamesInEveryScript) {
    const struct {
        const char* file;
        const char* album;
        const char* fallbackFace;
    } albums[] = {
        {"chinese", "家庭旅行", "NotoSansCJKsc-Regular"},
        {"japanese", "夏の思い出", "NotoSansCJKjp-Regular"},
        {"korean", "가족 여행", "NotoSansCJKkr-Regular"},
        {"arabic", "رحلة العائلة", "DejaVuSans"},
        {"hebrew", "חופשה משפחתית", "DejaVuSans"},
        {"devanagari", "परिवार की यात्रा", "NotoSansDevanagariUI-Regular"},
    };
    for (const auto& album : albums) {
        if (!typeset::FontRegistry::shared().isInstalled(album.fallbackFace)) {
            GTEST_SKIP() << album.fallbackFace << " is not installed (scripts/install-deps)";
        }
    }
    // Six albums of 6, 5, ... 1 photos: list order is the table's order.
    constexpr int kAlbums = static_cast<int>(std::size(albums));
    // Album a starts its modification times at 1000 + 10 * a, so album 2 gets 1020 to 1023. No
    // album holds more than six photos, so no two albums' times overlap.
    for (int a = 0; a < kAlbums; ++a) {
        photos(albums[a].album, kAlbums - a, 1000 + 10 * a);
    }
    openWindow("phone-667");
    for (int a = 0; a < kAlbums; ++a) {
        SCOPED_TRACE(albums[a].file);
        // Index a + 1 reaches the table's a-th album, and the title check on the next lines
        // confirms which album opened.
        const auto roll = showRoll(a + 1);
        const auto& bar = roll->getCustomNavigationBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->titleLabel()->text(), albums[a].album);
        // Only the title label's frame is drawn, at scale 2, so changes elsewhere in the bar leave
        // the reference pictures alone.
        const gfx::Image shot = bar->renderImage(bar->titleLabel()->frame(), 2);
        // The reference is named after the table's file field, for example
        // photos/album_title_korean.png under the test data folder.
        const auto result =
            kit::matchGolden(shot, std::string(TSN_TEST_DATA_DIR) + "/photos/album_title_" +
                                       albums[a].file + ".png");
        EXPECT_TRUE(result.matched) << result.message;
    }
}

} // namespace
