// Timing functions and the interpolation of animatable values.

#include "platform/kit/Animation.h"
#include "platform/kit/TimingFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kit::AnimatableValue;
using kit::TimingFunction;

/// The Bézier coordinate written out independently of the code under test.
double bezierCoordinate(double p1, double p2, double t) {
    // The cubic Bézier in Bernstein form with its end points fixed at 0 and 1: 3(1−t)²t·p1 +
    // 3(1−t)t²·p2 + t³. It is used once for x and once for y, so each sample gives an (x, y) pair
    // on the curve without inverting x(t) as evaluate has to. For example, p1 = 0, p2 = 1 at t =
    // 0.5 gives 0 + 0.375 + 0.125 = 0.5.
    return 3 * std::pow(1 - t, 2) * t * p1 + 3 * (1 - t) * t * t * p2 + std::pow(t, 3);
}

// Pairs a curve with the control points it should have. The points are typed out again by hand, so
// the reference values do not come from TimingFunction itself.
struct CurveCase {
    std::string name;
    TimingFunction function;
    double x1, y1, x2, y2;
};

// Samples are taken in the curve parameter t rather than in x, so steep stretches of a curve are
// covered as densely as flat ones. evaluate(x) must then find the t with x(t) = x and return y(t)
// to within 1e-6.
TEST(TimingFunctionTest, EvaluateFollowsTheExactCubicBezier) {
    const std::vector<CurveCase> cases = {
        {"linear", TimingFunction::linear(), 0, 0, 1, 1},
        {"easeIn", TimingFunction::easeIn(), 0.42, 0, 1, 1},
        {"easeOut", TimingFunction::easeOut(), 0, 0, 0.58, 1},
        {"easeInEaseOut", TimingFunction::easeInEaseOut(), 0.42, 0, 0.58, 1},
        {"default", TimingFunction::defaultFunction(), 0.25, 0.1, 0.25, 1},
        // Flat slopes at both ends make Newton steps fail: bisection must take over.
        {"steep", TimingFunction(1, 0, 0, 1), 1, 0, 0, 1},
        {"overshoot", TimingFunction(0.3, -0.5, 0.7, 1.5), 0.3, -0.5, 0.7, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The end points map to themselves for every curve, including the overshoot curve, whose y
        // leaves [0, 1] in between.
        EXPECT_DOUBLE_EQ(c.function.evaluate(0), 0);
        EXPECT_DOUBLE_EQ(c.function.evaluate(1), 1);
        // Inputs outside [0, 1] give the end values: −0.5 gives 0 and 1.5 gives 1. They are not
        // extrapolated along the curve.
        EXPECT_DOUBLE_EQ(c.function.evaluate(-0.5), 0);
        EXPECT_DOUBLE_EQ(c.function.evaluate(1.5), 1);
        // Steps of 0.07 start at 0.02, so t = 0 is not sampled here; the exact ends are checked
        // above.
        for (double t = 0.02; t < 1; t += 0.07) {
            const double x = bezierCoordinate(c.x1, c.x2, t);
            const double y = bezierCoordinate(c.y1, c.y2, t);
            EXPECT_NEAR(c.function.evaluate(x), y, 1e-6) << "t = " << t;
        }
    }
}

TEST(TimingFunctionTest, NamedCurvesHaveTheirShape) {
    // The control points (0.42, 0) and (0.58, 1) are symmetric about (0.5, 0.5). The curve
    // therefore passes through the centre, and only the solver's rounding is allowed for.
    EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-9);
    // Ease-in starts slowly, so at x = 0.3 its progress lies below the diagonal. Ease-out mirrors
    // it and lies above.
    EXPECT_LT(TimingFunction::easeIn().evaluate(0.3), 0.3);
    EXPECT_GT(TimingFunction::easeOut().evaluate(0.3), 0.3);
    EXPECT_DOUBLE_EQ(TimingFunction::linear().evaluate(0.37), 0.37);
    // Control x values outside [0, 1] would make x(t) fold back: they are clamped.
    const TimingFunction clamped(-1, 0, 2, 1);
    // The constructor was given x1 = −1 and x2 = 2. The accessors report them clamped to 0 and 1.
    EXPECT_DOUBLE_EQ(clamped.x1(), 0);
    EXPECT_DOUBLE_EQ(clamped.x2(), 1);
}

TEST(InterpolationTest, EveryValueKindBlends) {
    struct Case {
        std::string name;
        AnimatableValue from;
        AnimatableValue to;
        double t;
        AnimatableValue expected;
    };
    // Worked values: a double from 2 to 4 at 0.25 gives 2 + 0.25·2 = 2.5. The rect {0,0,10,10} to
    // {10,20,30,40} at 0.5 gives {5,10,20,25}. The locations {0,1} to {0.5,0.5} give {0.25,0.75}.
    // t = 1.2 gives 0 + 1.2·10 = 12, past the end. A bool at 0.4, location lists of different
    // lengths at 0.7, and unlike kinds at 0.6 are not blended: they show the from value below half
    // way and the to value from half way on.
    const std::vector<Case> cases = {
        {"double", 2.0, 4.0, 0.25, 2.5},
        {"bool is discrete", false, true, 0.4, false},
        {"point", gfx::Point{0, 10}, gfx::Point{10, 30}, 0.5, gfx::Point{5, 20}},
        {"size", gfx::Size{10, 10}, gfx::Size{20, 0}, 0.5, gfx::Size{15, 5}},
        {"rect", gfx::Rect{0, 0, 10, 10}, gfx::Rect{10, 20, 30, 40}, 0.5, gfx::Rect{5, 10, 20, 25}},
        {"color", gfx::Color(1, 0, 0, 1), gfx::Color(0, 0, 1, 0), 0.5,
         gfx::Color(0.5, 0, 0.5, 0.5)},
        {"colours", std::vector<gfx::Color>{gfx::Color(0, 0, 0), gfx::Color(1, 1, 1)},
         std::vector<gfx::Color>{gfx::Color(1, 1, 1), gfx::Color(0, 0, 0)}, 0.5,
         std::vector<gfx::Color>{gfx::Color(0.5, 0.5, 0.5), gfx::Color(0.5, 0.5, 0.5)}},
        {"locations", std::vector<double>{0, 1}, std::vector<double>{0.5, 0.5}, 0.5,
         std::vector<double>{0.25, 0.75}},
        {"locations of another count are discrete", std::vector<double>{0, 1},
         std::vector<double>{0.2, 0.4, 0.6}, 0.7, std::vector<double>{0.2, 0.4, 0.6}},
        {"extrapolates", 0.0, 10.0, 1.2, 12.0},
        {"unlike kinds switch half way", 1.0, gfx::Point{1, 1}, 0.6, gfx::Point{1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnimatableValue value = kit::interpolate(c.from, c.to, c.t);
        // The variant index is compared first, so a case that should switch kinds fails here
        // before any values are compared.
        ASSERT_EQ(value.index(), c.expected.index());
        // Doubles are compared with a tolerance. Every other kind goes through operator==, so its
        // expected values must come out exactly; the halves used in the colour and rect cases do.
        if (const auto* d = std::get_if<double>(&value)) {
            EXPECT_NEAR(*d, std::get<double>(c.expected), 1e-12);
        } else {
            EXPECT_TRUE(value == c.expected);
        }
    }
}

TEST(InterpolationTest, TransformsBlendTheirDecomposedParts) {
    // Rotating a quarter turn: half way is an eighth turn at full scale (an elementwise blend
    // of the matrices would shrink the layer to 0.71).
    const auto from = gfx::Transform3D::makeScale(1, 1);
    // Decomposed, the target has rotation π/2, unit scale and an x translation of 20. Half way,
    // the rotation and translation should each be halved while the scale stays 1.
    const auto to = gfx::Transform3D::makeRotationZ(M_PI / 2).concatenating(
        gfx::Transform3D::makeTranslation(20, 0));
    const auto half = std::get<gfx::Transform3D>(kit::interpolate(from, to, 0.5));
    // decompose splits a matrix into rotation, per-axis scale and translation, the parts that
    // interpolate is expected to blend.
    const auto parts = kit::TransformParts::decompose(half);
    EXPECT_NEAR(parts.rotation, M_PI / 4, 1e-9);
    EXPECT_NEAR(parts.scaleX, 1, 1e-9);
    EXPECT_NEAR(parts.scaleY, 1, 1e-9);
    EXPECT_NEAR(parts.translationX, 10, 1e-9);

    // Scale from 1 to 3 passes 2; rotation takes the short way round from 350 to 10 degrees.
    const auto scaled = std::get<gfx::Transform3D>(
        kit::interpolate(gfx::Transform3D{}, gfx::Transform3D::makeScale(3, 3), 0.5));
    // The scale blends linearly: 1 + 0.5·(3 − 1) = 2. A geometric blend would give √3 ≈ 1.73.
    EXPECT_NEAR(kit::TransformParts::decompose(scaled).scaleX, 2, 1e-9);
    const double a = -10 * M_PI / 180;
    const double b = 10 * M_PI / 180;
    const auto turned = std::get<gfx::Transform3D>(kit::interpolate(
        gfx::Transform3D::makeRotationZ(a), gfx::Transform3D::makeRotationZ(b), 0.25));
    // The angles span 20°, so a quarter of the way from −10° is −10 + 0.25·20 = −5°.
    EXPECT_NEAR(kit::TransformParts::decompose(turned).rotation, -5 * M_PI / 180, 1e-9);
}

TEST(InterpolationTest, PathsBlendPointwiseOnlyWithTheSameStructure) {
    gfx::Path a;
    a.moveTo({0, 0});
    a.lineTo({10, 0});
    a.curveTo({10, 10}, {0, 10}, {0, 20});
    a.closePath();
    gfx::Path b;
    b.moveTo({10, 10});
    b.lineTo({30, 10});
    b.curveTo({30, 30}, {10, 30}, {10, 40});
    b.closePath();
    // Each point moves half way. The move (0,0)→(10,10) gives (5,5). The line (10,0)→(30,10) gives
    // (20,5). The curve's first control point (10,10)→(30,30) gives (20,20), and its end
    // (0,20)→(10,40) gives (5,30). The close element carries over unchanged.
    const auto mid = std::get<gfx::Path>(kit::interpolate(a, b, 0.5));
    ASSERT_EQ(mid.elements().size(), 4u);
    EXPECT_EQ(mid.elements()[0].points[0], gfx::Point(5, 5));
    EXPECT_EQ(mid.elements()[1].points[0], gfx::Point(20, 5));
    EXPECT_EQ(mid.elements()[2].points[0], gfx::Point(20, 20));
    EXPECT_EQ(mid.elements()[2].points[2], gfx::Point(5, 30));
    EXPECT_EQ(mid.elements()[3].type, gfx::Path::ElementType::Close);

    // A rectangle and an ellipse differ in structure: the value jumps half way.
    const auto rect = gfx::Path::rect({0, 0, 10, 10});
    const auto ellipse = gfx::Path::ellipse({0, 0, 10, 10});
    // The element structures differ, so no points are blended. The result equals the from path
    // below 0.5 and the to path at 0.5 and above, the same switch used for values of unlike kinds.
    EXPECT_TRUE(std::get<gfx::Path>(kit::interpolate(rect, ellipse, 0.49)) == rect);
    EXPECT_TRUE(std::get<gfx::Path>(kit::interpolate(rect, ellipse, 0.5)) == ellipse);
}

TEST(InterpolationTest, AddAndSubtractAreInverses) {
    const std::vector<std::pair<AnimatableValue, AnimatableValue>> pairs = {
        {3.0, 1.5},
        {gfx::Point{1, 2}, gfx::Point{-4, 8}},
        {gfx::Size{5, 6}, gfx::Size{1, 1}},
        {gfx::Rect{1, 2, 3, 4}, gfx::Rect{4, 3, 2, 1}},
    };
    for (const auto& [a, b] : pairs) {
        // Subtracting b and adding it back must restore a exactly. For example, 3.0 − 1.5 = 1.5
        // and 1.5 + 1.5 = 3.0.
        EXPECT_TRUE(kit::addValues(b, kit::subtractValues(a, b)) == a);
    }
    const auto t = gfx::Transform3D::makeScale(2, 2);
    const auto u = gfx::Transform3D::makeTranslation(5, 0);
    const auto sum = std::get<gfx::Transform3D>(kit::addValues(t, u));
    // Subtracting the scale t from the sum must leave u. That shows as translation 5 in m41 and
    // unit scale in m11.
    const auto back = std::get<gfx::Transform3D>(kit::subtractValues(sum, t));
    EXPECT_NEAR(back.m41, 5, 1e-12);
    EXPECT_NEAR(back.m11, 1, 1e-12);
}

} // namespace
