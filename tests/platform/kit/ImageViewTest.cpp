// Image views: where the image lands for each content mode, intrinsic size, highlighted
// images and template tinting as rendered.

#include "KitTestSupport.h"

#include "platform/kit/ImageView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kit::ContentMode;
using kit::ImageView;
using kittest::KitTest;
using kittest::solidImage;

TEST(ImageViewGeometryTest, ImageRectForEachContentMode) {
    // A 40 x 20 point image in 100 x 80 bounds.
    struct Case {
        ContentMode mode;
        gfx::Rect expected;
    };
    const Case cases[] = {
        {ContentMode::ScaleToFill, {0, 0, 100, 80}},
        {ContentMode::ScaleAspectFit, {0, 15, 100, 50}},
        {ContentMode::ScaleAspectFill, {-30, 0, 160, 80}},
        {ContentMode::Center, {30, 30, 40, 20}},
        {ContentMode::Top, {30, 0, 40, 20}},
        {ContentMode::Bottom, {30, 60, 40, 20}},
        {ContentMode::Left, {0, 30, 40, 20}},
        {ContentMode::Right, {60, 30, 40, 20}},
        {ContentMode::TopLeft, {0, 0, 40, 20}},
        {ContentMode::TopRight, {60, 0, 40, 20}},
        {ContentMode::BottomLeft, {0, 60, 40, 20}},
        {ContentMode::BottomRight, {60, 60, 40, 20}},
    };
    // The 80 x 40 pixel image at 2 pixels per point is the 40 x 20 point image every case assumes.
    // AspectFit scales by min(100/40, 80/20) = 2.5 to 100 x 50 and centres it vertically at (80 -
    // 50) / 2 = 15. AspectFill scales by the larger factor, 4, to 160 x 80 and centres it
    // horizontally at (100 - 160) / 2 = -30. Center puts it at ((100 - 40) / 2, (80 - 20) / 2) =
    // (30, 30).
    auto view = ImageView::make(solidImage(80, 40, gfx::Color(1, 0, 0), 2));
    view->setFrame({0, 0, 100, 80});
    for (const Case& c : cases) {
        view->setContentMode(c.mode);
        // The mode's integer value names the failing case.
        EXPECT_EQ(view->displayedImageRect(), c.expected) << static_cast<int>(c.mode);
    }
}

TEST(ImageViewGeometryTest, SizesComeFromTheImageInPoints) {
    // With no image the view reports no intrinsic width or height and does not take touches.
    auto empty = ImageView::make();
    EXPECT_EQ(empty->intrinsicContentSize(),
              gfx::Size(kit::View::kNoIntrinsicMetric, kit::View::kNoIntrinsicMetric));
    EXPECT_FALSE(empty->isUserInteractionEnabled());

    // 60 x 30 pixels at scale 3 is 20 x 10 points, and the view's first frame takes that size.
    auto view = ImageView::make(solidImage(60, 30, gfx::Color(1, 0, 0), 3));
    EXPECT_EQ(view->frame(), gfx::Rect(0, 0, 20, 10));
    EXPECT_EQ(view->intrinsicContentSize(), gfx::Size(20, 10));
    view->setHighlightedImage(solidImage(8, 8, gfx::Color(0, 1, 0)));
    // While highlighted, the intrinsic size follows the 8 x 8 highlighted image, and sizeToFit
    // adopts it.
    view->setHighlighted(true);
    EXPECT_EQ(view->intrinsicContentSize(), gfx::Size(8, 8));
    view->sizeToFit();
    EXPECT_EQ(view->bounds().size, gfx::Size(8, 8));
}

class ImageViewRenderTest : public KitTest {};

TEST_F(ImageViewRenderTest, DrawsByContentModeAndTintsTemplates) {
    auto view = ImageView::make(solidImage(10, 10, gfx::Color(1, 0, 0)));
    view->setFrame({0, 0, 40, 20});
    // Left places the 10 x 10 image at x 0 to 10, vertically centred at y 5 to 15. Pixel (5, 10)
    // lies inside the image and (30, 10) lies in the empty bounds.
    view->setContentMode(ContentMode::Left);
    gfx::Image shot = view->renderImage(view->bounds(), 1);
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 5, 10), kittest::kRed));
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 30, 10), kittest::kClear));

    // A template shows its alpha in the tint colour; a tint change repaints it.
    view->setImage(solidImage(10, 10, gfx::Color(1, 0, 0, 0.5))
                       .withRenderingMode(gfx::RenderingMode::AlwaysTemplate));
    view->setTintColor(gfx::Color(0, 0, 1));
    shot = view->renderImage(view->bounds(), 1);
    // The half-alpha source tinted blue reads back as (0, 0, 255, 128) because pixel()
    // unpremultiplies.
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 5, 10), {0, 0, 255, 128}));
    view->setTintColor(gfx::Color(0, 1, 0));
    shot = view->renderImage(view->bounds(), 1);
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 5, 10), {0, 255, 0, 128}));

    view->setHighlightedImage(solidImage(10, 10, gfx::Color(1, 1, 1)));
    // The highlighted image is not a template, so it shows in its own white rather than the tint.
    view->setHighlighted(true);
    shot = view->renderImage(view->bounds(), 1);
    EXPECT_TRUE(kittest::near(kittest::pixel(shot, 5, 10), kittest::kWhite));
}

} // namespace
