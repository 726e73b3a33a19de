#include "promotion/wall/KGBannerView.h"

#include "platform/kit/DeviceProfile.h"
#include "tests/promotion/DisplayPictureTestSupport.h"

#include <gtest/gtest.h>

namespace {

class KGBannerViewTest : public displaypicturetest::HeldCopiesTest {
protected:
    kit::ScopedDeviceProfile m_phone{"phone-667"};
};

// A carousel banner never draws its full-size picture: the card shows until the copy at the
// banner's size is in, and a new banner size gets a new copy.
TEST_F(KGBannerViewTest, ALargePictureShowsThroughACopyAtTheBannersSize) {
    auto banner = KGBannerView::make(gfx::Rect(0, 0, 300, 150));
    const auto picture = displaypicturetest::patternPicture(2400, 1200);
    banner->setImage(picture);
    runUntilIdle();
    EXPECT_EQ(banner->backgroundColor(), KGBannerView::kPlaceholderColor);
    EXPECT_TRUE(banner->image().sharesPixelsWith(picture));

    releaseCopies();
    const auto shown = [&banner] {
        return banner->subviews().empty()
                   ? gfx::Image()
                   : std::static_pointer_cast<kit::ImageView>(banner->subviews().front())->image();
    };
    ASSERT_TRUE(waitUntil([&] { return !shown().isNull(); }));
    EXPECT_EQ(shown().pixelWidth(), 300 * 2);
    EXPECT_EQ(shown().pixelHeight(), 150 * 2);
    EXPECT_EQ(banner->backgroundColor().alpha, 0);

    banner->setBounds(gfx::Rect(0, 0, 200, 100));
    banner->layoutIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return shown().pixelWidth() == 200 * 2; }));
    EXPECT_EQ(shown().pixelHeight(), 100 * 2);
}

} // namespace
