// A crop screen opened on a preview of a large photo: laid out for the picture to come, which
// takes the preview's place as soon as the screen is shown, keeping what the user did;
// Done waits for it, and a picture that cannot be had leaves the screen rather than crop the
// preview.

#include "tests/adjustments/CropTestSupport.h"

#include "adjustments/TSNCropScrollView.h"
#include "adjustments/TSNCropTranslucencyView.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/VisualEffectView.h"

#include <optional>
#include <system_error>

namespace croptest {
namespace {

/// A plain picture of `width` x `height` pixels.
gfx::Image plain(int width, int height, const gfx::Color& color) {
    gfx::ImageContext context({double(width), double(height)}, gfx::Opacity::Opaque, 1);
    context.canvas().setFillColor(color);
    context.canvas().fillRect(gfx::Rect(0, 0, width, height));
    return context.takeImage();
}

const gfx::Color kPreviewColour(0.9, 0.1, 0.1, 1);
const gfx::Color kPictureColour(0.1, 0.2, 0.9, 1);

class CropPreviewTest : public CropTest {
protected:
    /// The picture of a photo of `width` x `height` as its decode fits it to the cap, readied
    /// as the roll readies it.
    static TSNCropPicture landedPicture(int width, int height) {
        const int cap = static_cast<int>(TSNCropViewController::kMaxImagePixels);
        const gfx::PixelSize fit = gfx::fittedPixelSize(width, height, {cap, cap});
        return TSNCropViewController::picturePreparer(true)(
            plain(fit.width, fit.height, kPictureColour));
    }

    /// A screen pushed on a 512-pixel preview of a photo of `width` x `height`, with the
    /// landing its picture goes to.
    std::shared_ptr<TSNCropViewController> pushPreview(int width, int height) {
        const int cap = static_cast<int>(TSNCropViewController::kPreviewPixels);
        const gfx::PixelSize small = gfx::fittedPixelSize(width, height, {cap, cap});
        TSNCropPicture preview = TSNCropViewController::previewPreparer(width, height)(
            plain(small.width, small.height, kPreviewColour));
        m_landing = std::make_shared<TSNCropPictureLanding>();
        preview.landing = m_landing;
        auto screen = TSNCropViewController::controllerWithPreparedPicture(std::move(preview));
        screen->setRenderExecutor([](std::function<void()> work) { work(); });
        m_container->pushChildViewControllerDefaultTransition(screen);
        runUntilIdle();
        return screen;
    }

    std::shared_ptr<TSNCropPictureLanding> m_landing;
};

TEST_F(CropPreviewTest, APreviewIsLaidOutForThePictureItsDecodeWillGive) {
    // Whatever the proportions, the size foreseen is the size of the picture readied from the
    // decode, so the picture takes the preview's place without a new layout.
    const struct {
        int width;
        int height;
    } photos[] = {{8000, 6000}, {8256, 5504},  {6000, 4000},
                  {3000, 9000}, {18000, 1200}, {4097, 4097}};
    for (const auto& photo : photos) {
        SCOPED_TRACE(std::to_string(photo.width) + " x " + std::to_string(photo.height));
        EXPECT_TRUE(TSNCropViewController::opensOnPreview(photo.width, photo.height));
        const TSNCropPicture preview = TSNCropViewController::previewPreparer(
            photo.width, photo.height)(plain(512, 384, kPreviewColour));
        EXPECT_EQ(preview.pictureSize, landedPicture(photo.width, photo.height).image.size());
    }
    // A photo that decodes about as fast as a preview is made opens on its picture alone.
    EXPECT_FALSE(TSNCropViewController::opensOnPreview(4000, 3000));
    EXPECT_FALSE(TSNCropViewController::opensOnPreview(0, 0));
}

TEST_F(CropPreviewTest, ThePictureTakesThePreviewsPlaceAsSoonAsTheScreenIsShown) {
    const auto screen = pushPreview(8000, 6000);
    ASSERT_TRUE(screen->isShowingPreview());
    const gfx::Size laidOut = screen->cropView()->pictureSize();
    const auto blur = std::dynamic_pointer_cast<kit::VisualEffectView>(
        screen->cropView()->translucencyView()->translucencyView());
    ASSERT_TRUE(blur);
    const gfx::Image backdrop = blur->backdropImage();
    ASSERT_FALSE(backdrop.isNull());

    // Landed during the fade-in: put in place, and the fade shows it from its next frame on.
    m_landing->land(landedPicture(8000, 6000), std::nullopt);
    runFor(0.1);
    ASSERT_TRUE(screen->view()->layer()->hasAnimations()) << "still fading in";
    EXPECT_FALSE(screen->isShowingPreview());
    EXPECT_EQ(screen->imageToCrop().pixelWidth(), 2048);
    EXPECT_EQ(screen->cropView()->pictureSize(), laidOut);
    const gfx::Image shot = windowShot();
    const gfx::Point centre =
        screen->cropView()->convertPointTo(screen->cropView()->bounds().center(), nullptr);
    const auto inside =
        kittest::pixel(shot, int(centre.x * shot.scale()), int(centre.y * shot.scale()));
    EXPECT_GT(int(inside[2]), int(inside[0]) + 20) << "the picture's blue, not the preview's red";
    // The surround's blur of the preview is kept, not captured again for a change it would not
    // show.
    runFor(1);
    EXPECT_EQ(blur->backdropImage().pixels(), backdrop.pixels());
}

TEST_F(CropPreviewTest, APictureLandingWhileTheScreenIsDrawnAheadWaitsUntilItIsShown) {
    const int cap = static_cast<int>(TSNCropViewController::kPreviewPixels);
    const gfx::PixelSize small = gfx::fittedPixelSize(8000, 6000, {cap, cap});
    TSNCropPicture preview = TSNCropViewController::previewPreparer(8000, 6000)(
        plain(small.width, small.height, kPreviewColour));
    const auto landing = std::make_shared<TSNCropPictureLanding>();
    preview.landing = landing;
    const auto screen = TSNCropViewController::controllerWithPreparedPicture(std::move(preview));
    static_cast<void>(screen->view()); // built, as its first frames are drawn ahead
    landing->land(landedPicture(8000, 6000), std::nullopt);
    runFor(0.2);
    EXPECT_TRUE(screen->isShowingPreview()) << "what was drawn ahead is kept";
    m_container->pushChildViewControllerDefaultTransition(screen);
    runFor(0.1);
    EXPECT_FALSE(screen->isShowingPreview());
}

TEST_F(CropPreviewTest, ThePictureInThePreviewsPlaceLooksAsIfTheScreenHadOpenedOnIt) {
    // A detailed picture, so that a copy placed or scaled wrong shows.
    const auto detailed = [] {
        return TSNCropViewController::picturePreparer(true)(gridPhoto(2048, 1536, 1, 64, 80));
    };
    const auto screen = pushPreview(8000, 6000);
    m_landing->land(detailed(), std::nullopt);
    runFor(1);
    ASSERT_FALSE(screen->isShowingPreview());
    const auto view = screen->cropView();
    // At rest it shows the copy made for its zoom, pixel for pixel, not the screen copy.
    EXPECT_NE(view->backImageView()->image().pixels(), view->screenCopy().pixels());
    const gfx::Image swapped = windowShot();
    // Zoomed, the screen copy is drawn again.
    view->scrollView()->setZoomScale(view->scrollView()->zoomScale() * 1.5);
    EXPECT_EQ(view->backImageView()->image().pixels(), view->screenCopy().pixels());
    screen->backPressed();
    runFor(1);

    auto direct = TSNCropViewController::controllerWithPreparedPicture(detailed());
    m_container->pushChildViewControllerDefaultTransition(direct);
    runFor(1);
    const gfx::Image opened = windowShot();
    ASSERT_EQ(swapped.pixelWidth(), opened.pixelWidth());
    ASSERT_EQ(swapped.pixelHeight(), opened.pixelHeight());
    // The two resamplings differ a little along the grid's lines, nowhere by a shift.
    const PictureDifference difference = differenceOf(swapped, opened);
    EXPECT_LT(difference.mean, 1.5);
    EXPECT_LT(difference.largest, 100);
}

TEST_F(CropPreviewTest, DoneOnAPreviewWaitsForThePictureAndCropsIt) {
    const auto screen = pushPreview(8000, 6000);
    runFor(1);
    std::optional<gfx::Image> cropped;
    int completions = 0;
    screen->setCropCompletion([&](const gfx::Image& image) {
        cropped = image;
        ++completions;
    });
    screen->donePressed();
    screen->donePressed(); // a second tap is the same Done
    runUntilIdle();
    EXPECT_TRUE(screen->isFinishing());
    EXPECT_EQ(completions, 0) << "nothing is cropped from the preview";

    m_landing->land(landedPicture(8000, 6000), std::nullopt);
    runUntilIdle();
    ASSERT_EQ(completions, 1);
    ASSERT_TRUE(cropped && !cropped->isNull());
    const auto middle =
        kittest::pixel(*cropped, cropped->pixelWidth() / 2, cropped->pixelHeight() / 2);
    EXPECT_GT(middle[2], 200) << "cropped from the picture itself";
    EXPECT_LT(middle[0], 60);
}

TEST_F(CropPreviewTest, BackGivesUpADoneThatWaitsForThePicture) {
    const auto screen = pushPreview(8000, 6000);
    runFor(1);
    int completions = 0;
    screen->setCropCompletion([&](const gfx::Image&) { ++completions; });
    screen->donePressed();
    screen->backPressed();
    m_landing->land(landedPicture(8000, 6000), std::nullopt);
    runFor(1);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(screen->isFinishing());
    EXPECT_NE(m_container->currentPushController(), screen);
}

TEST_F(CropPreviewTest, APictureOffTheSizeForeseenIsLaidOutAgain) {
    const auto screen = pushPreview(8000, 6000);
    runFor(1);
    // A decoder rounding the other way: a row less than foreseen.
    TSNCropPicture picture =
        TSNCropViewController::picturePreparer()(plain(2048, 1535, kPictureColour));
    m_landing->land(std::move(picture), std::nullopt);
    runUntilIdle();
    EXPECT_FALSE(screen->isShowingPreview());
    EXPECT_EQ(screen->imageToCrop().pixelHeight(), 1535);
    EXPECT_EQ(screen->cropView()->pictureSize(), screen->imageToCrop().size());
    EXPECT_TRUE(screen->cropView()->window());
}

TEST_F(CropPreviewTest, APictureThatCannotBeHadLeavesTheScreen) {
    for (const bool whileShown : {true, false}) {
        SCOPED_TRACE(whileShown ? "after the fade-in" : "during the fade-in");
        const auto screen = pushPreview(8000, 6000);
        if (whileShown) {
            runFor(1);
        }
        screen->donePressed();
        m_landing->land({}, base::Error(std::make_error_code(std::errc::io_error), "unreadable"));
        runFor(1);
        EXPECT_NE(m_container->currentPushController(), screen);
        EXPECT_FALSE(screen->isViewLoaded() && screen->view()->window());
    }
}

} // namespace
} // namespace croptest
