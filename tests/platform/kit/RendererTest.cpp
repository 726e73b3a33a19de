// Rendering of layer trees: pixel probes for compositing rules, perspective warps, caches,
// snapshots, and golden pictures of composed trees.

#include "KitTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/GradientLayer.h"
#include "platform/kit/Renderer.h"
#include "platform/kit/ShapeLayer.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using kit::Layer;
using kit::Renderer;
using kittest::kBlack;
using kittest::kBlue;
using kittest::kClear;
using kittest::kGreen;
using kittest::kRed;
using kittest::kWhite;
using kittest::near;
using kittest::pixel;

// Builds a plain layer from a frame and a background colour; both the roots and the probed
// children are made with it, so a probe shows a flat colour unless compositing changes it.
std::shared_ptr<Layer> box(const gfx::Rect& frame, const gfx::Color& color) {
    auto layer = Layer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

/// A root of `w` x `h` points with a background, rendered at scale 1 (one pixel a point).
std::shared_ptr<Layer> root(double w, double h, const gfx::Color& color = gfx::Color::white()) {
    return box({0, 0, w, h}, color);
}

// Renders the layer's own bounds into an opaque image at `scale`; with a root at the origin and
// scale 1, pixel (x, y) is the colour at point (x, y).
gfx::Image render(Layer& layer, double scale = 1) {
    return Renderer::renderToImage(layer, layer.bounds(), scale, gfx::Opacity::Opaque);
}

// These are the colours given to layers; the kittest `k…` names are the pixel values that `near`
// compares probes against.
const gfx::Color kRedColor(1, 0, 0);
const gfx::Color kGreenColor(0, 1, 0);
const gfx::Color kBlueColor(0, 0, 1);

class RendererTest : public kittest::KitTest {};

TEST_F(RendererTest, OpacityGroupCompositesChildrenAsOnePicture) {
    // Two overlapping opaque children in a half-transparent parent: the overlap shows only the
    // front child at half strength...
    auto scene = root(100, 50);
    // The group draws nothing itself, so all its colour comes from its two children, flattened
    // first and then faded as one.
    auto group = Layer::make();
    group->setFrame({0, 0, 100, 50});
    group->setOpacity(0.5);
    group->addSublayer(box({0, 0, 60, 50}, kRedColor));
    group->addSublayer(box({40, 0, 60, 50}, kBlueColor));
    scene->addSublayer(group);
    const gfx::Image grouped = render(*scene);
    // x = 50 lies in both children (red spans 0 to 60, blue 40 to 100) and blue was added last;
    // blue at half over white gives (0.5·0 + 0.5·255, the same, 255), which is (128, 128, 255).
    EXPECT_TRUE(near(pixel(grouped, 50, 25), {128, 128, 255, 255}));
    // x = 10 is red only: half red over white is (255, 128, 128).
    EXPECT_TRUE(near(pixel(grouped, 10, 25), {255, 128, 128, 255}));

    // ...while per-child alpha lets the back child show through the front one.
    auto separate = root(100, 50);
    auto red = box({0, 0, 60, 50}, kRedColor);
    auto blue = box({40, 0, 60, 50}, kBlueColor);
    red->setOpacity(0.5);
    blue->setOpacity(0.5);
    separate->addSublayer(red);
    separate->addSublayer(blue);
    // Red at half over white is (255, 128, 128), and blue at half over that gives (0.5·255 ≈ 128,
    // 0.5·128 = 64, 0.5·128 + 0.5·255 ≈ 191), so red still tints the overlap.
    EXPECT_TRUE(near(pixel(render(*separate), 50, 25), {128, 64, 191, 255}));
}

TEST_F(RendererTest, HiddenAndTransparentSubtreesAreSkipped) {
    // Both hiding and zero opacity must drop the whole subtree, including the blue child, whose
    // own opacity stays 1.
    for (const bool hide : {true, false}) {
        auto scene = root(20, 20);
        auto parent = box({0, 0, 20, 20}, kRedColor);
        parent->addSublayer(box({5, 5, 10, 10}, kBlueColor));
        if (hide) {
            parent->setHidden(true);
        } else {
            parent->setOpacity(0);
        }
        scene->addSublayer(parent);
        const gfx::Image image = render(*scene);
        // (10, 10) lies in the blue child and (1, 1) only in the red parent; both must show the
        // white root.
        EXPECT_TRUE(near(pixel(image, 10, 10), kWhite));
        EXPECT_TRUE(near(pixel(image, 1, 1), kWhite));
    }
}

TEST_F(RendererTest, RoundedClipBorderAndZOrder) {
    // A black root makes any pixel cut away by the rounded clip easy to tell from the card's own
    // colours.
    auto scene = root(100, 100, gfx::Color::black());
    auto card = box({0, 0, 100, 100}, kGreenColor);
    card->setCornerRadius(30);
    card->setMasksToBounds(true);
    card->setBorderWidth(6);
    card->setBorderColor(gfx::Color::white());
    // Once the red sublayer covers the card, the only green pixels left must come from `high`.
    card->addSublayer(box({0, 0, 100, 100}, kRedColor)); // fills the card, corners included
    auto low = box({40, 40, 30, 30}, kBlueColor);
    auto high = box({55, 55, 30, 30}, kGreenColor);
    // Z position decides drawing order over insertion order: higher values draw later, on top.
    low->setZPosition(2);
    high->setZPosition(1); // added last but drawn under `low`
    card->addSublayer(low);
    card->addSublayer(high);
    scene->addSublayer(card);
    const gfx::Image image = render(*scene);

    // (3, 3) is inside the square frame but outside the 30-point corner arc, so masksToBounds must
    // clip the red sublayer there as well.
    EXPECT_TRUE(near(pixel(image, 3, 3), kBlack));  // clipped corner
    // The 6-point border is drawn after the sublayers, so at x = 2 it covers the red fill.
    EXPECT_TRUE(near(pixel(image, 2, 50), kWhite)); // border over the red sublayer
    EXPECT_TRUE(near(pixel(image, 20, 50), kRed));  // content inside the border
    // (62, 62) lies in both `low` (40 to 70) and `high` (55 to 85), and (80, 80) lies only in
    // `high`.
    EXPECT_TRUE(near(pixel(image, 62, 62), kBlue)); // z-order: blue above green
    EXPECT_TRUE(near(pixel(image, 80, 80), kGreen));
}

TEST_F(RendererTest, ShapeLayerFillRulesAndStroke) {
    gfx::Path ring;
    ring.addRect({10, 10, 80, 80});
    // At (50, 50) both rectangles wind the same way: the winding count is 2, so non-zero fills it,
    // while even-odd sees two crossings and leaves it empty.
    ring.addRect({30, 30, 40, 40}); // same direction: non-zero fills it, even-odd cuts it out
    // The same path, fill and stroke are drawn once per fill rule; only the probe at the centre
    // may differ between the two passes.
    for (const auto rule : {gfx::FillRule::EvenOdd, gfx::FillRule::NonZero}) {
        auto scene = root(100, 100);
        auto shape = kit::ShapeLayer::make();
        shape->setFrame({0, 0, 100, 100});
        shape->setPath(ring);
        shape->setFillColor(kRedColor);
        shape->setFillRule(rule);
        shape->setStrokeColor(kBlueColor);
        shape->setLineWidth(4);
        scene->addSublayer(shape);
        const gfx::Image image = render(*scene);
        EXPECT_TRUE(near(pixel(image, 20, 50), kRed));
        EXPECT_TRUE(near(pixel(image, 50, 50), rule == gfx::FillRule::EvenOdd ? kWhite : kRed));
        // x = 10 lies on the outer rectangle's edge, and the stroke is drawn over the fill there.
        EXPECT_TRUE(near(pixel(image, 10, 50), kBlue)); // the stroke on the outer edge
        EXPECT_TRUE(near(pixel(image, 5, 5), kWhite));
    }
}

TEST_F(RendererTest, StrokeEndTrimsTheStrokeOnly) {
    auto scene = root(100, 20);
    auto shape = kit::ShapeLayer::make();
    // The shape has no frame set; the path's points are probed directly as scene pixels.
    gfx::Path line;
    line.moveTo({0, 10});
    line.lineTo({100, 10});
    shape->setPath(line);
    shape->setFillColor(gfx::Color::clear());
    shape->setStrokeColor(kBlueColor);
    shape->setLineWidth(6);
    // Only the first half of the path's length is stroked, 0 to 50 along the line; an empty fill
    // leaves the stroke as the only thing drawn.
    shape->setStrokeEnd(0.5);
    scene->addSublayer(shape);
    const gfx::Image image = render(*scene);
    EXPECT_TRUE(near(pixel(image, 25, 10), kBlue));
    // x = 75 is past the trimmed end, so the background shows there.
    EXPECT_TRUE(near(pixel(image, 75, 10), kWhite));
}

TEST_F(RendererTest, GradientReachesItsEndColoursAtItsEndPoints) {
    // A width of 101 puts pixel 0 and pixel 100 at the two ends and pixel 50 exactly halfway,
    // where red and blue mix 50/50 to about (128, 0, 128).
    auto scene = root(101, 10);
    auto gradient = kit::GradientLayer::make();
    gradient->setFrame({0, 0, 101, 10});
    gradient->setColors({kRedColor, kBlueColor});
    // Start and end points are unit coordinates of the layer: (0, 0.5) to (1, 0.5) runs left to
    // right through the middle row.
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    scene->addSublayer(gradient);
    const gfx::Image image = render(*scene);
    EXPECT_TRUE(near(pixel(image, 0, 5), kRed, 4));
    EXPECT_TRUE(near(pixel(image, 100, 5), kBlue, 4));
    EXPECT_TRUE(near(pixel(image, 50, 5), {128, 0, 128, 255}, 4));
}

TEST_F(RendererTest, MaskAlphaCutsTheLayerAndEvenOddMakesHoles) {
    auto scene = root(100, 100);
    auto content = box({0, 0, 100, 100}, kRedColor);
    content->addSublayer(box({50, 0, 50, 100}, kBlueColor)); // the mask covers sublayers too
    auto mask = kit::ShapeLayer::make();
    mask->setFrame({0, 0, 100, 100});
    gfx::Path path = gfx::Path::ellipse({0, 0, 100, 100});
    // Even-odd makes the inner circle (35 to 65) a hole in the outer one, so the mask is a ring.
    path.addEllipse({35, 35, 30, 30});
    mask->setPath(path);
    mask->setFillRule(gfx::FillRule::EvenOdd);
    content->setMask(mask);
    scene->addSublayer(content);
    const gfx::Image image = render(*scene);
    // (3, 3) is about 66 points from the centre (50, 50), beyond the outer radius of 50.
    EXPECT_TRUE(near(pixel(image, 3, 3), kWhite)); // outside the circle
    // (20, 50) and (80, 50) are 30 points from the centre, between the inner radius of 15 and the
    // outer radius of 50.
    EXPECT_TRUE(near(pixel(image, 20, 50), kRed)); // inside the ring
    EXPECT_TRUE(near(pixel(image, 80, 50), kBlue));
    EXPECT_TRUE(near(pixel(image, 50, 50), kWhite)); // the hole

    // A half-transparent mask halves the layer.
    auto faded = root(10, 10);
    auto layer = box({0, 0, 10, 10}, kRedColor);
    // The mask's colour is black but the layer stays red, so only the mask's alpha counts: half
    // alpha gives half red over white, (255, 128, 128).
    layer->setMask(box({0, 0, 10, 10}, gfx::Color(0, 0, 0, 0.5)));
    faded->addSublayer(layer);
    EXPECT_TRUE(near(pixel(render(*faded), 5, 5), {255, 128, 128, 255}));
}

// One mask setup: where the mask layer sits, how it is turned, and which path and fill rule it
// fills.
struct ShapeMaskCase {
    const char* name;
    gfx::Rect maskFrame;
    gfx::Path path;
    gfx::FillRule rule;
    gfx::AffineTransform transform;
};

// A mask that is one opaque fill of a path clips the layer to that path instead of cutting a
// picture of it: the pixels are those of the masked picture (made here by a mask that also
// holds an empty sublayer, which the clip does not stand for).
TEST_F(RendererTest, AShapeMaskClipsAsTheMaskedPictureWould) {
    gfx::Path hole;
    hole.addRect({0, 0, 100, 100});
    hole.addRect({20, 30, 40, 25});
    gfx::Path square;
    square.addRect({0, 0, 50, 50});
    gfx::Path soft;
    soft.addRect({10.5, 10.25, 60.5, 40.75});
    // The cases cover a hole made by the fill rule, a mask frame off the content's origin, a
    // rotated and scaled mask, and fractional edges that leave pixels only partly covered.
    const ShapeMaskCase cases[] = {
        {"a hole, even-odd", {0, 0, 100, 100}, hole, gfx::FillRule::EvenOdd, {}},
        {"a mask placed off the origin", {10, 5, 80, 80}, square, gfx::FillRule::NonZero, {}},
        {"a turned and scaled mask",
         {0, 0, 100, 100},
         square,
         gfx::FillRule::NonZero,
         gfx::AffineTransform::makeRotation(0.3).concatenating(
             gfx::AffineTransform::makeScale(1.5, 0.75))},
        {"edges between pixels", {0, 0, 100, 100}, soft, gfx::FillRule::NonZero, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the same scene both times; only `pictureMask` differs, so any pixel difference
        // comes from how the mask is applied.
        const auto draw = [&](bool pictureMask) {
            auto scene = root(100, 100);
            auto content = box({0, 0, 100, 100}, kRedColor);
            content->addSublayer(box({50, 0, 50, 100}, kBlueColor)); // cut too
            auto mask = kit::ShapeLayer::make();
            mask->setFrame(c.maskFrame);
            // An identity transform in the first, second and fourth cases leaves the mask where
            // its frame puts it.
            mask->setAffineTransform(c.transform);
            mask->setPath(c.path);
            mask->setFillRule(c.rule);
            if (pictureMask) {
                mask->addSublayer(Layer::make());
            }
            content->setMask(mask);
            scene->addSublayer(content);
            return render(*scene);
        };
        // The plain mask is one opaque fill, so it takes the clip path; the reference with the
        // empty sublayer is masked by a picture.
        const gfx::Image clipped = draw(false);
        const gfx::Image reference = draw(true);
        // Two overlapping drawings cut one by one differ from their cut picture only where the
        // path's edge covers part of a pixel, and there by at most a quarter of the colour.
        int edgePixels = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const auto want = pixel(reference, x, y);
                const auto got = pixel(clipped, x, y);
                // A pixel within 1 of white, red or blue is wholly inside or outside the mask;
                // only such pixels are held to a tolerance of 3.
                const bool whole =
                    near(want, kWhite, 1) || near(want, kRed, 1) || near(want, kBlue, 1);
                if (whole) {
                    ASSERT_TRUE(near(got, want, 3)) << x << "," << y;
                } else {
                    ++edgePixels;
                    // Partly covered pixels may differ by up to 72 per channel.
                    ASSERT_TRUE(near(got, want, 72)) << x << "," << y;
                }
            }
        }
        // Fewer than 400 of the 10,000 pixels may be edge pixels, so the mask edge must stay a
        // thin line rather than blurring whole regions.
        EXPECT_LT(edgePixels, 400);
    }
}

TEST_F(RendererTest, ShadowFallsByTheOffsetAndIsClippedAwayByMasksToBounds) {
    // Each check runs twice: once with the shadow taken from the layer's shape and once with an
    // explicit shadow path of the same bounds.
    for (const bool withPath : {false, true}) {
        auto scene = root(100, 100);
        auto card = box({20, 20, 40, 40}, kRedColor);
        card->setShadowOpacity(1);
        card->setShadowRadius(0);
        // With radius 0 and opacity 1 the shadow is a sharp black copy of the card (20 to 60)
        // moved to 40 to 80, so (70, 70) is shadow only, (30, 30) is the card and (90, 90) is
        // neither.
        card->setShadowOffset({20, 20});
        if (withPath) {
            card->setShadowPath(gfx::Path::rect({0, 0, 40, 40}));
        }
        scene->addSublayer(card);
        const gfx::Image image = render(*scene);
        EXPECT_TRUE(near(pixel(image, 70, 70), kBlack)) << withPath;
        EXPECT_TRUE(near(pixel(image, 30, 30), kRed));
        EXPECT_TRUE(near(pixel(image, 90, 90), kWhite));
        // Changing the same tree and rendering again must drop the shadow, since it lies outside
        // the card's bounds.
        card->setMasksToBounds(true);
        EXPECT_TRUE(near(pixel(render(*scene), 70, 70), kWhite));
    }
}

TEST_F(RendererTest, ContentsFollowTheGravity) {
    // A 20 x 10 picture: red left half, blue right half.
    gfx::BitmapContext bitmap(20, 10);
    bitmap.canvas().setFillColor(kRedColor);
    bitmap.canvas().fillRect({0, 0, 10, 10});
    bitmap.canvas().setFillColor(kBlueColor);
    bitmap.canvas().fillRect({10, 0, 10, 10});
    const gfx::Image picture = bitmap.makeImage();

    auto scene = root(100, 100);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 100, 100});
    layer->setContents(picture);
    // Fitting 20 x 10 into 100 x 100 while keeping the 2:1 ratio gives 100 x 50 at y = 25 to 75,
    // so (10, 10) stays white and the halves meet at x = 50.
    layer->setContentsGravity(kit::ContentsGravity::ResizeAspect); // 100 x 50, centred
    scene->addSublayer(layer);
    gfx::Image image = render(*scene);
    EXPECT_TRUE(near(pixel(image, 10, 10), kWhite));
    EXPECT_TRUE(near(pixel(image, 10, 50), kRed));
    EXPECT_TRUE(near(pixel(image, 90, 50), kBlue));

    // At its natural size the picture covers only x 0 to 20 and y 0 to 10 at scale 1.
    layer->setContentsGravity(kit::ContentsGravity::TopLeft); // 20 x 10 at the origin
    image = render(*scene);
    EXPECT_TRUE(near(pixel(image, 5, 5), kRed));
    EXPECT_TRUE(near(pixel(image, 15, 5), kBlue));
    EXPECT_TRUE(near(pixel(image, 25, 5), kWhite));
}

/// The picture of a 100 x 100 card (green, right half blue) turned about the y axis with
/// perspective, hung in a 300 x 200 scene with its centre at (150, 100).
struct PerspectiveScene {
    // The members are initialised in order before the constructor runs, so `card` and `tilt` exist
    // when the constructor wires them together.
    std::shared_ptr<Layer> scene = root(300, 200);
    std::shared_ptr<Layer> card = box({0, 0, 100, 100}, kGreenColor);
    gfx::Transform3D tilt = gfx::Transform3D::makePerspectiveRotationY(0.9, 0.004);

    PerspectiveScene() {
        // The card is set from a frame at the origin and then moved, so its centre lands on (150,
        // 100).
        card->setPosition({150, 100});
        card->addSublayer(box({50, 0, 50, 100}, kBlueColor));
        card->setTransform(tilt);
        scene->addSublayer(card);
    }
    /// Where a point of the card lands in the scene.
    gfx::Point map(gfx::Point local) const {
        // The tilt is applied about the card's centre, so the local point is first moved relative
        // to (50, 50) and the result moved onto the scene position (150, 100).
        return *tilt.apply(local - gfx::Point(50, 50)) + gfx::Point(150, 100);
    }
};

TEST_F(RendererTest, PerspectiveLayerIsWarpedWhereTheHomographyPredicts) {
    PerspectiveScene s;
    const gfx::Image image = render(*s.scene);
    auto probe = [&](gfx::Point local) {
        const gfx::Point p = s.map(local);
        // Mapped coordinates are truncated to the pixel that contains them.
        return pixel(image, static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // Each local probe is well inside its half of the card, away from the green/blue seam at x =
    // 50 and from the edges.
    EXPECT_TRUE(near(probe({25, 50}), kGreen, 4));
    EXPECT_TRUE(near(probe({75, 50}), kBlue, 4));
    EXPECT_TRUE(near(probe({10, 8}), kGreen, 4));
    EXPECT_TRUE(near(probe({92, 92}), kBlue, 4));
    // The near edge grows and the far edge shrinks: just outside the mapped corners is the
    // scene's background, although an affine picture of the same width would cover it.
    const gfx::Point farCorner = s.map({100, 0});
    EXPECT_TRUE(
        near(pixel(image, static_cast<int>(farCorner.x) - 2, static_cast<int>(farCorner.y) - 3),
             kWhite, 4));
    const gfx::Point nearTop = s.map({0, 0});
    const gfx::Point nearBottom = s.map({0, 100});
    // Unwarped, the card's left edge would run from y = 50 to 150; the perspective stretches it
    // beyond both ends.
    EXPECT_LT(nearTop.y, 50);
    EXPECT_GT(nearBottom.y, 150);
    EXPECT_TRUE(near(pixel(image, static_cast<int>(nearTop.x) + 3, static_cast<int>(nearTop.y) + 4),
                     kGreen, 4));
}

TEST_F(RendererTest, PerspectiveContainersPassTheirMapToTheContent) {
    // The content sits two containers deep; both containers carry perspective and draw
    // nothing themselves, so the content is warped once through the product of the maps.
    auto scene = root(300, 200);
    auto outer = Layer::make();
    outer->setFrame({100, 50, 100, 100});
    auto inner = Layer::make();
    inner->setFrame({0, 0, 100, 100});
    auto content = box({0, 0, 100, 100}, kRedColor);
    content->addSublayer(box({0, 50, 100, 50}, kBlueColor));
    // The two maps differ in axis and angle, so a wrong order or a missing factor would move the
    // probes.
    const auto y = gfx::Transform3D::makePerspectiveRotationY(0.5, 0.003);
    const auto x = gfx::Transform3D::makePerspectiveRotationX(0.4, 0.003);
    outer->setTransform(x);
    inner->setTransform(y);
    inner->addSublayer(content);
    outer->addSublayer(inner);
    scene->addSublayer(outer);
    const gfx::Image image = render(*scene);
    for (const auto& [local, expected] :
         {std::pair{gfx::Point(50, 20), kRed}, std::pair{gfx::Point(50, 80), kBlue},
          std::pair{gfx::Point(90, 10), kRed}, std::pair{gfx::Point(10, 90), kBlue}}) {
        // The probe goes through the tree's own conversion, which passes both containers'
        // transforms, and not through a product built by hand.
        const gfx::Point p = content->convertPointTo(local, scene.get());
        EXPECT_TRUE(near(pixel(image, static_cast<int>(p.x), static_cast<int>(p.y)), expected, 4))
            << local.x << "," << local.y;
    }
}

TEST_F(RendererTest, RasterizedSubtreeIsRedrawnAfterAChangeInside) {
    auto scene = root(50, 50);
    auto group = box({0, 0, 50, 50}, kRedColor);
    auto inner = box({10, 10, 20, 20}, kBlueColor);
    group->addSublayer(inner);
    // Rasterising turns the group and its child into one cached image that the first render fills.
    group->setShouldRasterize(true);
    scene->addSublayer(group);
    EXPECT_TRUE(near(pixel(render(*scene), 20, 20), kBlue));
    const gfx::Image cached = group->rasterCache().image;
    EXPECT_FALSE(cached.isNull());
    render(*scene);
    // A render with nothing changed must keep the same pixel storage, not make a new copy.
    EXPECT_TRUE(group->rasterCache().image.sharesPixelsWith(cached)); // reused
    // A change to a sublayer, not to the rasterised layer itself, must still invalidate the cache.
    inner->setBackgroundColor(kGreenColor);
    EXPECT_TRUE(near(pixel(render(*scene), 20, 20), kGreen));
}

TEST_F(RendererTest, SnapshotOfASubtreeEqualsThatPartOfTheWindow) {
    auto window = kit::Window::make({0, 0, 120, 80});
    window->setBackgroundColor(gfx::Color::white());
    auto panel = kit::View::make({20, 10, 60, 50});
    panel->setBackgroundColor(gfx::Color(0.2, 0.4, 0.8));
    auto badge = kit::View::make({10, 10, 30, 20});
    badge->setBackgroundColor(gfx::Color(1, 0.5, 0));
    badge->layer()->setCornerRadius(6);
    // The rounded, rotated badge gives the images edge pixels, so the exact comparison covers more
    // than flat fills.
    badge->setTransform(gfx::AffineTransform::makeRotation(0.3));
    panel->addSubview(badge);
    window->addSubview(panel);

    // At scale 2 the panel's frame (20, 10, 60, 50) covers pixels (40, 20) to (160, 120), the
    // region cropped below.
    const gfx::Image whole = window->renderImage(2);
    const gfx::Image snapshot = panel->snapshotImage();
    // The snapshot has 120 x 100 pixels for a 60 x 50 panel, so it is rendered at scale 2 as well.
    ASSERT_EQ(snapshot.pixelWidth(), 120);
    ASSERT_EQ(snapshot.pixelHeight(), 100);
    const gfx::Image part = whole.cropped({40, 20, 120, 100});
    // A tolerance of 0 requires every pixel of the snapshot to equal the crop of the full render.
    const auto difference = kit::compareImages(snapshot, part, 0);
    EXPECT_FALSE(difference.sizesDiffer);
    EXPECT_EQ(difference.mismatchedPixels, 0) << difference.maxChannelDifference;
}

TEST_F(RendererTest, GoldenComposedCards) {
    // The card's shadow, the ring's partial opacity and the clipped bar are all drawn over this
    // pale background.
    auto scene = root(160, 120, gfx::Color(0.93, 0.93, 0.95));
    auto card = box({12, 12, 90, 70}, gfx::Color(1, 1, 1));
    card->setCornerRadius(12);
    card->setShadowOpacity(0.5);
    card->setShadowRadius(4);
    card->setShadowOffset({0, 3});
    card->setBorderWidth(2);
    card->setBorderColor(gfx::Color(0.2, 0.3, 0.9));
    auto gradient = kit::GradientLayer::make();
    gradient->setFrame({8, 8, 74, 24});
    gradient->setColors({gfx::Color(1, 0.6, 0), gfx::Color(0.8, 0, 0.4)});
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    card->addSublayer(gradient);
    auto dots = kit::ShapeLayer::make();
    gfx::Path line;
    line.moveTo({8, 50});
    line.lineTo({82, 50});
    dots->setPath(line);
    dots->setFillColor(gfx::Color::clear());
    dots->setStrokeColor(gfx::Color(0.1, 0.1, 0.1));
    dots->setLineWidth(3);
    // Dashes are 6 points on and 4 points off along the 74-point line.
    dots->setLineDashPattern({6, 4});
    card->addSublayer(dots);
    scene->addSublayer(card);

    auto ring = kit::ShapeLayer::make();
    ring->setFrame({96, 40, 56, 56});
    gfx::Path rings = gfx::Path::ellipse({0, 0, 56, 56});
    // With even-odd fill the inner ellipse is a hole, so the ring's 0.8 opacity shows the
    // background through both the hole and the fill.
    rings.addEllipse({14, 14, 28, 28});
    ring->setPath(rings);
    ring->setFillRule(gfx::FillRule::EvenOdd);
    ring->setFillColor(gfx::Color(0.1, 0.7, 0.3));
    ring->setOpacity(0.8);
    ring->setTransform(gfx::Transform3D::makeRotationZ(0.4));
    scene->addSublayer(ring);

    auto clipped = box({20, 92, 120, 20}, gfx::Color(0.3, 0.3, 0.35));
    clipped->setCornerRadius(10);
    clipped->setMasksToBounds(true);
    // The bar starts at x = −10, so the clipped layer's left rounded corner cuts it.
    clipped->addSublayer(box({-10, 0, 70, 20}, gfx::Color(0.95, 0.8, 0.1)));
    scene->addSublayer(clipped);

    // Rendering at scale 2 puts the picture at 320 x 240 pixels.
    kittest::expectMatchesGolden(render(*scene, 2), "composed_cards");
}

TEST_F(RendererTest, GoldenPerspectiveCard) {
    // The constructor has already put the card in the scene; the corner radius, clip and red
    // square added afterwards are still drawn, because rendering happens only after them.
    PerspectiveScene s;
    s.card->setCornerRadius(10);
    s.card->setMasksToBounds(true);
    s.card->addSublayer(box({10, 10, 30, 30}, kRedColor));
    kittest::expectMatchesGolden(render(*s.scene, 1), "perspective_card");
}

} // namespace
