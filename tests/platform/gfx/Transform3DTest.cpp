/*
 * Checks Transform3D, a planar transform that can carry perspective, by mapping points and
 * comparing them with results worked out by hand from the planar formulas. It also checks that
 * affine transforms survive a round trip through it, that inverses undo composed chains, that
 * points at or behind the eye (W ≤ 0) give no result, and that rect bounds come from the projected
 * corners. Every case relies on concat(t1, t2) applying t1 first and on apply returning an empty
 * optional when a point cannot be projected.
 */
#include "platform/gfx/Transform3D.h"

#include <gtest/gtest.h>

#include <numbers>

namespace gfx {
namespace {

// The float 0.0005 widened to double; the first test requires kLayerPerspective to equal it
// exactly, so these cases use the same perspective strength as layers.
constexpr double kE = 0.0005000000237487257; // 0.0005f widened

struct ProjectCase {
    const char* name;
    Transform3D transform;
    Point in;
    Point out; // computed by hand from the planar formulas
};

TEST(Transform3DTest, PerspectiveRotationsMapLikeTheFormulas) {
    // An exact comparison, so a change to kLayerPerspective makes every hand-computed value below
    // stale.
    EXPECT_EQ(kLayerPerspective, kE);
    const auto y = Transform3D::makePerspectiveRotationY(0.3, kE);
    const auto x = Transform3D::makePerspectiveRotationX(0.3, kE);
    const auto t = Transform3D::makeTranslation(10, 0);
    // Worked example for rotation about y: c = cos 0.3 ≈ 0.955336 and s ≈ 0.295520, so (100, 50)
    // has divisor 1 + 0.0005·0.29552·100 ≈ 1.014776, giving (95.5336, 50) / 1.014776 ≈ (94.1426,
    // 49.2720). Translating first moves x to 110 before the divide, giving ≈ 103.406; translating
    // afterwards just adds 10.
    const ProjectCase cases[] = {
        // (x, y) -> (c·x, y) / (1 + e·s·x)
        {"rotation about y", y, {100, 50}, {94.14259686246758, 49.27195701937116}},
        // (x, y) -> (x, c·y) / (1 - e·s·y)
        {"rotation about x", x, {100, 50}, {100.74429944011469, 48.122352663268956}},
        // concat(t1, t2) applies t1 first.
        {"translate then rotate about y",
         concat(t, y),
         {100, 50},
         {103.40628810429992, 49.2003171283112}},
        {"rotate about y then translate",
         concat(y, t),
         {100, 50},
         {104.14259686246758, 49.27195701937116}},
        {"y.translated prepends",
         y.translated(10, 0),
         {100, 50},
         {103.40628810429992, 49.2003171283112}},
        {"z rotation", Transform3D::makeRotationZ(std::numbers::pi / 2), {1, 0}, {0, 1}},
        {"centre of y rotation stays", y, {0, 37}, {0, 37}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mapped = c.transform.apply(c.in);
        // apply returns an empty optional when W ≤ 0, and none of these points comes near that.
        ASSERT_TRUE(mapped.has_value());
        EXPECT_NEAR(mapped->x, c.out.x, 1e-9);
        EXPECT_NEAR(mapped->y, c.out.y, 1e-9);
    }
}

TEST(Transform3DTest, AffineTransformsAgree) {
    // Rotation, scale and translation together exercise every entry of the affine matrix.
    const auto affine = AffineTransform::makeRotation(0.4).scaled(2, 0.5).translated(-3, 8);
    const auto h = Transform3D::fromAffine(affine);
    EXPECT_TRUE(h.isAffine());
    ASSERT_TRUE(h.toAffine().has_value());
    // Exact equality: converting to Transform3D and back must not perturb any coefficient.
    EXPECT_EQ(*h.toAffine(), affine);
    for (const Point p : {Point(0, 0), Point(12, -7), Point(-100, 33)}) {
        EXPECT_TRUE(approxEqual(*h.apply(p), affine.apply(p), 1e-9));
    }
    // Composition agrees with the affine one.
    const auto other = AffineTransform::makeTranslation(4, 5).rotated(1.1);
    EXPECT_TRUE(approxEqual(concat(h, Transform3D::fromAffine(other)),
                            Transform3D::fromAffine(concat(affine, other))));
    // A perspective transform is not affine; its affine part just drops the perspective.
    const auto y = Transform3D::makePerspectiveRotationY(0.3, kE);
    EXPECT_FALSE(y.isAffine());
    EXPECT_FALSE(y.toAffine().has_value());
    // The perspective terms here are about e·sin 0.3 ≈ 1.5e-4, so a 1e-3 tolerance accepts the
    // transform as affine while the default tolerance does not.
    EXPECT_TRUE(y.toAffine(1e-3).has_value());
    // The a coefficient of a rotation about y is the x scale cos 0.3.
    EXPECT_NEAR(y.affinePart().a, std::cos(0.3), 1e-15);
}

TEST(Transform3DTest, InverseUndoesComposedChains) {
    // Centres a 320 × 240 area on the origin, then mixes a z rotation, both perspective rotations
    // and an uneven scale, so the inverse must undo a full projective matrix.
    const Transform3D chain =
        concat(concat(Transform3D::makeTranslation(-160, -120), Transform3D::makeRotationZ(0.2)),
               concat(Transform3D::makePerspectiveRotationY(-0.35, kE),
                      concat(Transform3D::makeScale(1.2, 1),
                             Transform3D::makePerspectiveRotationX(0.25, kE))));
    const auto inverse = chain.inverted();
    ASSERT_TRUE(inverse.has_value());
    for (const Point p : {Point(0, 0), Point(320, 240), Point(17, 199), Point(300, 5)}) {
        const auto forward = chain.apply(p);
        ASSERT_TRUE(forward.has_value());
        const auto back = inverse->apply(*forward);
        ASSERT_TRUE(back.has_value());
        // Round trips through two projective divides lose more precision than a single map, hence
        // 1e-7 rather than 1e-9.
        EXPECT_NEAR(back->x, p.x, 1e-7);
        EXPECT_NEAR(back->y, p.y, 1e-7);
    }
    // A zero x scale makes the matrix singular, so no inverse exists.
    EXPECT_FALSE(Transform3D::makeScale(0, 2).inverted().has_value());
    EXPECT_FALSE(Transform3D::makePerspectiveRotationY(std::numbers::pi / 2, kE)
                     .inverted()
                     .has_value()); // cos = 0 collapses x
}

TEST(Transform3DTest, PointsAtOrBehindTheEyeAreReported) {
    // Quarter turn about y with e = 0.01: W = 1 + 0.01·x.
    const auto t = Transform3D::makePerspectiveRotationY(std::numbers::pi / 2, 0.01);
    // W = 1 + 0.01·(−99) = 0.01, still in front of the eye.
    EXPECT_TRUE(t.apply(Point(-99, 0)).has_value());
    EXPECT_FALSE(t.apply(Point(-100, 0)).has_value()); // W = 0
    EXPECT_FALSE(t.apply(Point(-150, 0)).has_value()); // W < 0
    // Index 2 of the homogeneous result is W: 1 + 0.01·(−150) = −0.5.
    const auto w = t.applyHomogeneous(Point(-150, 3));
    EXPECT_NEAR(w[2], -0.5, 1e-12);
    // The corner at x = −200 has W = −1, so the whole rect is reported as unprojectable even
    // though other corners lie in front.
    EXPECT_FALSE(t.apply(Rect(-200, 0, 300, 10)).has_value());
}

TEST(Transform3DTest, RectBoundsUseTheProjectedCorners) {
    // Worked example: with c = cos 0.5 ≈ 0.87758 and s ≈ 0.47943, the corner (200, 0) maps to
    // 175.517 / (1 + 0.0005·0.47943·200) ≈ 167.487. The x = 0 edge is the rotation centre and
    // keeps its height of 100, so it sets minX, minY and height.
    const auto t = Transform3D::makePerspectiveRotationY(0.5, kE);
    const auto box = t.apply(Rect(0, 0, 200, 100));
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->minX(), 0, 1e-9);
    EXPECT_NEAR(box->minY(), 0, 1e-9);
    EXPECT_NEAR(box->width(), 167.4867685734422, 1e-9);
    EXPECT_NEAR(box->height(), 100, 1e-9);
}

} // namespace
} // namespace gfx
