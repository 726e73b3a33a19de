/*
 * Tests for Path that check geometry against worked numbers: which points a fill rule counts as
 * inside, where arcs end and how far they reach on a y-down screen, how arc end angles are
 * wrapped, and bounds taken from the curves rather than their control points. Further cases cover
 * the rounded-rectangle and transform helpers and the bookkeeping of the current point. Each test
 * builds its own paths, so they share no state and run in any order.
 */
#include "platform/gfx/Path.h"

#include <gtest/gtest.h>

#include <numbers>

namespace gfx {
namespace {

constexpr double kPathPi = std::numbers::pi;

TEST(PathTest, FillRulesDecideAboutHoles) {
    Path sameDirection;
    sameDirection.addRect(Rect(0, 0, 100, 100));
    sameDirection.addRect(Rect(25, 25, 50, 50));
    Path reversedInner;
    reversedInner.addRect(Rect(0, 0, 100, 100));
    reversedInner.addRect(Rect(75, 25, -50, 50)); // runs the other way round
    struct Case {
        const Path* path;
        FillRule rule;
        bool holeFilled;
    };
    // The centre (50,50) lies in both rectangles. Same-direction rectangles wind it twice, so
    // NonZero fills it. Opposite ones cancel to zero, and EvenOdd sees two crossings, so both
    // leave the hole open.
    const Case cases[] = {
        {&sameDirection, FillRule::NonZero, true},
        {&sameDirection, FillRule::EvenOdd, false},
        {&reversedInner, FillRule::NonZero, false},
        {&reversedInner, FillRule::EvenOdd, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path->contains(Point(50, 50), c.rule), c.holeFilled);
        EXPECT_TRUE(c.path->contains(Point(10, 50), c.rule));
        EXPECT_FALSE(c.path->contains(Point(110, 50), c.rule));
        // One unit above the top edge, so outside under every rule.
        EXPECT_FALSE(c.path->contains(Point(50, -1), c.rule));
    }
    // Open sub-paths are filled as if closed.
    Path triangle;
    triangle.moveTo(Point(0, 0));
    triangle.lineTo(Point(10, 0));
    triangle.lineTo(Point(0, 10));
    // The implied closing edge runs from (0,10) to (0,0); (8,8) lies past the hypotenuse x + y =
    // 10.
    EXPECT_TRUE(triangle.contains(Point(2, 2)));
    EXPECT_FALSE(triangle.contains(Point(8, 8)));
}

TEST(PathTest, ArcsRunClockwiseOnAYDownScreen) {
    Path quarter;
    // With y pointing down, clockwise from angle 0 to pi/2 runs from (10,0) through the
    // lower-right quadrant to (0,10), so the bounds are that 10 x 10 square.
    quarter.addArc(Point(0, 0), 10, 0, kPathPi / 2, ArcDirection::Clockwise);
    ASSERT_TRUE(quarter.currentPoint().has_value());
    EXPECT_TRUE(approxEqual(*quarter.currentPoint(), Point(0, 10), 1e-9));
    EXPECT_TRUE(approxEqual(quarter.bounds(), Rect(0, 0, 10, 10), 1e-9));

    Path threeQuarters;
    // The counter-clockwise way passes (0,-10) and (-10,0), so the bounds span the whole circle.
    threeQuarters.addArc(Point(0, 0), 10, 0, kPathPi / 2, ArcDirection::CounterClockwise);
    EXPECT_TRUE(approxEqual(*threeQuarters.currentPoint(), Point(0, 10), 1e-9));
    EXPECT_TRUE(approxEqual(threeQuarters.bounds(), Rect(-10, -10, 20, 20), 1e-9));

    // A pie slice: the arc joins the current point with a line.
    Path pie;
    pie.moveTo(Point(50, 50));
    // A line joins the centre to the arc start (80,50); the arc ends at (50,80), and closePath
    // returns to the centre.
    pie.addArc(Point(50, 50), 30, 0, kPathPi / 2, ArcDirection::Clockwise);
    pie.closePath();
    EXPECT_TRUE(pie.contains(Point(60, 60)));
    EXPECT_FALSE(pie.contains(Point(40, 40)));
    EXPECT_FALSE(pie.contains(Point(60, 40)));
    // Points on the arc are on the circle.
    for (const auto& polyline : pie.flattened(0.01)) {
        for (const Point& p : polyline) {
            const double r = distance(p, Point(50, 50));
            EXPECT_TRUE(r < 1e-9 || std::abs(r - 30) < 0.05) << r;
        }
    }
}

TEST(PathTest, ArcEndsAreNormalized) {
    struct Case {
        double start;
        double end;
        ArcDirection direction;
        double expected;
    };
    // A clockwise end lands at most one turn above the start and a counter-clockwise end at most
    // one turn below. For example, 0 to pi/2 counter-clockwise becomes -1.5 pi.
    const Case cases[] = {
        {0, kPathPi / 2, ArcDirection::Clockwise, kPathPi / 2},
        {kPathPi / 2, 0, ArcDirection::Clockwise, 2 * kPathPi}, // the long way round
        {0, 5 * kPathPi, ArcDirection::Clockwise, 2 * kPathPi}, // at most one turn
        {0, kPathPi / 2, ArcDirection::CounterClockwise, -1.5 * kPathPi},
        {kPathPi, 0, ArcDirection::CounterClockwise, 0},
        {0, -7 * kPathPi, ArcDirection::CounterClockwise, -2 * kPathPi},
        {1, 1, ArcDirection::Clockwise, 1},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(normalizedArcEnd(c.start, c.end, c.direction), c.expected, 1e-12)
            << c.start << " -> " << c.end;
    }
}

TEST(PathTest, BoundsFollowTheCurvesNotTheControlPoints) {
    Path cubic;
    cubic.moveTo(Point(0, 0));
    // y(t) = 300 t (1 - t), which peaks at 75 when t = 0.5, below the control points at 100.
    cubic.curveTo(Point(0, 100), Point(100, 100), Point(100, 0));
    EXPECT_TRUE(approxEqual(cubic.bounds(), Rect(0, 0, 100, 75), 1e-9));

    Path quad;
    quad.moveTo(Point(0, 0));
    // y(t) = 200 t (1 - t), which peaks at 50.
    quad.quadTo(Point(50, 100), Point(100, 0));
    EXPECT_TRUE(approxEqual(quad.bounds(), Rect(0, 0, 100, 50), 1e-9));

    EXPECT_TRUE(
        approxEqual(Path::ellipse(Rect(10, 20, 100, 50)).bounds(), Rect(10, 20, 100, 50), 1e-9));
    EXPECT_TRUE(Path().bounds().isNull());
}

TEST(PathTest, ShapesAndTransforms) {
    // Corner radius is clamped to half the shorter side: a 20-high capsule.
    const Path capsule = Path::roundedRect(Rect(0, 0, 100, 20), 50);
    EXPECT_TRUE(approxEqual(capsule.bounds(), Rect(0, 0, 100, 20), 1e-9));
    EXPECT_TRUE(capsule.contains(Point(50, 10)));
    // With the radius clamped to 10, the corner circle centred at (10,10) misses (1,1), which is
    // about 12.7 away.
    EXPECT_FALSE(capsule.contains(Point(1, 1)));
    EXPECT_TRUE(capsule.contains(Point(10, 10)));

    const Path moved = Path::rect(Rect(0, 0, 10, 10))
                           .transformed(AffineTransform::makeScale(2, 3).translated(5, 0));
    EXPECT_TRUE(approxEqual(moved.bounds(), Rect(10, 0, 20, 30)));
    EXPECT_TRUE(moved.contains(Point(25, 25)));
}

TEST(PathTest, CurrentPointAndSubPaths) {
    Path p;
    EXPECT_FALSE(p.currentPoint().has_value());
    p.lineTo(Point(3, 4)); // no current point: starts a sub-path there
    EXPECT_EQ(p.elements().front().type, Path::ElementType::MoveTo);
    p.lineTo(Point(10, 4));
    p.closePath();
    EXPECT_EQ(*p.currentPoint(), Point(3, 4));
    p.lineTo(Point(3, 20)); // after a close, drawing restarts at the sub-path's start
    // Six elements: the first lineTo gave a MoveTo and a LineTo to (3,4), then LineTo, Close, the
    // implied MoveTo at index 4, and the new LineTo.
    ASSERT_EQ(p.elements().size(), 6u);
    EXPECT_EQ(p.elements()[4].type, Path::ElementType::MoveTo);
    EXPECT_EQ(p.elements()[4].points[0], Point(3, 4));
    // Non-finite input is ignored.
    const auto before = p.elements().size();
    p.lineTo(Point(std::numeric_limits<double>::quiet_NaN(), 0));
    p.addArc(Point(0, 0), std::numeric_limits<double>::infinity(), 0, 1, ArcDirection::Clockwise);
    EXPECT_EQ(p.elements().size(), before);

    Path a = Path::rect(Rect(0, 0, 1, 1));
    Path b;
    b.addPath(a);
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace gfx
