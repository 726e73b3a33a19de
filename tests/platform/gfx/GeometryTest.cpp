/*
 * Checks the gfx rectangle and size helpers against worked values: accessors on a rectangle with
 * negative sizes, intersection and union over a table of pairs, insets, offsets and outward
 * rounding, and which points and rectangles count as inside or empty. The tests keep the null
 * rectangle apart from an empty one. Disjoint or over-inset inputs give the null rectangle, while
 * an empty one still has a place and zero width or height.
 */
#include "platform/gfx/Geometry.h"

#include <gtest/gtest.h>

namespace gfx {
namespace {

TEST(RectTest, AccessorsAnswerForTheStandardizedRect) {
    const Rect r(10, 20, -4, -6); // spans x 6..10, y 14..20
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    // midX is the centre of the standardized span: (6 + 10) / 2 = 8.
    EXPECT_EQ(r.midX(), 8);
    EXPECT_EQ(r.minY(), 14);
    EXPECT_EQ(r.maxY(), 20);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 6);
    EXPECT_EQ(r.standardized(), Rect(6, 14, 4, 6));
}

// One table row: two inputs with the expected intersection and union of the pair.
struct BinaryCase {
    Rect a;
    Rect b;
    Rect intersection;
    Rect unionRect;
};

TEST(RectTest, IntersectionAndUnion) {
    const BinaryCase cases[] = {
        // overlapping
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        // one inside the other
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}},
        // disjoint: the intersection is null
        {{0, 0, 10, 10}, {20, 0, 5, 5}, Rect::null(), {0, 0, 25, 10}},
        // touching edges: empty but not null
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {10, 0, 0, 10}, {0, 0, 15, 10}},
        // negative sizes are standardized
        {{10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        // null is ignored by the union and absorbs the intersection
        {Rect::null(), {1, 2, 3, 4}, Rect::null(), {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.origin.x << "," << c.a.origin.y << " / "
                                          << c.b.origin.x << "," << c.b.origin.y);
        EXPECT_TRUE(approxEqual(c.a.intersection(c.b), c.intersection));
        // Intersection is checked in both argument orders, while the union is only checked as a
        // with b.
        EXPECT_TRUE(approxEqual(c.b.intersection(c.a), c.intersection));
        EXPECT_TRUE(approxEqual(c.a.unionWith(c.b), c.unionRect));
        // Touching edges give an empty intersection, so intersects is false for them even though
        // the result is not null.
        EXPECT_EQ(c.a.intersects(c.b), !c.intersection.isEmpty());
    }
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersection(Rect(10, 0, 5, 10)).isNull());
}

TEST(RectTest, InsetOffsetAndIntegral) {
    // Insetting by 2 and 3 takes that much from each side: width 10 - 4 = 6, height 20 - 6 = 14.
    EXPECT_EQ(Rect(0, 0, 10, 20).insetBy(2, 3), Rect(2, 3, 6, 14));
    EXPECT_EQ(Rect(0, 0, 10, 20).insetBy(-1, -1), Rect(-1, -1, 12, 22));
    // Insetting 6 from both sides of a width of 10 would leave -2, which yields the null rectangle
    // rather than a negative one.
    EXPECT_TRUE(Rect(0, 0, 10, 20).insetBy(6, 0).isNull());
    // The expected rectangle implies the order top, left, bottom, right: width 10 - 2 - 4 = 4,
    // height 20 - 1 - 3 = 16.
    EXPECT_EQ(Rect(0, 0, 10, 20).inset(EdgeInsets(1, 2, 3, 4)), Rect(2, 1, 4, 16));
    EXPECT_TRUE(Rect(0, 0, 10, 20).inset(EdgeInsets(0, 6, 0, 6)).isNull());
    EXPECT_EQ(Rect(1, 2, 3, 4).offsetBy(10, -2), Rect(11, 0, 3, 4));
    // Rounding goes outward: x 0.5..1.5 becomes 0..2 and y 0.25..1.25 becomes 0..2.
    EXPECT_EQ(Rect(0.5, 0.25, 1, 1).integral(), Rect(0, 0, 2, 2));
    // x -0.5..0.5 widens to -1..1, and y -1.5..0 widens to -2..0, so both sides come out as 2.
    EXPECT_EQ(Rect(-0.5, -1.5, 1, 1.5).integral(), Rect(-1, -2, 2, 2));
    EXPECT_EQ(Rect(2, 3, 4, 5).integral(), Rect(2, 3, 4, 5));
    EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(RectTest, ContainmentIsHalfOpenForPoints) {
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(Point(0, 0)));
    EXPECT_TRUE(r.contains(Point(9.999, 5)));
    EXPECT_FALSE(r.contains(Point(10, 5)));
    EXPECT_FALSE(r.contains(Point(5, 10)));
    EXPECT_FALSE(r.contains(Point(-0.001, 5)));
    // A rectangle contains an equal one, unlike points that lie on its far edges.
    EXPECT_TRUE(r.contains(Rect(0, 0, 10, 10)));
    EXPECT_TRUE(r.contains(Rect(2, 2, 3, 3)));
    EXPECT_FALSE(r.contains(Rect(8, 8, 3, 3)));
    EXPECT_FALSE(r.contains(Rect::null()));
    EXPECT_FALSE(Rect::null().contains(Point(0, 0)));
}

TEST(RectTest, Emptiness) {
    EXPECT_TRUE(Rect().isEmpty());
    EXPECT_TRUE(Rect(0, 0, 5, 0).isEmpty());
    EXPECT_TRUE(Rect::null().isEmpty());
    // A negative width standardizes to 5, so this rectangle is not empty.
    EXPECT_FALSE(Rect(0, 0, -5, 5).isEmpty());
    EXPECT_TRUE(Size(0, 5).isEmpty());
    EXPECT_TRUE(Size(-1, 5).isEmpty());
}

} // namespace
} // namespace gfx
