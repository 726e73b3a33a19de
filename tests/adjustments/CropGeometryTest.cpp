// The closed forms of the crop screen against hand-computed values.

#include "adjustments/TSNCropGeometry.h"
#include "adjustments/TSNCropOverlayView.h"
#include "adjustments/TSNCropRotationContext.h"
#include "adjustments/TSNCropShapeView.h"
#include "adjustments/TSNRotationSlider.h"
#include "adjustments/TSNRotationSliderBarView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace {

// kEps is the default tolerance, and kDeg converts degrees to radians.
constexpr double kEps = 1e-9;
const double kDeg = std::numbers::pi / 180;

// Checks all four rectangle fields within eps, so each mismatching field is reported on its own.
void expectRect(const gfx::Rect& actual, const gfx::Rect& expected, double eps = 1e-9) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, eps);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, eps);
    EXPECT_NEAR(actual.size.width, expected.size.width, eps);
    EXPECT_NEAR(actual.size.height, expected.size.height, eps);
}

// The expected scales are as follows. For 1000x500 at 30°, it is cos 30° + 2 sin 30° = 0.866 + 1 =
// 1.866, and -30° expects the same value. The square at 45° needs √2, and a quarter turn of
// 400x300 needs 4/3. No turn, or a zero width, gives 1.
TEST(CropGeometry, CoverScalesOfTheZTurn) {
    const struct {
        gfx::Size size;
        double degrees;
        double expected;
    } cases[] = {
        {{1000, 500}, 30, std::cos(30 * kDeg) + 2 * std::sin(30 * kDeg)}, // ~1.866
        {{1000, 500}, -30, 1.8660254037844386},
        {{400, 400}, 45, std::sqrt(2.0)},
        {{400, 300}, 90, 4.0 / 3},
        {{400, 300}, 0, 1},
        {{0, 300}, 10, 1}, // an empty size never divides
    };
    for (const auto& c : cases) {
        // The tolerance here is 1e-12, which is tighter than kEps.
        EXPECT_NEAR(TSNCropGeometry::coverScaleZ(c.size, c.degrees * kDeg), c.expected, 1e-12)
            << c.size.width << " x " << c.size.height << " at " << c.degrees;
    }
}

TEST(CropGeometry, TiltStretchUsesTheProjectedBox) {
    // Y tilt of 20 degrees about the right edge of a 300-point wide view: the left edge
    // x = -300 maps to -300 c / (1 - 300 e s), narrower than 300, so it is stretched back.
    const double e = gfx::kLayerPerspective;
    const double a = 20 * kDeg;
    const auto toParent = TSNCropGeometry::viewToParent(
        {300, 200}, {1, 0.5}, {300, 100}, gfx::Transform3D::makePerspectiveRotationY(a, e));
    const auto box = TSNCropGeometry::projectedBox(toParent, gfx::Rect(0, 0, 300, 200));
    ASSERT_TRUE(box);
    // The leading 300 moves the anchor-relative x into parent coordinates, and the right edge
    // stays at 300 on the rotation axis.
    const double left = 300 - 300 * std::cos(a) / (1 - 300 * e * std::sin(a));
    EXPECT_NEAR(box->minX(), left, kEps);
    EXPECT_NEAR(box->maxX(), 300, kEps);
    // The expected stretch is the view width over the projected width, 300 / (300 - left), which
    // is more than 1 here.
    EXPECT_NEAR(TSNCropGeometry::stretchToCover(300, box->size.width), 300 / (300 - left), kEps);
    // A 1024-point view swings wider than itself: no stretch.
    const auto wide = TSNCropGeometry::viewToParent(
        {1024, 768}, {1, 0.5}, {1024, 384}, gfx::Transform3D::makePerspectiveRotationY(a, e));
    const auto wideBox = TSNCropGeometry::projectedBox(wide, gfx::Rect(0, 0, 1024, 768));
    ASSERT_TRUE(wideBox);
    EXPECT_GT(wideBox->size.width, 1024);
    EXPECT_EQ(TSNCropGeometry::stretchToCover(1024, wideBox->size.width), 1);
    // When there is no projected box, the stretch is 1.
    EXPECT_EQ(TSNCropGeometry::stretchToCover(1024, std::nullopt), 1);
}

TEST(CropGeometry, LayoutImageAndFitShapeSizes) {
    // Fitting 1024x768 into 345x462 gives a zoom of 345/1024 and a height of 768*345/1024 =
    // 258.75. The top is (462 - 258.75)/2 = 101.625, plus 15, which gives 116.625.
    const auto fit = TSNCropGeometry::layoutImage({345, 462}, {1024, 768});
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->zoom, 345.0 / 1024, kEps);
    expectRect(fit->frame, {15, 116.625, 345, 258.75});
    EXPECT_FALSE(TSNCropGeometry::layoutImage({345, 462}, {0, 768}));

    // The factor is min(345/100, 462/200) = min(3.45, 2.31) = 2.31, giving 231x462. That is
    // centred at x = 15 + (345 - 231)/2 = 72.
    const auto refit = TSNCropGeometry::fitShapeSizes({15, 15, 345, 462}, {100, 200});
    ASSERT_TRUE(refit);
    EXPECT_NEAR(refit->factor, 2.31, kEps);
    expectRect(refit->frame, {72, 15, 231, 462});
    // A zero shape size or a zero-width limit gives no result.
    EXPECT_FALSE(TSNCropGeometry::fitShapeSizes({15, 15, 345, 462}, {0, 0}));
    EXPECT_FALSE(TSNCropGeometry::fitShapeSizes({15, 15, 0, 462}, {100, 100}));
}

TEST(CropGeometry, OffsetCompensationAndTheShownCut) {
    // The left edge moves from 10 to 50, so the x offset grows by 40: 5 + 40 = 45, and y is
    // unchanged. When the origin stays where it was, as in the next call, no offset is returned.
    const auto moved =
        TSNCropGeometry::compensatedOffset({10, 10, 200, 100}, {5, 5}, {50, 10, 160, 100});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (gfx::Point{45, 5}));
    EXPECT_FALSE(TSNCropGeometry::compensatedOffset({10, 10, 200, 100}, {5, 5}, {10, 10, 50, 50}));

    // Everything shown: no cut.
    EXPECT_FALSE(TSNCropGeometry::visibleCropRect(1024, 345, {0, 0}, {345, 258.75}, {1024, 768}));
    // Zoomed in 2x: the cut is the shown quarter.
    const auto cut = TSNCropGeometry::visibleCropRect(1024, 690, {100, 50}, {345, 258.75},
                                                      {1024, 768});
    ASSERT_TRUE(cut);
    // k = 1024/690 maps content points back to image pixels, and both the offset and the shown
    // size are scaled by it.
    const double k = 1024.0 / 690;
    expectRect(*cut, {100 * k, 50 * k, 345 * k, 258.75 * k});
    // During a bounce past the left edge the cut stays on the picture.
    const auto bounce = TSNCropGeometry::visibleCropRect(1024, 690, {-20, 0}, {345, 258.75},
                                                         {1024, 768});
    ASSERT_TRUE(bounce);
    // The negative x offset is clamped to 0, and the 20 points outside the picture are taken off
    // the width.
    expectRect(*bounce, {0, 0, (345 - 20) * k, 258.75 * k});
}

TEST(CropRotationContext, TransformAnchorIconsAndDescription) {
    // A fresh context starts at state 0 with every angle at 0.
    TSNCropRotationContext context;
    EXPECT_EQ(context.angleForCurrentState(), 0);
    context.setAngleForCurrentState(1); // state 0: nothing
    EXPECT_EQ(context.angleZ + context.angleX + context.angleY, 0);
    EXPECT_TRUE(context.tsn_transform().isIdentity());

    const struct {
        int state;
        double angle;
        gfx::Point anchor;
    } anchors[] = {
        {TSNCropRotationContext::StateY, 0.1, {1, 0.5}},
        {TSNCropRotationContext::StateY, -0.1, {0, 0.5}},
        {TSNCropRotationContext::StateY, 0, {0, 0.5}},
        {TSNCropRotationContext::StateX, 0.1, {0.5, 0}},
        {TSNCropRotationContext::StateX, -0.1, {0.5, 1}},
        {TSNCropRotationContext::StateX, 0, {0.5, 1}},
        {TSNCropRotationContext::StateZ, 0.1, {0.5, 0.5}},
    };
    // Each case uses a fresh context. Y turns pin the right edge for a positive angle and the left
    // edge for zero or a negative one. X turns pin the top for a positive angle and the bottom
    // otherwise. Z turns use the centre.
    for (const auto& a : anchors) {
        TSNCropRotationContext c;
        c.currentState = a.state;
        c.setAngleForCurrentState(a.angle);
        EXPECT_EQ(c.tsn_anchorPoint(), a.anchor) << a.state << " " << a.angle;
    }

    context.currentState = TSNCropRotationContext::StateY;
    context.setAngleForCurrentState(0.5);
    // The expectation follows the projective divide: x' = cos(a)·x / w and y' = y / w, with w = 1
    // + e·sin(a)·x, for a = 0.5 and x = -100.
    const auto p = context.tsn_transform().apply(gfx::Point{-100, 40});
    ASSERT_TRUE(p);
    const double e = 0.0005000000237487257;
    const double w = 1 + e * std::sin(0.5) * -100;
    EXPECT_NEAR(p->x, std::cos(0.5) * -100 / w, 1e-12);
    EXPECT_NEAR(p->y, 40 / w, 1e-12);

    context.currentState = TSNCropRotationContext::StateZ;
    // The icon names are checked after switching to state Z, while angleY is still 0.5.
    EXPECT_EQ(context.imageNameForButtonZ(), "rotate_active_icon");
    EXPECT_EQ(context.imageNameForButtonY(), "perspective_right_rev_icon");
    EXPECT_EQ(context.imageNameForButtonX(), "perspective_left_icon");
    // description prints each angle with six decimals, in the order Z, X, Y.
    EXPECT_EQ(context.description(),
              "<TSNCropRotationContext: self.angleZ=0.000000, self.angleX=0.000000, "
              "self.angleY=0.500000>");
}

// Hit codes for a 200x100 shape run 1 to 8 clockwise from the top-left corner (2 top, 4 right, 6
// bottom, 8 left), and 0 means inside or too far out. (-20,50) still hits the left edge, while
// (-30,50) does not.
TEST(CropShape, HitCodes) {
    const gfx::Size size{200, 100};
    const struct {
        gfx::Point p;
        int code;
    } cases[] = {
        {{-10, 10}, 1}, {{100, 50}, 0}, {{190, -5}, 3}, {{210, 110}, 5}, {{-20, 90}, 7},
        {{-20, 50}, 8}, {{100, -10}, 2}, {{215, 50}, 4}, {{100, 110}, 6}, {{-30, 50}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TSNCropOverlayView::edgeAtPoint(c.p, size), c.code) << c.p.x << ", " << c.p.y;
    }
}

TEST(CropShape, FreeAndLockedDragSteps) {
    const gfx::Rect limit{15, 15, 345, 462};
    const gfx::Rect before{50, 100, 200, 100};
    const gfx::Point start{0, 0};
    // The right edge dragged far left stops 70 from the left side; the left edge far right
    // stops 70 from the right side.
    expectRect(*TSNCropShapeView::freeStep(4, before, start, {-500, 0}, limit), {50, 100, 70, 100});
    // The right side stays at 250, so the left edge stops at 250 - 70 = 180.
    expectRect(*TSNCropShapeView::freeStep(8, before, start, {500, 0}, limit), {180, 100, 70, 100});
    // The top-left corner beyond the limit's corner lands on it.
    expectRect(*TSNCropShapeView::freeStep(1, before, start, {-400, -400}, limit),
               {15, 15, 235, 185});
    // No edge: no step.
    EXPECT_FALSE(TSNCropShapeView::freeStep(0, before, start, {30, 30}, limit));

    const gfx::Rect box{100, 100, 200, 100};
    // A scale of 1.15 on 200x100 gives 230x115, anchored at the opposite corner (300,200), so the
    // origin is (70,85).
    EXPECT_NEAR(TSNCropShapeView::scaleForTranslation(1, box.size, {-20, -20}), 1.15, kEps);
    expectRect(*TSNCropShapeView::lockedStep(1, box, start, {-20, -20}, {0, 0, 1000, 1000}),
               {70, 85, 230, 115});
    // The top edge moved down by 10 gives 180x90, which is a scale of 0.9. The bottom stays at 200
    // and the horizontal centre stays at 200, so x = 110.
    expectRect(*TSNCropShapeView::lockedStep(2, box, start, {0, 10}, {0, 0, 1000, 1000}),
               {110, 110, 180, 90});
    // Pushed past the limit's right side: moved back inside, not squeezed.
    const auto pushed = TSNCropShapeView::lockedStep(5, box, start, {40, 0}, {0, 0, 320, 1000});
    ASSERT_TRUE(pushed);
    // The grown box is 220 wide and ends exactly on the limit's right side at 320.
    EXPECT_NEAR(pushed->maxX(), 320, kEps);
    EXPECT_NEAR(pushed->size.width, 220, kEps);
    // Wider than the limit: dropped.
    EXPECT_FALSE(TSNCropShapeView::lockedStep(5, box, start, {400, 0}, {0, 0, 320, 1000}));

    // With ratio 1, true grows the short side to 300 around the centre (y = -50), and false
    // shrinks the long side to 200 (x = 50).
    expectRect(TSNCropShapeView::aspectRect({0, 0, 300, 200}, 1, true), {0, -50, 300, 300});
    expectRect(TSNCropShapeView::aspectRect({0, 0, 300, 200}, 1, false), {50, 0, 200, 200});
}

TEST(RotationDial, OffsetAngleMappingAndLabel) {
    const double g = 22;
    // Offset 0 maps to -75°, and each step of g adds the per-step angle used in these
    // expectations. So 74 steps land just under 75°, and 37 steps land just under 0°.
    EXPECT_NEAR(TSNRotationSlider::angleForScrollOffset(0, g), -75, kEps);
    EXPECT_NEAR(TSNRotationSlider::angleForScrollOffset(10 * g, g), 10 * 2.0269999504089355 - 75,
                kEps);
    EXPECT_NEAR(TSNRotationSlider::angleForScrollOffset(74 * g, g), 74.99799633026123, 1e-9);
    EXPECT_NEAR(TSNRotationSlider::angleForScrollOffset(37 * g, g), -0.0010018348693847656,
                1e-12);
    // The inverse: 12.5° is 87.5 above -75, so it is divided by the per-step angle and multiplied
    // by g.
    EXPECT_NEAR(TSNRotationSlider::scrollOffsetForAngle(12.5, g), 87.5 / 2.0269999504089355 * g,
                kEps);

    const struct {
        double degrees;
        const char* text;
    } labels[] = {{0, "0.0\u02DA"},     {-0.2, "0.0\u02DA"},  {0.3, "0.5\u02DA"},
                  {-0.3, "-0.5\u02DA"}, {-54.73, "-54.5\u02DA"}, {-75, "-75.0\u02DA"},
                  {74.998, "75.0\u02DA"}, {12.5, "12.5\u02DA"}};
    // Labels round to the nearest half degree and show one decimal. For example, -0.2 shows 0.0
    // with no sign, -0.3 shows -0.5, -54.73 shows -54.5 and 74.998 shows 75.0.
    for (const auto& l : labels) {
        EXPECT_EQ(TSNRotationSliderBarView::angleText(l.degrees), l.text) << l.degrees;
    }
}

} // namespace
