/*
 * Drives the crop screen through its controller, dial, buttons and simulated fingers, and checks
 * pixels, transforms and reports. Red markers drawn into grid photos are found again by their
 * red-weighted centroid, which ties the composed on-screen transform and the full-resolution
 * render job to where the markers actually appear. turn() sets one axis of the shared rotation
 * context and then asks the crop view to follow it, so tests can tilt without touching the dial.
 * Other tests compare partial redraws with whole frames, follow the frame-by-frame hand-over of a
 * screen readied to show, and check that screen copies made in bands or on a worker match a single
 * resample.
 */
#include "tests/adjustments/CropTestSupport.h"
#include "tests/support/ScreenFit.h"

#include "adjustments/TSNCropPhotoLayer.h"
#include "adjustments/TSNCropRotationContext.h"
#include "adjustments/TSNCropScrollView.h"
#include "adjustments/TSNCropShapeView.h"
#include "analytics/ScopedRecordingAnalytics.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/Button.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace croptest {
namespace {

// Degrees to radians: turn() multiplies by it, and the dial angle is compared against 12 * kDeg.
const double kDeg = std::numbers::pi / 180;

/// A grid photo with pure red 9 x 9 markers centred on `markers` (pixel positions).
gfx::Image markedPhoto(int width, int height, const std::vector<gfx::Point>& markers) {
    // The grid comes first and the markers are filled over it, so each marker is solid red
    // whatever the grid has beneath it.
    const gfx::Image grid = gridPhoto(width, height);
    gfx::ImageContext context({double(width), double(height)}, gfx::Opacity::Opaque, 1);
    context.canvas().drawImage(grid, gfx::Rect(0, 0, width, height));
    context.canvas().setFillColor(gfx::Color(1, 0, 0, 1));
    for (const auto& m : markers) {
        // The origin is offset by half of the 9-point side, so the square is centred on m: for m =
        // (1000, 750) it spans 995.5 to 1004.5, and the half-covered border pixels are symmetric
        // about 1000.
        context.canvas().fillRect(gfx::Rect(m.x - 4.5, m.y - 4.5, 9, 9));
    }
    return context.takeImage();
}

/// The centroid of the red pixels within `radius` of `around`; nothing when none.
std::optional<gfx::Point> redCentroid(const gfx::Image& image, gfx::Point around, int radius) {
    // Running sums of redness-weighted pixel centres and of the weights themselves.
    double sx = 0;
    double sy = 0;
    double n = 0;
    for (int y = int(around.y) - radius; y <= int(around.y) + radius; ++y) {
        for (int x = int(around.x) - radius; x <= int(around.x) + radius; ++x) {
            if (x < 0 || y < 0 || x >= image.pixelWidth() || y >= image.pixelHeight()) {
                continue;
            }
            const auto p = kittest::pixel(image, x, y);
            // Redness is how far red exceeds the stronger of green and blue, as 0 to 1: (255, 0,
            // 0) gives 1, (200, 100, 50) gives 100/255, and grey or blue gives 0 through the max
            // with 0.
            const double redness = std::max(0, p[0] - std::max(p[1], p[2])) / 255.0;
            // Pixel centres sit at +0.5, so a symmetric marker centred on m yields exactly m.
            sx += redness * (x + 0.5);
            sy += redness * (y + 0.5);
            n += redness;
        }
    }
    // Less than one fully red pixel's worth of weight counts as no marker at all, so faint fringes
    // alone never produce a position.
    if (n < 1) {
        return std::nullopt;
    }
    return gfx::Point{sx / n, sy / n};
}

// The context stores an angle for whichever axis is current, so the axis is set first. The crop
// view is updated from the context only by the last call.
void turn(TSNCropViewController& screen, int axis, double degrees) {
    auto& context = *screen.context();
    context.currentState = axis;
    context.setAngleForCurrentState(degrees * kDeg);
    screen.cropView()->rotateToAngleFromContext(context);
}

using CropScreenTest = CropTest;

TEST_F(CropScreenTest, MarkersLandWhereTheComposedMapPutsThemOnScreenAndInTheResult) {
    struct Case {
        int width;
        int height;
        int keptWidth; // pixels of the screen's image
    };
    // 2000 x 1500 pixels at scale 1 are kept as they are (1000 x 750 points at scale 2);
    // 2600 x 1950 are shrunk to the cap of 2048 pixels (1024 x 768 points).
    for (const Case& c : {Case{2000, 1500, 2000}, Case{2600, 1950, 2048}}) {
        SCOPED_TRACE(c.width);
        // Marker positions keep the same proportions of the photo: f is 1 for 2000 wide and 1.3
        // for 2600, so (1000, 750) becomes (1300, 975).
        const double f = c.width / 2000.0;
        std::vector<gfx::Point> markers;
        for (const gfx::Point m : {gfx::Point{1000, 750}, gfx::Point{700, 500},
                                   gfx::Point{1300, 1000}, gfx::Point{800, 1050}}) {
            markers.push_back({m.x * f, m.y * f});
        }
        const auto screen = pushCropScreen(markedPhoto(c.width, c.height, markers));
        // Confirms the case's premise: kept as is, or shrunk to the 2048-pixel cap.
        ASSERT_EQ(screen->imageToCrop().pixelWidth(), c.keptWidth);
        turn(*screen, TSNCropRotationContext::StateZ, 5);
        turn(*screen, TSNCropRotationContext::StateX, 20);
        turn(*screen, TSNCropRotationContext::StateY, -15);
        // Turns in all three axes so that the composed map is not a plain rotation.
        runFor(2); // settle
        const auto& crop = screen->cropView();
        const double scale = kit::Screen::main().scale();
        // Points per stored pixel, used to feed the chain transform, which works in image points:
        // 1024 points over 2048 pixels gives 0.5.
        const double pointsPerPixel =
            screen->imageToCrop().size().width / screen->imageToCrop().pixelWidth();
        const auto job = crop->cropRenderJob();
        // The job maps result pixels back to source pixels, so its inverse says where a source
        // pixel lands in the result; the inverse is optional and must exist.
        const auto sourceToResult = job.resultToSource.inverted();
        ASSERT_TRUE(sourceToResult);
        const gfx::Image result = crop->processedImage();
        const gfx::Image shot = windowShot();
        // Scales from photo pixels to kept-image pixels: 2048 / 2600 ≈ 0.788 for the larger case,
        // and 1 for the other.
        const double k = static_cast<double>(c.keptWidth) / c.width; // marker pixels kept
        const gfx::Transform3D chain = crop->chainTransform();
        int checked = 0;
        for (const auto& m : markers) {
            const gfx::Point source{m.x * k, m.y * k};
            // Full resolution.
            const auto expected = sourceToResult->apply(source);
            ASSERT_TRUE(expected);
            // Markers within 8 pixels of the result's border are skipped, since a 9-pixel square
            // there can be cut off and would pull the centroid inwards.
            if (expected->x < 8 || expected->y < 8 || expected->x > job.width - 8 ||
                expected->y > job.height - 8) {
                continue;
            }
            const auto found = redCentroid(result, *expected, 12);
            ASSERT_TRUE(found) << "marker " << m.x << ", " << m.y;
            EXPECT_NEAR(found->x, expected->x, 1.0);
            EXPECT_NEAR(found->y, expected->y, 1.0);
            // Screen scale: image point -> placeholder -> window, in window pixels.
            const auto inPlaceholder =
                chain.apply(gfx::Point{source.x * pointsPerPixel, source.y * pointsPerPixel});
            ASSERT_TRUE(inPlaceholder);
            const gfx::Point onScreen =
                crop->placeholder()->convertPointTo(*inPlaceholder, nullptr) * scale;
            const auto seen = redCentroid(shot, onScreen, 6);
            ASSERT_TRUE(seen);
            EXPECT_NEAR(seen->x, onScreen.x, 1.0);
            EXPECT_NEAR(seen->y, onScreen.y, 1.0);
            ++checked;
        }
        // At least three of the four markers must be checked, so the test cannot pass by skipping
        // them all at the edges.
        EXPECT_GE(checked, 3);
        // Back leaves the container empty before the next case pushes its own screen.
        screen->backPressed();
        runFor(1);
    }
}

TEST_F(CropScreenTest, FourQuarterStepsOfTheZDialTurnTheSquarePictureExactly) {
    // A square photo keeps the same width and height after a quarter turn, which lets the result
    // be compared pixel for pixel.
    const int n = 600;
    const gfx::Image photo = markedPhoto(n, n, {{150, 100}});
    // The photo is given a scale of 2, so the screen works with points that are half its pixels.
    const auto screen = pushCropScreen(photo.withScale(2));
    // Each call sets the Z angle outright, so the end angle is 90 degrees after passing through
    // 22.5, 45 and 67.5; any error left over from those steps would show in the result.
    for (const double degrees : {22.5, 45.0, 67.5, 90.0}) {
        turn(*screen, TSNCropRotationContext::StateZ, degrees);
    }
    runFor(2);
    const gfx::Image result = screen->cropView()->processedImage();
    ASSERT_EQ(result.pixelWidth(), n);
    ASSERT_EQ(result.pixelHeight(), n);
    int worst = 0;
    // Every third pixel in each direction is enough to catch a shift or a blend.
    for (int j = 0; j < n; j += 3) {
        for (int i = 0; i < n; i += 3) {
            const auto a = kittest::pixel(result, i, j);
            // The result at (i, j) must be the photo at (j, n - 1 - i), a quarter turn clockwise:
            // result (0, 0) takes the photo's bottom-left pixel (0, 599).
            const auto b = kittest::pixel(photo, j, n - 1 - i);
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
            }
        }
    }
    // Two levels in any channel, alpha included, allow for rounding but not for resampling.
    EXPECT_LE(worst, 2);
}

TEST_F(CropScreenTest, DoneReportsOnceAndHandsOnTheWholeImageAtFullResolution) {
    struct Case {
        const char* name;
        double z;
        double y;
        bool square;
        // Compared only as zero versus non-zero, because the number of copies depends on how many
        // services take the report.
        int horizonReports;
        std::string perspective;
        std::string crop;
    };
    for (const Case& c :
         {Case{"untouched", 0, 0, false, 0, "No", "No"},
          Case{"turned, tilted, square", 5, 10, true, 1, "Horizontal, Horizon Fix", "Square"}}) {
        SCOPED_TRACE(c.name);
        analytics::ScopedRecordingAnalytics analytics;
        const auto screen = pushCropScreen(gridPhoto(2000, 1500));
        if (c.square) {
            // A single press turns the square frame on.
            screen->navigationBarView()->aspectRatioPressed();
        }
        if (c.z != 0) {
            turn(*screen, TSNCropRotationContext::StateZ, c.z);
        }
        if (c.y != 0) {
            turn(*screen, TSNCropRotationContext::StateY, c.y);
        }
        runFor(2);
        int calls = 0;
        gfx::Image delivered;
        screen->setCropCompletion([&](const gfx::Image& image) {
            ++calls;
            delivered = image;
        });
        // The job is taken before Done, so its size is what the delivered image must match.
        const auto job = screen->cropView()->cropRenderJob();
        screen->donePressed();
        // A second tap must not deliver a second image.
        screen->donePressed();
        runUntilIdle();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(delivered.pixelWidth(), job.width);
        EXPECT_EQ(delivered.pixelHeight(), job.height);
        // Only the untouched case keeps the whole photo uncropped and unturned, so only there is
        // the size known beforehand.
        if (!c.square && c.z == 0) {
            // Within the pixel cap: handed on at the photo's own size, not enlarged to the cap.
            EXPECT_EQ(delivered.pixelWidth(), 2000);
            EXPECT_EQ(delivered.pixelHeight(), 1500);
        }
        int horizon = 0;
        std::vector<std::map<std::string, std::string>> reports;
        for (const auto& call : analytics.calls()) {
            horizon += call.name == "Horizon Used" ? 1 : 0;
            if (call.name == "Perspective or Crop") {
                reports.push_back(call.parameters);
            }
        }
        // Once per service that takes it; every copy carries the same values.
        EXPECT_EQ(horizon > 0, c.horizonReports > 0);
        ASSERT_FALSE(reports.empty());
        for (const auto& report : reports) {
            EXPECT_EQ(report.at("Perspective"), c.perspective);
            EXPECT_EQ(report.at("Crop"), c.crop);
        }
        // Pops so that the next case starts with an empty container.
        m_container->popChildViewController();
        runFor(1);
    }
}

TEST_F(CropScreenTest, DoneSamplesTheFullResolutionPhotoNotTheScreenCopy) {
    // One-pixel black and white columns: any copy shrunk for the screen turns them grey.
    const int width = 2048;
    const int height = 1536;
    // Columns alternate between 0 and 255, so any resampling that mixes neighbours pulls both
    // towards mid-grey.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t value = x % 2 == 0 ? 0 : 255;
            auto* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = value;
            pixel[3] = 255;
        }
    }
    const gfx::Image stripes = gfx::Image::fromRGBA8(
        rgba, width, height, static_cast<std::size_t>(width) * 4, gfx::AlphaMode::Straight);
    const auto screen = pushCropScreen(stripes);
    ASSERT_EQ(screen->imageToCrop().pixelWidth(), width);
    gfx::Image delivered;
    screen->setCropCompletion([&](const gfx::Image& image) { delivered = image; });
    screen->donePressed();
    runUntilIdle();
    ASSERT_EQ(delivered.pixelWidth(), width);
    ASSERT_EQ(delivered.pixelHeight(), height);
    int sharp = 0;
    int checked = 0;
    // Steps of 97 rows and 61 columns sample both even and odd columns, staying 10 pixels in from
    // the borders.
    for (int y = 10; y < height - 10; y += 97) {
        for (int x = 10; x < width - 10; x += 61) {
            const int a = kittest::pixel(delivered, x, y)[1];
            const int b = kittest::pixel(delivered, x + 1, y)[1];
            // Adjacent columns still differing by more than 200 levels mean no averaging took
            // place: a 0/255 pair averaged comes to about 128 for both.
            sharp += std::abs(a - b) > 200 ? 1 : 0;
            ++checked;
        }
    }
    // Every sample must be sharp; a single blurred one fails the test.
    EXPECT_EQ(sharp, checked);
}

TEST_F(CropScreenTest, UsageAxisButtonsAndResetFollowTheScreen) {
    const auto screen = pushCropScreen(gridPhoto(1000, 800));
    // Square on and off: a free crop.
    screen->navigationBarView()->aspectRatioPressed();
    // The usage value goes from 1 with the square on to 2 once it is turned off again.
    EXPECT_EQ(screen->cropUsage(), 1u);
    screen->navigationBarView()->aspectRatioPressed();
    EXPECT_EQ(screen->cropUsage(), 2u);

    turn(*screen, TSNCropRotationContext::StateZ, 10);
    turn(*screen, TSNCropRotationContext::StateY, 12);
    // The Z transform is kept so that the reset of Y below can be shown to leave Z untouched.
    const auto zTransform = screen->cropView()->backImageView()->layer()->transform();
    // Switching to X shows the X angle, which was never set, so the dial reads 0.
    screen->rotationPressed(*screen->rotationButtonX());
    EXPECT_EQ(screen->context()->currentState, TSNCropRotationContext::StateX);
    EXPECT_NEAR(screen->rotationSliderBarView()->angle(), 0, 1e-12);
    EXPECT_EQ(screen->context()->imageNameForButtonY(), "perspective_right_rev_icon");
    // Back on Y, the dial shows the 12 degrees set earlier.
    screen->rotationPressed(*screen->rotationButtonY());
    EXPECT_NEAR(screen->rotationSliderBarView()->angle(), 12 * kDeg, 1e-6);
    // Reset clears only the current axis: Y goes to 0, while Z keeps 10 degrees and its transform.
    screen->rotationSliderBarResetPressed(*screen->rotationSliderBarView());
    EXPECT_EQ(screen->context()->angleY, 0);
    EXPECT_TRUE(screen->cropView()->rotationY()->layer()->transform().isIdentity());
    EXPECT_EQ(screen->cropView()->backImageView()->layer()->transform(), zTransform);
    EXPECT_NEAR(screen->context()->angleZ, 10 * kDeg, 1e-12);
}

class CropShortPhoneTest : public CropTest {
protected:
    CropShortPhoneTest() : CropTest("phone-480") {}
};

TEST_F(CropShortPhoneTest, TheBarsAndThePictureFitTheShortPhone) {
    // One landscape photo and one tall portrait photo, the latter being the one most likely to
    // crowd the bars.
    for (const gfx::Size photo : {gfx::Size(1000, 800), gfx::Size(600, 1800)}) {
        SCOPED_TRACE(photo.height);
        const auto screen = pushCropScreen(
            gridPhoto(static_cast<int>(photo.width), static_cast<int>(photo.height)));
        runFor(1);
        const auto faults = testsupport::ScreenFit::faults(*m_window);
        EXPECT_TRUE(faults.empty()) << testsupport::ScreenFit::describe(faults);
        // The picture lies between the two bars.
        const auto inWindow = [&](const kit::View& view) {
            // Both the picture and the bars go into window coordinates, so their edges can be
            // compared directly.
            return view.convertRectTo(view.bounds(), m_window.get());
        };
        const gfx::Rect picture = inWindow(*screen->cropView()->backImageView());
        // The tolerances of 1e-9 only absorb floating-point error from the conversions.
        EXPECT_GE(picture.minY(), inWindow(*screen->navigationBarView()).maxY() - 1e-9);
        EXPECT_LE(picture.maxY(), inWindow(*screen->rotationSliderBarView()).minY() + 1e-9);
        EXPECT_GE(picture.minX(), -1e-9);
        // The right edge must not go past x = 320.
        EXPECT_LE(picture.maxX(), 320 + 1e-9);
        m_container->popChildViewController();
        runFor(1);
    }
}

TEST_F(CropScreenTest, ReanchoringAtASignChangeKeepsTheTiltedViewOnItsRectangle) {
    const auto screen = pushCropScreen(gridPhoto(1000, 800));
    const auto& view = screen->cropView()->rotationY();
    // The sign alternates four times, so reanchoring happens on each change; the last angle is
    // -10.
    for (const double degrees : {10.0, -10.0, 10.0, -10.0}) {
        turn(*screen, TSNCropRotationContext::StateY, degrees);
    }
    // At -10 the left edge stays in place: the view's left side is still at x = 0.
    const auto box = view->layer()->frame();
    EXPECT_NEAR(box.minX(), 0, 1e-9);
    turn(*screen, TSNCropRotationContext::StateY, 10);
    // At +10 the anchor moves to the right side, whose edge must sit at the view's own width.
    EXPECT_NEAR(view->layer()->frame().maxX(), view->bounds().size.width, 1e-9);
}

// While the dial tilts the picture, the photo layer draws it and the image view stays hidden;
// flat again, the image view takes over. Every frame drawn in parts (only what changed) must
// equal the same frame drawn whole: a tilt that leaves stale picture behind fails here, and so
// does a picture left in its quicker in-motion form once the finger leaves the dial.
TEST_F(CropScreenTest, TiltFramesDrawnInPartsMatchWholeFrames) {
    const auto screen = pushCropScreen(gridPhoto(1000, 800));
    const auto& crop = screen->cropView();
    const double scale = kit::Screen::main().scale();
    const gfx::Size points = kit::Screen::main().bounds().size;
    // An opaque bitmap the size of the whole screen in device pixels; partial redraws keep
    // accumulating into it.
    gfx::BitmapContext frame(int(std::lround(points.width * scale)),
                             int(std::lround(points.height * scale)), gfx::Opacity::Opaque, scale);
    kit::Window& window = *m_window;
    // The first call draws the whole screen, so later calls only draw what changed on top of it.
    window.renderChanges(frame.canvas());
    // An axis of -1: the finger only leaves the dial (or touches it again), nothing turns.
    const struct {
        int axis;
        double degrees;
        bool tilted;
        bool held;
    } steps[] = {
        {TSNCropRotationContext::StateY, 12, true, true},
        {TSNCropRotationContext::StateY, 25, true, true},
        {-1, 0, true, false},
        {TSNCropRotationContext::StateX, -18, true, false},
        {-1, 0, true, true},
        {TSNCropRotationContext::StateY, -20, true, true},
        {TSNCropRotationContext::StateZ, 8, true, true},
        {-1, 0, true, false},
        {TSNCropRotationContext::StateY, 0, true, false},
        {TSNCropRotationContext::StateX, 0, false, false},
    };
    // Begin and end rotation are sent only when the held state changes, in the same way as a
    // finger arriving on or leaving the dial.
    bool held = false;
    for (const auto& step : steps) {
        if (step.held != held) {
            held = step.held;
            if (held) {
                screen->rotationSliderBarDidBeginRotation(*screen->rotationSliderBarView());
            } else {
                screen->rotationSliderBarDidEndRotation(*screen->rotationSliderBarView());
            }
        }
        if (step.axis >= 0) {
            turn(*screen, step.axis, step.degrees);
        }
        runUntilIdle();
        EXPECT_EQ(crop->backImageView()->isHidden(), step.tilted) << step.degrees;
        EXPECT_EQ(crop->photoLayer()->isHidden(), !step.tilted) << step.degrees;
        // The photo layer's in-motion form must follow the finger, not the tilt.
        EXPECT_EQ(crop->photoLayer()->isMoving(), held) << step.degrees;
        window.renderChanges(frame.canvas());
        // The whole frame is rendered afresh each time, while parts holds the accumulated partial
        // redraws.
        const gfx::Image whole = window.renderImage(scale);
        const gfx::Image parts = frame.makeImage(scale);
        ASSERT_EQ(parts.pixelWidth(), whole.pixelWidth());
        int differing = 0;
        // Every second pixel and row; a channel more than 2 levels off marks the pixel, and break
        // counts each pixel once.
        for (int y = 0; y < whole.pixelHeight(); y += 2) {
            for (int x = 0; x < whole.pixelWidth(); x += 2) {
                const auto a = kittest::pixel(whole, x, y);
                const auto b = kittest::pixel(parts, x, y);
                for (int c = 0; c < 3; ++c) {
                    if (std::abs(a[c] - b[c]) > 2) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0) << "axis " << step.axis << " at " << step.degrees;
    }
}

TEST_F(CropScreenTest, ACancelledTouchEndsTheFrameHighlight) {
    const auto screen = pushCropScreen(gridPhoto(1000, 800));
    const auto& shape = screen->cropView()->shapeView();
    // The shape's top-left corner in window coordinates, where a touch grabs the frame.
    const gfx::Point corner = shape->convertPointTo(gfx::Point{0, 0}, nullptr);
    m_fingers.down(1, corner);
    EXPECT_TRUE(shape->isHighlighted());
    m_fingers.cancel(1);
    EXPECT_FALSE(shape->isHighlighted());
    // An active edge of 0 after cancelling means no edge stays grabbed.
    EXPECT_EQ(shape->activeEdge(), 0);
}

TEST_F(CropScreenTest, DraggingTheLeftEdgeKeepsTheImageStill) {
    const auto screen = pushCropScreen(gridPhoto(2000, 1500));
    const auto& crop = screen->cropView();
    runFor(2);
    const auto& shape = crop->shapeView();
    const gfx::Point left =
        shape->convertPointTo(gfx::Point{0, shape->bounds().size.height / 2}, nullptr);
    const double before = crop->scrollView()->contentOffset().x;
    // A drag of 60 points inwards in 12 steps over 0.4 seconds.
    m_fingers.drag(left, left + gfx::Point{60, 0}, 12, 0.4);
    // The content offset must change by as much as the frame's left edge, less 15, so the picture
    // does not move on screen while the edge does.
    EXPECT_NEAR(shape->frame().minX() - 15, crop->scrollView()->contentOffset().x - before, 1.0);
    // The edge must actually have moved in, by more than 40 points.
    EXPECT_GT(shape->frame().minX(), 40);
}

TEST_F(CropScreenTest, BackRemovesTheScreenWithoutCompleting) {
    const auto screen = pushCropScreen(gridPhoto(1000, 800));
    bool completed = false;
    screen->setCropCompletion([&](const gfx::Image&) { completed = true; });
    turn(*screen, TSNCropRotationContext::StateZ, 10);
    // Back from the navigation bar, with a turn pending, must neither complete nor leave the
    // screen pushed.
    screen->navigationBarView()->backPressed();
    runFor(1);
    EXPECT_EQ(m_container->currentPushController(), nullptr);
    EXPECT_FALSE(completed);
}

/// Whether some layer of `layer`'s shown tree (hidden and transparent subtrees and layers
/// without a size left out) waits for its backing to be drawn.
bool cropScreenWaitsForDrawing(const kit::Layer& layer) {
    // A hidden or fully transparent layer shows nothing, so its whole subtree is left out.
    if (layer.isHidden() || layer.opacity() <= 0) {
        return false;
    }
    // A layer without size draws nothing, so a pending display on it does not count.
    if (layer.needsDisplay() && !layer.bounds().isEmpty()) {
        return true;
    }
    const auto sublayers = layer.sublayers();
    return std::any_of(sublayers.begin(), sublayers.end(),
                       [](const auto& sublayer) { return cropScreenWaitsForDrawing(*sublayer); });
}

// A screen readied to be shown is made and laid out at once, drawn a frame later and handed
// over a frame after that, so the frame that shows it draws none of its backings. A screen gone
// meanwhile is never handed over.
TEST_F(CropScreenTest, AScreenReadiedToShowIsBuiltThenDrawnThenHandedOverFrameByFrame) {
    // One frame at 60 Hz.
    const double frame = 1.0 / 60;
    auto screen = TSNCropViewController::controllerWithImageToCrop(gridPhoto(1000, 800));
    int handed = 0;
    // Preparing loads and lays out the view at once; the callback comes only after two frames.
    screen->prepareToShow([&] { ++handed; });
    ASSERT_TRUE(screen->isViewLoaded());
    EXPECT_GT(screen->cropView()->bounds().width(), 0);
    // A non-zero frame for the shape shows that the picture was already fitted during preparation.
    EXPECT_GT(screen->cropView()->shapeView()->frame().width(), 0); // the picture is fitted
    EXPECT_TRUE(cropScreenWaitsForDrawing(*screen->view()->layer()));
    EXPECT_EQ(handed, 0);

    // After one frame every backing is drawn, but the screen is not yet handed over.
    runFor(frame);
    EXPECT_FALSE(cropScreenWaitsForDrawing(*screen->view()->layer()));
    EXPECT_EQ(handed, 0);
    runFor(frame);
    EXPECT_EQ(handed, 1);
    // The callback fires once only, however long the run loop goes on.
    runFor(1);
    EXPECT_EQ(handed, 1);

    int late = 0;
    auto gone = TSNCropViewController::controllerWithImageToCrop(gridPhoto(400, 300));
    gone->prepareToShow([&] { ++late; });
    // Dropping the only reference before the frames run must cancel the hand-over.
    gone.reset();
    runFor(1);
    EXPECT_EQ(late, 0);
}

TEST(CropScreenCopy, IsTheWholePictureResampledWithoutSeamsBetweenItsBands) {
    // The copy is painted in bands of rows on several threads; it must be the picture resampled
    // as one (no band left blank, shifted or cut at its edges), whatever the bands' number.
    struct Case {
        int width;
        int height;
        double limit;
    };
    // Odd sizes and the small 700 x 130 case with a limit of 101 change how many rows each band
    // gets.
    for (const Case c : {Case{2048, 1536, 1334}, Case{1999, 1333, 1334}, Case{900, 2047, 1334},
                         Case{700, 130, 101}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const gfx::Image photo = gridPhoto(c.width, c.height, 1, 37, 15);
        const gfx::Image copy = TSNCropView::screenCopyOf(photo, c.limit);
        ASSERT_FALSE(copy.isNull());
        // The long side is fitted exactly to the limit.
        ASSERT_EQ(std::max(copy.pixelWidth(), copy.pixelHeight()), c.limit);
        const gfx::Image whole = photo.resized(copy.pixelWidth(), copy.pixelHeight());
        // The copy keeps the photo's size in points while having fewer pixels.
        EXPECT_DOUBLE_EQ(copy.size().width, photo.size().width);
        // Compared with a single resize of the whole photo, no pixel may be more than 2 levels
        // off; a blank or shifted band would be far more.
        EXPECT_LE(differenceOf(copy, whole).largest, 2);
    }
}

TEST_F(CropScreenTest, APreparedPictureIsShownAsReadiedWithoutScalingAgain) {
    // The roll readies a picked photo on a worker; the screen must show that copy as it is and
    // look exactly as when it makes the copy itself.
    const gfx::Image photo = gridPhoto(2000, 1500);
    const auto own = pushCropScreen(photo);
    const gfx::Image ownCopy = own->cropView()->screenCopy();
    const gfx::Image ownShot = windowShot();
    m_container->popChildViewController();
    runFor(1);

    const auto prepare = TSNCropViewController::picturePreparer();
    TSNCropPicture picture;
    // Preparing on another thread shows that the preparer does not need the main thread; join
    // comes before the result is read.
    std::thread worker([&] { picture = prepare(photo); });
    worker.join();
    ASSERT_FALSE(picture.screenCopy.isNull());
    ASSERT_EQ(picture.screenCopy.pixelWidth(), ownCopy.pixelWidth());
    ASSERT_EQ(picture.screenCopy.pixelHeight(), ownCopy.pixelHeight());
    EXPECT_EQ(picture.screenCopy.scale(), ownCopy.scale());
    // The own copy must be smaller than the photo, or the comparison below would only compare the
    // photo with itself.
    EXPECT_LT(ownCopy.pixelWidth(), photo.pixelWidth()); // a copy was made, not the photo
    for (int y = 0; y < ownCopy.pixelHeight(); y += 3) {
        for (int x = 0; x < ownCopy.pixelWidth(); x += 3) {
            ASSERT_EQ(kittest::pixel(picture.screenCopy, x, y), kittest::pixel(ownCopy, x, y))
                << x << "," << y;
        }
    }

    const auto screen = TSNCropViewController::controllerWithPreparedPicture(picture);
    // The render work runs inline, so that runUntilIdle sees its results at once.
    screen->setRenderExecutor([](std::function<void()> work) { work(); });
    m_container->pushChildViewController(screen);
    runUntilIdle();
    EXPECT_EQ(screen->imageToCrop().pixels(), picture.image.pixels());
    EXPECT_EQ(screen->cropView()->screenCopy().pixels(), picture.screenCopy.pixels());
    const gfx::Image shot = windowShot();
    ASSERT_EQ(shot.pixelWidth(), ownShot.pixelWidth());
    // Every second pixel of the whole window must be identical to the screen that made its own
    // copy.
    for (int y = 0; y < shot.pixelHeight(); y += 2) {
        for (int x = 0; x < shot.pixelWidth(); x += 2) {
            ASSERT_EQ(kittest::pixel(shot, x, y), kittest::pixel(ownShot, x, y)) << x << "," << y;
        }
    }
}

} // namespace
} // namespace croptest
