/*
 * Tests gfx::Canvas by drawing into a 100 x 100 BitmapContext and probing single pixels with
 * pixelRGBA8. The tests cover fill rules, paths, strokes and joins, arcs, blend modes, clips,
 * gradients, transparency layers, shadows, images, raw bitmaps, custom Cairo drawing and the
 * transform and state stack. They also check that invalid input leaves the Cairo context without
 * error. Within a test, fill colour, alpha, blend mode and shadow carry over from step to step
 * until changed or restored. Cases that reuse the canvas clear it first with clearRect.
 */
#include "platform/gfx/Canvas.h"

#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "tests/platform/gfx/GfxTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <limits>
#include <numbers>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#endif

namespace gfx {
namespace {

using gfxtest::near;
using gfxtest::Rgba;

constexpr Rgba kRed = gfxtest::kRed;
constexpr Rgba kClear = gfxtest::kClear;

/// A 100 x 100 translucent bitmap, for pixel probes.
class CanvasTest : public ::testing::Test {
protected:
    // Declared before canvas, so the reference binds to a bitmap that is already constructed.
    BitmapContext bitmap{100, 100};
    Canvas& canvas = bitmap.canvas();

    // Index 3 of the returned Rgba is alpha.
    Rgba at(int x, int y) { return bitmap.pixelRGBA8(x, y); }
    // Cairo keeps the first error in the context, so one check at the end covers every call before
    // it.
    bool healthy() { return cairo_status(canvas.cairo()) == CAIRO_STATUS_SUCCESS; }
};

TEST_F(CanvasTest, FillsWithEitherRule) {
    for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        // Clears the previous rule's drawing.
        canvas.clearRect(Rect(0, 0, 100, 100));
        canvas.setFillColor(Color(1, 0, 0));
        canvas.addRect(Rect(10, 10, 80, 80));
        canvas.addRect(Rect(30, 30, 40, 40));
        canvas.fillPath(rule);
        EXPECT_TRUE(canvas.isPathEmpty()); // filling consumes the path
        EXPECT_EQ(at(20, 20), kRed);
        EXPECT_EQ(at(5, 5), kClear);
        // (50, 50) lies inside both rects: winding count 2 fills it under non-zero, while two
        // crossings leave it clear under even-odd.
        EXPECT_EQ(at(50, 50), rule == FillRule::EvenOdd ? kClear : kRed);
    }
}

TEST_F(CanvasTest, ShapeHelpersKeepTheCurrentPath) {
    canvas.moveTo(Point(0, 0));
    canvas.lineTo(Point(50, 0));
    // fillRect draws its own shape and leaves the path built above untouched.
    canvas.fillRect(Rect(60, 60, 10, 10));
    EXPECT_FALSE(canvas.isPathEmpty());
    ASSERT_TRUE(canvas.currentPoint().has_value());
    EXPECT_EQ(*canvas.currentPoint(), Point(50, 0));
    // The default fill colour is black.
    EXPECT_EQ(at(65, 65), gfxtest::kBlack);
}

TEST_F(CanvasTest, StrokeStyles) {
    // Each call clears and strokes a 10-wide line from x 20 to 80 at y 50, covering y 45..55.
    auto strokeLine = [this](LineCap cap, std::vector<double> dash, double phase) {
        canvas.clearRect(Rect(0, 0, 100, 100));
        canvas.setLineWidth(10);
        canvas.setLineCap(cap);
        canvas.setLineDash(phase, dash);
        canvas.setStrokeColor(Color(0, 0, 1));
        canvas.moveTo(Point(20, 50));
        canvas.lineTo(Point(80, 50));
        canvas.strokePath();
    };
    strokeLine(LineCap::Butt, {}, 0);
    EXPECT_EQ(at(50, 46), gfxtest::kBlue);
    EXPECT_EQ(at(50, 56), kClear);
    // A butt cap ends at x 20; a square cap reaches out 5 more, to x 15.
    EXPECT_EQ(at(17, 50), kClear);
    strokeLine(LineCap::Square, {}, 0);
    EXPECT_EQ(at(17, 50), gfxtest::kBlue);
    strokeLine(LineCap::Round, {}, 0);
    EXPECT_EQ(at(16, 50), gfxtest::kBlue);
    // The round cap's radius is 5: the centre of pixel (16, 50) is 3.5 away, but that of (15, 46)
    // is about 5.7 away.
    EXPECT_EQ(at(15, 46), kClear);
    // Dashes: 10 on, 10 off from the start; the phase shifts the pattern.
    strokeLine(LineCap::Butt, {10, 10}, 0);
    // Dashes run on over 20..30 and off over 30..40.
    EXPECT_EQ(at(25, 50), gfxtest::kBlue);
    EXPECT_EQ(at(35, 50), kClear);
    strokeLine(LineCap::Butt, {10, 10}, 10);
    EXPECT_EQ(at(25, 50), kClear);
    EXPECT_EQ(at(35, 50), gfxtest::kBlue);
    // An invalid pattern draws solid lines.
    {
        // Swallows the log message the invalid pattern causes, only while this scope lasts.
        const base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
        // A negative dash length makes the pattern invalid.
        strokeLine(LineCap::Butt, {5, -1}, 0);
    }
    EXPECT_EQ(at(35, 50), gfxtest::kBlue);
    EXPECT_TRUE(healthy());
}

TEST_F(CanvasTest, LineJoins) {
    // A right angle at (50, 20) with a 20-wide pen: the outer corner (58, 12) lies in the miter
    // square only.
    const std::pair<LineJoin, bool> cases[] = {
        {LineJoin::Miter, true}, {LineJoin::Bevel, false}, {LineJoin::Round, false}};
    for (const auto& [join, corner] : cases) {
        canvas.clearRect(Rect(0, 0, 100, 100));
        canvas.setLineWidth(20);
        canvas.setLineJoin(join);
        canvas.moveTo(Point(10, 20));
        canvas.lineTo(Point(50, 20));
        canvas.lineTo(Point(50, 80));
        canvas.strokePath();
        EXPECT_EQ(at(58, 11)[3] > 128, corner) << static_cast<int>(join);
        // (45, 25) lies in the body of both segments, so it is opaque under every join.
        EXPECT_EQ(at(45, 25)[3], 255);
    }
    // A right-angle miter is √2 times the line width, above the limit of 1.
    canvas.setMiterLimit(1); // too small for a right angle: bevelled
    canvas.setLineJoin(LineJoin::Miter);
    canvas.clearRect(Rect(0, 0, 100, 100));
    canvas.moveTo(Point(10, 20));
    canvas.lineTo(Point(50, 20));
    canvas.lineTo(Point(50, 80));
    canvas.strokePath();
    EXPECT_LT(at(58, 11)[3], 128);
}

TEST_F(CanvasTest, ArcDirectionIsAsSeenOnScreen) {
    for (const auto direction : {ArcDirection::Clockwise, ArcDirection::CounterClockwise}) {
        canvas.clearRect(Rect(0, 0, 100, 100));
        canvas.moveTo(Point(50, 50));
        // A quarter arc from +x to +y around (50, 50), joined to the centre and closed into a pie.
        canvas.arc(Point(50, 50), 30, 0, std::numbers::pi / 2, direction);
        canvas.closePath();
        canvas.fillPath();
        const bool clockwise = direction == ArcDirection::Clockwise;
        // Clockwise on a y-down screen goes through the lower right; counter-clockwise takes the
        // long way round, through the upper left.
        EXPECT_EQ(at(60, 60)[3], clockwise ? 255 : 0); // bottom right: a quarter below +x
        EXPECT_EQ(at(40, 40)[3], clockwise ? 0 : 255);
    }
}

TEST_F(CanvasTest, ColorBurnAndSourceInMatchTheirFormulas) {
    // Colour burn per channel: 1 - min(1, (1 - destination) / source).
    canvas.setFillColor(Color::fromRGBA8(200, 150, 100));
    canvas.fillRect(Rect(0, 0, 100, 100));
    canvas.setBlendMode(BlendMode::ColorBurn);
    canvas.setFillColor(Color::fromRGBA8(128, 64, 200));
    canvas.fillRect(Rect(0, 0, 50, 100));
    // Red channel: 1 − (1 − 200/255) / (128/255) = 1 − 55/128 ≈ 0.57, giving 145; green's ratio
    // 105/64 exceeds 1, giving 0.
    EXPECT_TRUE(near(at(25, 50), {145, 0, 57, 255}, 2));
    // The unfilled half keeps the original colour.
    EXPECT_EQ(at(75, 50), (Rgba{200, 150, 100, 255}));

    // Source-in: the source where the destination is, times its alpha; outside the shape the
    // destination stays (the phone's blend modes are bounded by the shape).
    canvas.setBlendMode(BlendMode::Copy);
    canvas.setFillColor(Color(0, 0, 1, 0.5));
    canvas.fillRect(Rect(0, 0, 100, 50));
    // Clear used with fillRect erases the bottom half.
    canvas.setBlendMode(BlendMode::Clear);
    canvas.fillRect(Rect(0, 50, 100, 50));
    EXPECT_TRUE(near(at(10, 10), {0, 0, 128, 128}, 1));
    EXPECT_EQ(at(10, 90), kClear);

    canvas.setBlendMode(BlendMode::SourceIn);
    canvas.setFillColor(Color(1, 0, 0));
    canvas.fillRect(Rect(0, 0, 50, 100));
    // Red scaled by the destination's alpha of 0.5.
    EXPECT_TRUE(near(at(10, 10), {128, 0, 0, 128}, 2));
    EXPECT_EQ(at(10, 90), kClear);
    EXPECT_TRUE(near(at(75, 10), {0, 0, 128, 128}, 1)); // outside the rectangle: untouched

    // The same holds for strokes.
    canvas.setStrokeColor(Color(1, 0, 0));
    canvas.setLineWidth(10);
    canvas.moveTo(Point(60, 0));
    canvas.lineTo(Point(60, 100));
    canvas.strokePath();
    // The stroke spans x 55..65, and (80, 10) lies outside it.
    EXPECT_TRUE(near(at(60, 10), {128, 0, 0, 128}, 2));
    EXPECT_TRUE(near(at(80, 10), {0, 0, 128, 128}, 1));
    EXPECT_TRUE(healthy());
}

TEST_F(CanvasTest, BoundedBlendModesInsideAClippedLayer) {
    // The layer's surface starts at the clip (10, 10): the destination copy must line up.
    canvas.clipToRect(Rect(10, 10, 80, 80));
    canvas.beginTransparencyLayer();
    canvas.setFillColor(Color(0, 0, 1));
    // Blue covers 20..40 on both axes; the red rect spans x 30..90 over the full height.
    canvas.fillRect(Rect(20, 20, 20, 20));
    canvas.setBlendMode(BlendMode::SourceIn);
    canvas.setFillColor(Color(1, 0, 0));
    canvas.fillRect(Rect(30, 0, 60, 100));
    canvas.endTransparencyLayer();
    EXPECT_EQ(at(25, 25), gfxtest::kBlue);
    EXPECT_EQ(at(35, 35), kRed);
    // (45, 35) is inside the red rect but had no blue under it, so SourceIn leaves it clear.
    EXPECT_EQ(at(45, 35), kClear);
    EXPECT_EQ(at(5, 5), kClear);
}

TEST_F(CanvasTest, ClipsIntersectAndRestore) {
    canvas.save();
    canvas.clipToRect(Rect(5, 5, 90, 90));
    Path ring;
    ring.addEllipse(Rect(0, 0, 100, 100));
    // With even-odd, the inner ellipse is a hole in the outer one.
    ring.addEllipse(Rect(40, 40, 20, 20));
    canvas.clipToPath(ring, FillRule::EvenOdd);
    // The ring's bounds are wider than the rect, so the intersection's box is the rect.
    EXPECT_TRUE(approxEqual(canvas.clipBoundingBox(), Rect(5, 5, 90, 90)));
    canvas.setFillColor(Color(0, 1, 0));
    canvas.fillRect(Rect(0, 0, 100, 100));
    EXPECT_EQ(at(2, 50), kClear);  // outside the rectangle
    EXPECT_EQ(at(50, 50), kClear); // in the ring's hole
    EXPECT_EQ(at(30, 50), gfxtest::kGreen);
    EXPECT_EQ(at(6, 6), kClear); // inside the rectangle, outside the ellipse
    canvas.restore();            // the clip and the fill colour
    canvas.fillRect(Rect(0, 0, 100, 100));
    // After restore there is no clip and the fill colour is black again.
    EXPECT_EQ(at(50, 50), gfxtest::kBlack);
}

TEST_F(CanvasTest, LinearGradientEndsAndExtends) {
    const Gradient redToBlue{{Color(1, 0, 0), Color(0, 0, 1)}, {}};
    canvas.drawLinearGradient(redToBlue, Point(0, 0), Point(100, 0));
    // Pixel centres sit at 0.5 and 99.5 of 100, so the ends are not exact colours.
    EXPECT_TRUE(near(at(0, 50), {252, 0, 3, 255}, 3));
    EXPECT_TRUE(near(at(99, 50), {3, 0, 252, 255}, 3));
    // The centre of pixel 50 sits at t 0.505: red about 126, blue about 129.
    EXPECT_TRUE(near(at(50, 50), {126, 0, 129, 255}, 3));

    struct Case {
        GradientExtend extend;
        bool before;
        bool after;
    };
    // Each extend decides whether the end colours continue beyond 25 and 75.
    const Case cases[] = {{GradientExtend::None, false, false},
                          {GradientExtend::BeforeStart, true, false},
                          {GradientExtend::AfterEnd, false, true},
                          {GradientExtend::Both, true, true}};
    for (const auto& c : cases) {
        canvas.clearRect(Rect(0, 0, 100, 100));
        canvas.drawLinearGradient(redToBlue, Point(25, 0), Point(75, 0), c.extend);
        EXPECT_EQ(at(10, 50), c.before ? kRed : kClear);
        EXPECT_EQ(at(90, 50), c.after ? gfxtest::kBlue : kClear);
        EXPECT_EQ(at(50, 50)[3], 255);
    }
    // Locations move the colours.
    canvas.drawLinearGradient({{Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)}, {0, 0.2, 1}},
                              Point(0, 0), Point(100, 0), GradientExtend::Both);
    // Location 0.2 puts green at x 20.
    EXPECT_TRUE(near(at(20, 50), gfxtest::kGreen, 8));
}

TEST_F(CanvasTest, TransparencyLayerCompositesOnceWhereShapesOverlap) {
    auto drawPair = [this] {
        canvas.fillRect(Rect(10, 10, 50, 50));
        canvas.fillRect(Rect(40, 40, 50, 50));
    };
    canvas.setFillColor(Color(1, 0, 0));
    // Without a layer each rect composites on its own, so the overlap is covered twice.
    canvas.setAlpha(0.5);
    drawPair();
    EXPECT_TRUE(near(at(20, 20), {128, 0, 0, 128}, 1));
    EXPECT_TRUE(near(at(50, 50), {191, 0, 0, 191}, 1)); // 1 - 0.5·0.5

    canvas.setAlpha(1);
    canvas.clearRect(Rect(0, 0, 100, 100));
    canvas.setAlpha(0.5);
    canvas.beginTransparencyLayer();
    EXPECT_EQ(canvas.alpha(), 1); // reset inside the layer
    drawPair();
    canvas.endTransparencyLayer();
    EXPECT_EQ(canvas.alpha(), 0.5);
    EXPECT_TRUE(near(at(20, 20), {128, 0, 0, 128}, 1));
    // Inside the layer both rects are drawn at full alpha and the layer is composited once at 0.5,
    // so the overlap matches a single rect.
    EXPECT_TRUE(near(at(50, 50), {128, 0, 0, 128}, 1));
    EXPECT_TRUE(healthy());
}

TEST_F(CanvasTest, ShadowIsOffsetAndBlurred) {
    canvas.setFillColor(Color(1, 0, 0));
    // An offset of 30 with no blur puts the shadow at x 50..90, under and beside the shape at
    // 20..60.
    canvas.setShadow(Size(30, 0), 0, Color(0, 0, 0, 1));
    canvas.fillRect(Rect(20, 20, 40, 40));
    EXPECT_EQ(at(40, 40), kRed);            // the shape is on top
    EXPECT_EQ(at(75, 40), gfxtest::kBlack); // the shadow, 30 to the right
    EXPECT_EQ(at(75, 70), kClear);
    EXPECT_EQ(at(15, 40), kClear);

    canvas.clearRect(Rect(0, 0, 100, 100));
    canvas.setShadow(Size(30, 0), 6, Color(0, 0, 0, 1)); // sigma 3
    canvas.fillRect(Rect(20, 20, 40, 40));
    EXPECT_EQ(at(40, 40), kRed);
    EXPECT_GT(at(75, 40)[3], 245);       // well inside: nearly solid
    // The shadow's edge is at x 90.
    EXPECT_NEAR(at(90, 40)[3], 128, 25); // at the shadow's edge: about half
    EXPECT_GT(at(93, 40)[3], 5);         // beyond the edge: some
    EXPECT_LT(at(93, 40)[3], at(90, 40)[3]);
    EXPECT_LT(at(98, 40)[3], 10);
    EXPECT_GT(at(88, 40)[3], at(90, 40)[3]);

    // The default colour is black at a third.
    canvas.clearRect(Rect(0, 0, 100, 100));
    canvas.setShadow(Size(0, 30), 0);
    canvas.fillRect(Rect(20, 20, 40, 40));
    // 255 / 3 = 85.
    EXPECT_TRUE(near(at(40, 70), {0, 0, 0, 85}, 1));
    canvas.clearShadow();
    canvas.clearRect(Rect(0, 0, 100, 100));
    canvas.fillRect(Rect(20, 20, 40, 40));
    EXPECT_EQ(at(40, 70), kClear);
    EXPECT_TRUE(healthy());
}

TEST_F(CanvasTest, ShadowAndShapeCompositeAsOneWithAlphaAndBlendModes) {
    // A translucent shape over its own shadow: the shadow shows through it once.
    canvas.setAlpha(0.5);
    canvas.setFillColor(Color(1, 0, 0));
    canvas.setShadow(Size(10, 0), 0, Color(0, 0, 0, 1));
    canvas.fillRect(Rect(20, 20, 40, 40));
    // The shadow spans x 30..70, so x 25 has the shape alone.
    EXPECT_TRUE(near(at(25, 40), {128, 0, 0, 128}, 1)); // the shape alone
    // Alpha 0.5 + 0.5·0.5 = 0.75, i.e. 191: the shadow, faded by the same alpha, shows through
    // once.
    EXPECT_TRUE(near(at(40, 40), {128, 0, 0, 191}, 1)); // the shape over half its shadow
    EXPECT_TRUE(near(at(65, 40), {0, 0, 0, 128}, 1));   // the shadow alone, as faint
    EXPECT_EQ(at(75, 40), kClear);

    // Multiply over white: shape and shadow multiply together; the rest stays white.
    canvas.setAlpha(1);
    canvas.clearShadow();
    canvas.setFillColor(Color(1, 1, 1));
    canvas.fillRect(Rect(0, 0, 100, 100));
    canvas.setBlendMode(BlendMode::Multiply);
    canvas.setFillColor(Color(1, 0, 0));
    canvas.setShadow(Size(0, 30), 0, Color(0, 0, 1));
    canvas.fillRect(Rect(20, 20, 20, 20));
    EXPECT_EQ(at(30, 30), kRed);
    // The blue shadow sits 30 below the shape, at y 50..70, multiplied over white.
    EXPECT_EQ(at(30, 55), gfxtest::kBlue);
    EXPECT_EQ(at(30, 80), gfxtest::kWhite);
    // Multiply is bounded by the shape and its shadow, so the rest stays white.
    EXPECT_EQ(at(60, 30), gfxtest::kWhite);
    EXPECT_TRUE(healthy());
}

TEST_F(CanvasTest, ShadowOffsetIsInBaseSpace) {
    BitmapContext doubled(100, 100, Opacity::Translucent, 2);
    Canvas& c = doubled.canvas();
    c.scale(0.5, 0.5); // later transforms do not move the shadow
    c.setShadow(Size(10, 0), 0, Color(0, 0, 1));
    // If the shadow offset were scaled by 0.5, the shadow would cover pixels 10..30, with the
    // shape on top of 10..20, and pixel 30 would stay clear.
    c.fillRect(Rect(0, 0, 20, 20));                        // pixels 0...20
    EXPECT_EQ(doubled.pixelRGBA8(30, 10), gfxtest::kBlue); // 10 points = 20 pixels
    EXPECT_EQ(doubled.pixelRGBA8(45, 10), kClear);
}

TEST_F(CanvasTest, ImagesAreDrawnUprightAndStretched) {
    // Stored 2 x 1: red, green. Turned right it is 1 x 2 upright: red on top of green.
    const Image turned = gfxtest::imageFromRows(2, 1, {kRed, gfxtest::kGreen}, Orientation::Right);
    // Nearest sampling keeps the halves of the tiny image sharp.
    canvas.setInterpolationQuality(InterpolationQuality::None);
    canvas.drawImage(turned, Rect(0, 0, 10, 20));
    EXPECT_EQ(at(5, 5), kRed);
    EXPECT_EQ(at(5, 15), gfxtest::kGreen);
    EXPECT_EQ(at(15, 5), kClear);

    const Image quadrants =
        gfxtest::quadrantImage(2, 2, kRed, gfxtest::kGreen, gfxtest::kBlue, gfxtest::kWhite);
    canvas.setAlpha(0.5);
    // The rect spans 20..100, so quadrant edges fall at 60, and alpha 0.5 halves each colour.
    canvas.drawImage(quadrants, Rect(20, 20, 80, 80));
    canvas.setAlpha(1);
    EXPECT_TRUE(near(at(30, 30), {128, 0, 0, 128}, 1));
    EXPECT_TRUE(near(at(90, 90), {128, 128, 128, 128}, 1));
    EXPECT_TRUE(near(at(90, 30), {0, 128, 0, 128}, 1));

    // At its point size: 2 x 2 pixels at scale 2 is one point.
    canvas.clearRect(Rect(0, 0, 100, 100));
    // Drawn at a point, the image takes its point size: 2 pixels at scale 2 is one point.
    canvas.drawImage(quadrants.withScale(2), Point(10, 10));
    EXPECT_EQ(at(10, 10)[3], 255);
    EXPECT_EQ(at(11, 10), kClear);

    // Smooth sampling keeps the edges of a stretched image solid (no fade to transparent).
    canvas.setInterpolationQuality(InterpolationQuality::High);
    canvas.drawImage(quadrants, Rect(0, 0, 100, 100));
    EXPECT_EQ(at(0, 0), kRed);
    EXPECT_EQ(at(99, 99), gfxtest::kWhite);
}

TEST_F(CanvasTest, AnImageDrawnIntoNothingIsStillLetGo) {
    // A zero-sized or broken rectangle draws nothing, but the surface made to read the pixels
    // (which holds them) must still be released; the leak checker sees it otherwise.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero area, a zero width, a zero height, a NaN origin, an infinite width, and a null rect.
    const Rect nothing[] = {Rect(10, 10, 0, 0), Rect(10, 10, 0, 20), Rect(10, 10, 20, 0),
                            Rect(nan, 0, 10, 10), Rect(0, 0, std::numeric_limits<double>::infinity(), 10),
                            Rect::null()};
    for (const Rect& rect : nothing) {
        SCOPED_TRACE(testing::Message() << rect.origin.x << "," << rect.origin.y << " "
                                        << rect.size.width << "x" << rect.size.height);
        {
            const Image picture = gfxtest::imageFromRows(1, 1, {kRed});
            canvas.drawImage(picture, rect);
            canvas.fillMaskedByImage(picture, rect);
        }
        EXPECT_EQ(at(10, 10), kClear);
        EXPECT_TRUE(healthy());
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
        // Returns nonzero when leaks are found.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    }
}

TEST_F(CanvasTest, RawBitmapsTemplatesAndCustomDrawing) {
    const std::vector<std::uint8_t> rgba = {0, 0, 255, 255, 0, 0, 255, 0};
    canvas.setInterpolationQuality(InterpolationQuality::None);
    // Two 4-byte pixels with an 8-byte stride, each stretched 10 wide; the second has straight
    // alpha 0, so it draws nothing.
    canvas.drawRGBA8(rgba, 2, 1, 8, AlphaMode::Straight, Rect(0, 0, 20, 10));
    EXPECT_EQ(at(5, 5), gfxtest::kBlue);
    EXPECT_EQ(at(15, 5), kClear);

    // Template tint: the fill colour where the image is opaque.
    canvas.setFillColor(Color(1, 0, 0));
    canvas.fillMaskedByImage(gfxtest::imageFromRows(2, 1, {gfxtest::kWhite, kClear}),
                             Rect(0, 20, 20, 10));
    EXPECT_EQ(at(5, 25), kRed);
    EXPECT_EQ(at(15, 25), kClear);

    // Custom Cairo drawing gets the canvas's alpha.
    canvas.setAlpha(0.5);
    // The canvas alpha of 0.5 applies to the Cairo calls inside, giving green 128.
    canvas.drawCustom([](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_rectangle(cr, 40, 40, 20, 20);
        cairo_fill(cr);
    });
    EXPECT_TRUE(near(at(50, 50), {0, 128, 0, 128}, 1));
}

TEST_F(CanvasTest, TransformsAndStateStack) {
    canvas.save();
    canvas.translate(50, 50);
    canvas.rotate(std::numbers::pi / 2);
    canvas.scale(2, 1);
    // (5, 0) is scaled to (10, 0), turned to (0, 10) and moved to (50, 60).
    EXPECT_TRUE(approxEqual(canvas.currentTransform().apply(Point(5, 0)), Point(50, 60)));
    canvas.setFillColor(Color(0, 0, 1));
    canvas.setAlpha(0.25);
    canvas.fillRect(Rect(0, 0, 10, 5)); // 20 x 5 turned down: x 45..50, y 50..70
    // Alpha 0.25 of 255 gives 64.
    EXPECT_TRUE(near(at(47, 65), {0, 0, 64, 64}, 1));
    EXPECT_EQ(at(55, 65), kClear);
    canvas.restore();
    EXPECT_TRUE(canvas.currentTransform().isIdentity());
    // restore brings back the transform, alpha and fill colour together.
    EXPECT_EQ(canvas.alpha(), 1);
    EXPECT_EQ(canvas.fillColor(), Color::black());
    canvas.concat(AffineTransform::makeTranslation(3, 4));
    EXPECT_EQ(canvas.currentTransform(), AffineTransform::makeTranslation(3, 4));
}

TEST_F(CanvasTest, InvalidInputNeverBreaksTheContext) {
    const base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unbalanced restore and endTransparencyLayer calls are ignored.
    canvas.restore(); // nothing saved
    canvas.endTransparencyLayer();
    canvas.save();
    // Cairo treats a non-invertible matrix as an error, so this step checks that the context stays
    // healthy while the plane is collapsed.
    canvas.scale(0, 1); // the plane collapses: nothing drawn until restore
    canvas.fillRect(Rect(0, 0, 100, 100));
    canvas.drawImage(gfxtest::imageFromRows(1, 1, {kRed}), Rect(0, 0, 100, 100));
    EXPECT_EQ(at(50, 50), kClear);
    canvas.restore();
    canvas.translate(nan, 0);
    canvas.rotate(std::numeric_limits<double>::infinity());
    canvas.moveTo(Point(nan, 0));
    canvas.lineTo(Point(0, nan));
    canvas.arc(Point(0, 0), nan, 0, 1, ArcDirection::Clockwise);
    canvas.setLineWidth(nan);
    canvas.setAlpha(nan);
    canvas.setShadow(Size(nan, 0), 1);
    // One colour, with start and end at the same point.
    canvas.drawLinearGradient({{Color(1, 0, 0)}, {}}, Point(0, 0), Point(0, 0));
    // No bytes for a 5 x 5 bitmap with a 20-byte stride.
    canvas.drawRGBA8({}, 5, 5, 20, AlphaMode::Straight, Rect(0, 0, 5, 5));
    EXPECT_TRUE(healthy());
    // After all of the above, ordinary drawing still works.
    canvas.setFillColor(Color(1, 0, 0));
    canvas.fillRect(Rect(0, 0, 100, 100));
    EXPECT_EQ(at(50, 50), kRed);
}

TEST(CanvasClearTest, ClearRectIgnoresBlendAlphaAndShadow) {
    BitmapContext bitmap(20, 20);
    Canvas& canvas = bitmap.canvas();
    canvas.setFillColor(Color(1, 0, 0));
    canvas.fillRect(Rect(0, 0, 20, 20));
    canvas.setAlpha(0.1);
    canvas.setBlendMode(BlendMode::Multiply);
    canvas.setShadow(Size(5, 5), 2);
    // Clearing ignores the alpha of 0.1, the Multiply mode and the shadow set above.
    canvas.clearRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(bitmap.pixelRGBA8(5, 5), kClear);
    EXPECT_EQ(bitmap.pixelRGBA8(15, 15), kRed);

    BitmapContext opaque(20, 20, Opacity::Opaque);
    opaque.canvas().setFillColor(Color(1, 0, 0));
    opaque.canvas().fillRect(Rect(0, 0, 20, 20));
    opaque.canvas().clearRect(Rect(0, 0, 10, 10));
    // An opaque bitmap has no transparency, so cleared pixels read as opaque black.
    EXPECT_EQ(opaque.pixelRGBA8(5, 5), gfxtest::kBlack);
}

} // namespace
} // namespace gfx
