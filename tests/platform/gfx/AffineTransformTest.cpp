/*
 * Tests gfx::AffineTransform: the order of composition, inversion, mapping of rects and sizes, and
 * decomposition into rotation and scales. concat(t1, t2) applies t1 first. The scaled, translated
 * and rotated helpers apply their own step before the existing transform. Rotation follows y-down
 * screen coordinates.
 */
#include "platform/gfx/AffineTransform.h"

#include <gtest/gtest.h>

#include <numbers>

namespace gfx {
namespace {

constexpr double kPi = std::numbers::pi;

struct MapCase {
    const char* name;
    AffineTransform transform;
    Point in;
    Point out;
};

TEST(AffineTransformTest, OrderOfComposition) {
    const auto t = AffineTransform::makeTranslation(10, 0);
    const auto s = AffineTransform::makeScale(2, 3);
    const auto r = AffineTransform::makeRotation(kPi / 2);
    // Traced: translate then scale takes (1, 1) to (11, 1), then to (22, 3); scale then translate
    // takes it to (2, 3), then to (12, 3).
    const MapCase cases[] = {
        // concat(t1, t2): t1 first.
        {"translate then scale", concat(t, s), {1, 1}, {22, 3}},
        {"scale then translate", concat(s, t), {1, 1}, {12, 3}},
        // With y down, a quarter turn takes +x to +y (clockwise on screen).
        {"rotate", r, {1, 0}, {0, 1}},
        {"rotate then translate", concat(r, t), {1, 0}, {10, 1}},
        {"translate then rotate", concat(t, r), {1, 0}, {0, 11}},
        // The -ed helpers put their step first, like the phone's CGAffineTransformTranslate.
        {"scale.translated", s.translated(10, 0), {1, 1}, {22, 3}},
        {"translate.scaled", t.scaled(2, 3), {1, 1}, {12, 3}},
        {"translate.rotated", t.rotated(kPi / 2), {1, 0}, {10, 1}},
        {"identity", AffineTransform::identity(), {3, -4}, {3, -4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Approximate equality, because rotating by pi/2 leaves tiny cosine residues.
        EXPECT_TRUE(approxEqual(c.transform.apply(c.in), c.out))
            << c.transform.apply(c.in).x << ", " << c.transform.apply(c.in).y;
    }
}

TEST(AffineTransformTest, InverseUndoesTheTransform) {
    // Pure translation, a composed rotation, scale and translation, a general matrix, and a very
    // small scale whose determinant is still nonzero.
    const AffineTransform transforms[] = {
        AffineTransform::makeTranslation(5, -7),
        AffineTransform::makeRotation(0.7).scaled(2, -0.5).translated(3, 4),
        AffineTransform(1, 0.5, -0.25, 2, 10, 20),
        AffineTransform::makeScale(1e-6, 1e-6),
    };
    for (const auto& t : transforms) {
        const auto inverse = t.inverted();
        ASSERT_TRUE(inverse.has_value());
        // The inverse must undo the transform on either side.
        EXPECT_TRUE(approxEqual(concat(t, *inverse), AffineTransform::identity(), 1e-9));
        EXPECT_TRUE(approxEqual(concat(*inverse, t), AffineTransform::identity(), 1e-9));
    }
    EXPECT_FALSE(AffineTransform::makeScale(0, 1).inverted().has_value());
    // The determinant 1·4 − 2·2 is zero.
    EXPECT_FALSE(AffineTransform(1, 2, 2, 4, 0, 0).inverted().has_value()); // parallel columns
    // A NaN entry is refused rather than inverted.
    EXPECT_FALSE(AffineTransform(std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0)
                     .inverted()
                     .has_value());
}

TEST(AffineTransformTest, RectMapsToTheBoundingBoxOfItsCorners) {
    const double r2 = std::numbers::sqrt2;
    // The corners (0,0), (2,0), (0,2) and (2,2) turn to (0,0), (√2,√2), (−√2,√2) and (0,2√2);
    // their bounding box is x −√2..√2, y 0..2√2.
    EXPECT_TRUE(approxEqual(AffineTransform::makeRotation(kPi / 4).apply(Rect(0, 0, 2, 2)),
                            Rect(-r2, 0, 2 * r2, 2 * r2)));
    EXPECT_TRUE(
        approxEqual(AffineTransform::makeScale(-2, 1).translated(1, 1).apply(Rect(0, 0, 3, 4)),
                    Rect(-8, 1, 6, 4)));
    // A null rect stays null instead of becoming a real box.
    EXPECT_TRUE(AffineTransform::makeScale(2, 2).apply(Rect::null()).isNull());
    // Sizes are vectors: no translation.
    EXPECT_EQ(AffineTransform(1, 0, 0, 1, 50, 50).apply(Size(3, 4)), Size(3, 4));
    // A quarter turn takes (3, 4) to (3·0 − 4·1, 3·1 + 4·0) = (−4, 3).
    EXPECT_TRUE(approxEqual(AffineTransform::makeRotation(kPi / 2).apply(Size(3, 4)), Size(-4, 3)));
}

TEST(AffineTransformTest, Decomposition) {
    // Scale is applied before rotation here, and translation does not affect either reading.
    const auto t = AffineTransform::makeRotation(0.3).scaled(2, 3).translated(5, 5);
    EXPECT_NEAR(t.rotationAngle(), 0.3, 1e-12);
    EXPECT_NEAR(t.xScale(), 2, 1e-12);
    EXPECT_NEAR(t.yScale(), 3, 1e-12);
    // Angles beyond ±pi/2 come back with their sign.
    EXPECT_NEAR(AffineTransform::makeRotation(-2.5).rotationAngle(), -2.5, 1e-12);
    EXPECT_TRUE(AffineTransform().isIdentity());
    // isIdentity uses no tolerance, so a 1e-9 offset already counts.
    EXPECT_FALSE(AffineTransform::makeTranslation(0, 1e-9).isIdentity());
}

} // namespace
} // namespace gfx
