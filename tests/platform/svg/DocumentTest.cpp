/*
 * Checks svg::Document through its public calls: the root's intrinsic size and view box, resizing,
 * drawing into a cairo context, a gfx::Canvas or an image of its own, and the recolouring,
 * opacity, shadow, anti-aliasing and threading settings. Each test follows the same chain: build
 * SVG text with svgText from root attributes and a body, read it with load, change settings, draw
 * with render and read single pixels with at. Settings stay in the document, so a later render in
 * the same test sees every earlier setter. Pixels compare as premultiplied RGBA, so half-covered
 * red reads {128, 0, 0, 128}.
 */
#include "platform/svg/Document.h"

#include "platform/gfx/ImageContext.h"
#include "tests/platform/svg/SvgTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using svgtest::at;
using svgtest::describe;
using svgtest::load;
using svgtest::Pixel;
using svgtest::redPngDataUri;
using svgtest::render;
using svgtest::svgText;

// What every unpainted pixel reads: all four channels zero.
constexpr Pixel kTransparent{0, 0, 0, 0};
// Fully covered red; premultiplied and straight forms agree only because alpha is 255.
constexpr Pixel kRed{255, 0, 0, 255};

// --- Intrinsic size and size -------------------------------------------------------------------

struct SizeCase {
    // Used as the gtest case name through PrintTo and the name generator of the instantiation, so
    // it must be a valid identifier.
    const char* name;
    const char* attributes;
    // Expected intrinsicSize(): 0 in any dimension whose length is missing or a percentage, as the
    // cases below show.
    gfx::Size intrinsic;
    // Expected viewBox(); a view box with a zero width or height reads as no view box
    // (EmptyViewBoxIgnored).
    std::optional<gfx::Rect> viewBox;
    // Expected size(): the intrinsic size where it is known; with both dimensions unknown, the
    // view box's own size; with one unknown, it follows the view box aspect, e.g. height 100 over
    // a 10 x 20 view box gives width 100 * 10 / 20 = 50.
    gfx::Size size;
};

// gtest calls this to print a parameter in failure messages, so only the case name appears instead
// of the struct's raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class DocumentSize : public testing::TestWithParam<SizeCase> {};

TEST_P(DocumentSize, ReadsTheRoot) {
    const SizeCase& c = GetParam();
    const svg::Document document = load(svgText(c.attributes, ""));
    // librsvg keeps lengths in single precision on the way.
    EXPECT_TRUE(gfx::approxEqual(document.intrinsicSize(), c.intrinsic, 1e-4))
        << document.intrinsicSize().width << " x " << document.intrinsicSize().height;
    // Compared exactly, since every view box here is written with integers.
    EXPECT_EQ(document.viewBox(), c.viewBox);
    EXPECT_TRUE(gfx::approxEqual(document.size(), c.size, 1e-4))
        << document.size().width << " x " << document.size().height;
}

// The unit cases trace as 96 pixels per inch: 2in = 192, 30pt = 30 * 96 / 72 = 40, 25.4mm = 1in =
// 96. Percentages alone with no view box leave both sizes at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSize,
    testing::Values(
        SizeCase{"Landscape", "width='200' height='100'", {200, 100}, std::nullopt, {200, 100}},
        SizeCase{"PortraitWithViewBox",
                 "width='100' height='200' viewBox='0 0 10 20'",
                 {100, 200},
                 gfx::Rect(0, 0, 10, 20),
                 {100, 200}},
        SizeCase{"NothingGiven", "", {0, 0}, std::nullopt, {0, 0}},
        SizeCase{"ViewBoxOnly", "viewBox='5 5 30 40'", {0, 0}, gfx::Rect(5, 5, 30, 40), {30, 40}},
        SizeCase{"PercentageWidth",
                 "width='50%' height='100' viewBox='0 0 10 20'",
                 {0, 100},
                 gfx::Rect(0, 0, 10, 20),
                 {50, 100}},
        SizeCase{"PercentagesOnly", "width='100%' height='100%'", {0, 0}, std::nullopt, {0, 0}},
        SizeCase{
            "PixelsAndInches", "width='50px' height='2in'", {50, 192}, std::nullopt, {50, 192}},
        SizeCase{"PointsAndMillimetres",
                 "width='30pt' height='25.4mm'",
                 {40, 96},
                 std::nullopt,
                 {40, 96}},
        SizeCase{"EmptyViewBoxIgnored",
                 "width='10' height='20' viewBox='0 0 0 10'",
                 {10, 20},
                 std::nullopt,
                 {10, 20}}),
    [](const testing::TestParamInfo<SizeCase>& param) { return param.param.name; });

TEST(DocumentSizing, SettingASizeScalesTheViewBoxAsTheDocumentSays) {
    // The right half of a 10 x 10 view box is red.
    const std::string body = "<rect x='5' y='0' width='5' height='10' fill='red'/>";
    // Without width or height the document takes its size from the view box until setSize changes
    // it.
    svg::Document document = load(svgText("viewBox='0 0 10 10'", body));
    document.setSize({40, 40});
    gfx::Image image = render(document);
    ASSERT_EQ(image.pixelWidth(), 40);
    // At 40 x 40 a 10-unit view box scales by 4, so the red half x 5..10 covers pixels 20..40 and
    // x = 10 lands in the empty left half.
    EXPECT_EQ(at(image, 30, 20), kRed);
    EXPECT_EQ(at(image, 10, 20), kTransparent);

    // A wide size: the square drawing is fitted and centred (x from 10 to 30).
    document.setSize({40, 20});
    image = render(document);
    // 40 x 20 fits the square at scale min(4, 2) = 2, giving a 20-pixel drawing centred at x
    // 10..30; its red half is 20..30, so 25 is red while 15 (left half) and 35 (outside) are not.
    EXPECT_EQ(at(image, 25, 10), kRed);
    EXPECT_EQ(at(image, 15, 10), kTransparent);
    EXPECT_EQ(at(image, 35, 10), kTransparent);

    // preserveAspectRatio="none" stretches it instead.
    svg::Document stretched = load(svgText("viewBox='0 0 10 10' preserveAspectRatio='none'", body));
    stretched.setSize({40, 20});
    image = render(stretched);
    // Stretched, x scales by 4 and y by 2, so red spans x 20..40 and reaches 35.
    EXPECT_EQ(at(image, 35, 10), kRed);
    EXPECT_EQ(at(image, 15, 10), kTransparent);

    // Without a view box, width and height are what gets scaled.
    svg::Document noViewBox = load(svgText("width='10' height='10'", body));
    noViewBox.setSize({40, 40});
    image = render(noViewBox);
    // Width and height 10 scaled to 40 give the same factor 4 as the view box case, hence the same
    // pixels.
    EXPECT_EQ(at(image, 30, 20), kRed);
    EXPECT_EQ(at(image, 10, 20), kTransparent);
}

TEST(DocumentSizing, LongerSideKeepsTheAspectRatioAndBadSizesDrawNothing) {
    svg::Document document = load(svgText("viewBox='0 0 20 10'", ""));
    // The longer side of 20 x 10 becomes 60 and the other follows the 2:1 ratio, giving 60 x 30.
    document.setLongerSide(60);
    EXPECT_EQ(document.size(), gfx::Size(60, 30));
    // A negative width and a NaN height both collapse the whole size to 0 x 0 rather than keeping
    // the valid part.
    document.setSize({-5, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_EQ(document.size(), gfx::Size(0, 0));
    // An empty size yields no image even at scale 1.
    EXPECT_FALSE(document.renderImage(1).hasValue());

    svg::Document sizeless = load(svgText("", ""));
    // With neither a size nor a view box there is no ratio to scale, so the size stays 0 x 0.
    sizeless.setLongerSide(60);
    EXPECT_EQ(sizeless.size(), gfx::Size(0, 0));
}

TEST(DocumentRendering, DrawsAtTheContextTransformClippedToItsRectangle) {
    // The rectangle overflows the view box; the drawing stays inside its own bounds.
    svg::Document document =
        load(svgText("viewBox='0 0 10 10'", "<rect x='-5' y='-5' width='20' height='20' "
                                            "fill='red'/>"));
    // A raw cairo surface shows that render draws under whatever transform the caller set.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
    cairo_t* context = cairo_create(surface);
    cairo_translate(context, 10, 20);
    // After translate (10, 20) and scale 2, the 10 x 10 view box maps to device pixels x 10..30, y
    // 20..40.
    cairo_scale(context, 2, 2);
    ASSERT_TRUE(document.render(context));
    cairo_matrix_t after;
    cairo_get_matrix(context, &after);
    // render returns the context with its matrix unchanged, so callers can keep drawing after it.
    EXPECT_EQ(after.xx, 2); // the context's state is left as it was
    cairo_destroy(context);
    // cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    const auto pixel = [&](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Reads one native 32-bit ARGB32 word: alpha in the top byte, so opaque red is 0xffff0000.
        return *reinterpret_cast<const std::uint32_t*>(
            data + y * cairo_image_surface_get_stride(surface) + x * 4);
    };
    EXPECT_EQ(pixel(11, 21), 0xffff0000u);
    EXPECT_EQ(pixel(29, 39), 0xffff0000u);
    // The rectangle spills past the view box on every side, yet 9 (left), 31 (right) and 41
    // (below) stay empty because the drawing is clipped to its 20 x 20 device area.
    EXPECT_EQ(pixel(9, 25), 0u);
    EXPECT_EQ(pixel(31, 25), 0u);
    EXPECT_EQ(pixel(15, 41), 0u);
    cairo_surface_destroy(surface);
}

TEST(DocumentRendering, ImageHasTheMarginAndScale) {
    svg::Document document =
        load(svgText("width='10' height='5'", "<rect width='10' height='5' fill='red'/>"));
    // Scale 2 with a margin of 3: (10 + 2 * 3) x (5 + 2 * 3) = 16 x 11 units, i.e. 32 x 22 pixels.
    const gfx::Image image = render(document, 2, 3);
    EXPECT_EQ(image.pixelWidth(), 32);
    EXPECT_EQ(image.pixelHeight(), 22);
    EXPECT_EQ(image.scale(), 2);
    // The margin is 6 pixels, so red spans x 6..25 and y 6..15; 5 and 26 fall just outside.
    EXPECT_EQ(at(image, 5, 5), kTransparent);
    EXPECT_EQ(at(image, 6, 6), kRed);
    EXPECT_EQ(at(image, 25, 15), kRed);
    EXPECT_EQ(at(image, 26, 16), kTransparent);

    // Scale 0 and a negative margin are refused instead of producing an empty image.
    EXPECT_FALSE(document.renderImage(0).hasValue());
    EXPECT_FALSE(document.renderImage(1, -1).hasValue());
    // At scale 100000 the image would be 1,000,000 x 500,000 pixels, so it is refused.
    EXPECT_FALSE(document.renderImage(100000).hasValue()); // far too many pixels
}

TEST(DocumentRendering, OnACanvasTheCanvasTransformAndAlphaApply) {
    svg::Document document =
        load(svgText("width='10' height='10'", "<rect width='10' height='10' fill='red'/>"));
    // A 20 x 20 canvas at scale 2 is 40 x 40 pixels; translate 5 moves the drawing to pixels
    // 10..29.
    gfx::ImageContext context({20, 20}, gfx::Opacity::Translucent, 2);
    gfx::Canvas& canvas = context.canvas();
    canvas.translate(5, 5);
    canvas.setAlpha(0.5);
    ASSERT_TRUE(document.render(canvas));
    const gfx::Image image = context.takeImage();
    EXPECT_EQ(at(image, 9, 9), kTransparent);
    // Canvas alpha 0.5 over opaque red gives premultiplied {128, 0, 0, 128}.
    EXPECT_EQ(at(image, 10, 10), (Pixel{128, 0, 0, 128}));
    EXPECT_EQ(at(image, 29, 29), (Pixel{128, 0, 0, 128}));
    EXPECT_EQ(at(image, 30, 30), kTransparent);
}

// --- Recolouring -------------------------------------------------------------------------------

struct RecolourCase {
    const char* name;
    // SVG elements placed inside a root with a 40 x 40 view box, drawn at 40 x 40 so one unit is
    // one pixel.
    std::string body;
    /// Pixels that must be covered by the colour after recolouring.
    std::vector<std::pair<int, int>> covered;
    /// Pixels among them that the document leaves transparent when drawn as it is.
    std::vector<std::pair<int, int>> onlyWhenRecoloured;
};

void PrintTo(const RecolourCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs each RecolourCase through the same steps: plain render, recoloured render, then the flat
// form read first.
class DocumentRecolouring : public testing::TestWithParam<RecolourCase> {};

TEST_P(DocumentRecolouring, EveryPaintedPixelTakesTheColour) {
    const RecolourCase& c = GetParam();
    svg::Document document = load(svgText("viewBox='0 0 40 40'", c.body));
    document.setSize({40, 40});

    const gfx::Image plain = render(document);
    // Shows that recolouring adds coverage (a stroke or a fill) the plain drawing lacks.
    for (const auto& [x, y] : c.onlyWhenRecoloured) {
        EXPECT_EQ(at(plain, x, y), kTransparent) << x << "," << y;
    }

    // Colour channels run from 0 to 1, so this is opaque blue.
    document.setColor(gfx::Color(0, 0, 1));
    const gfx::Image recoloured = render(document);
    for (const auto& [x, y] : c.covered) {
        EXPECT_EQ(at(recoloured, x, y), (Pixel{0, 0, 255, 255}))
            << x << "," << y << " is " << describe(at(recoloured, x, y));
    }
    int painted = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const Pixel p = at(recoloured, x, y);
            // Every pixel with any alpha, anti-aliased edges included, must be pure premultiplied
            // blue: red and green zero, blue equal to alpha; no trace of the document's own
            // colours may remain.
            if (p[3] != 0) {
                ++painted;
                ASSERT_EQ(p, (Pixel{0, 0, p[3], p[3]})) << x << "," << y;
            }
        }
    }
    // Keeps a case whose drawing vanished entirely from passing the loop above unchecked.
    EXPECT_GT(painted, 0);

    // Read in the flat form first (a list's white picture): the same coverage.
    const std::string text = svgText("viewBox='0 0 40 40'", c.body);
    // Reading straight into FlatPaint must give the same covered pixels as recolouring a document
    // read in its own paint.
    auto flat = svg::Document::fromData(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        svg::Document::FirstForm::FlatPaint);
    ASSERT_TRUE(flat);
    flat->setSize({40, 40});
    flat->setColor(gfx::Color(0, 0, 1));
    const gfx::Image readFlat = render(*flat);
    for (const auto& [x, y] : c.covered) {
        EXPECT_EQ(at(readFlat, x, y), (Pixel{0, 0, 255, 255}))
            << x << "," << y << " is " << describe(at(readFlat, x, y));
    }
}

// Each case names pixels the colour must cover. With a 4-wide stroke centred on x = 10, pixel 9 is
// covered only by a stroke, so FillOnlyGetsAStroke expects it only after recolouring;
// StrokeOnlyGetsAFill expects the interior (20, 20). The document's own !important rules, inline
// or in a style sheet, gradients, patterns, masks and embedded pictures must all give way to the
// colour.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentRecolouring,
    testing::Values(
        RecolourCase{"FillOnlyGetsAStroke",
                     "<rect x='10' y='10' width='20' height='20' fill='red' stroke-width='4'/>",
                     {{20, 20}, {9, 20}},
                     {{9, 20}}},
        RecolourCase{"StrokeOnlyGetsAFill",
                     "<rect x='10' y='10' width='20' height='20' fill='none' stroke='red' "
                     "stroke-width='2'/>",
                     {{20, 20}, {10, 20}},
                     {{20, 20}}},
        RecolourCase{"NestedGroups",
                     "<g fill='red' stroke='green'><g opacity='1'><g><circle cx='20' cy='20' "
                     "r='8'/></g></g></g>",
                     {{20, 20}},
                     {}},
        RecolourCase{"InlineStyleAndStyleSheet",
                     "<style>rect{fill:green !important} .s{stroke:none !important}</style>"
                     "<rect class='s' x='10' y='10' width='20' height='20' stroke-width='4' "
                     "style='fill:red !important;stroke:none !important;fill-opacity:0.2'/>",
                     {{20, 20}, {9, 20}},
                     {{9, 20}}},
        // The document's own !important rules, spelt as CSS allows, lose as well.
        RecolourCase{"ImportantInOtherCases",
                     "<style>rect{fill:none ! IMPORTANT;stroke:none !/**/Important}</style>"
                     "<rect x='10' y='10' width='20' height='20' stroke-width='4'/>",
                     {{20, 20}, {9, 20}},
                     {{20, 20}, {9, 20}}},
        RecolourCase{"UsedSymbol",
                     "<defs><symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' "
                     "fill='red' stroke='none'/></symbol></defs>"
                     "<use xlink:href='#s' x='10' y='10' width='20' height='20'/>",
                     {{20, 20}, {9, 20}},
                     {{9, 20}}},
        RecolourCase{"Gradient",
                     "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/>"
                     "<stop offset='1' stop-color='lime' stop-opacity='0.2'/></linearGradient>"
                     "</defs><rect x='10' y='10' width='20' height='20' fill='url(#g)' "
                     "fill-opacity='0.5'/>",
                     {{12, 20}, {28, 20}},
                     {}},
        RecolourCase{"Pattern",
                     "<defs><pattern id='p' width='4' height='4' patternUnits='userSpaceOnUse'>"
                     "<rect width='2' height='2' fill='red'/></pattern></defs>"
                     "<rect x='10' y='10' width='20' height='20' fill='url(#p)'/>",
                     {{15, 15}, {20, 20}},
                     {{15, 15}}},
        RecolourCase{"Mask",
                     "<mask id='m'><rect x='10' y='10' width='20' height='20' fill='white'/>"
                     "</mask><rect width='40' height='40' fill='red' mask='url(#m)'/>",
                     {{20, 20}},
                     {}},
        RecolourCase{"EmbeddedPicture",
                     "<image x='10' y='10' width='20' height='20' href='" + redPngDataUri() + "'/>",
                     {{20, 20}},
                     {}}),
    [](const testing::TestParamInfo<RecolourCase>& param) { return param.param.name; });

TEST(DocumentRecolouring, ColourCanBeChangedAndRemoved) {
    svg::Document document =
        load(svgText("width='10' height='10'", "<rect width='10' height='10' fill='red'/>"));
    // Color(0, 1, 0) is opaque green.
    document.setColor(gfx::Color(0, 1, 0));
    EXPECT_EQ(at(render(document), 5, 5), (Pixel{0, 255, 0, 255}));
    document.setColor(gfx::Color(0, 0, 1, 0.5));
    // A colour with alpha 0.5 gives premultiplied {0, 0, 128, 128}.
    EXPECT_EQ(at(render(document), 5, 5), (Pixel{0, 0, 128, 128}));
    // nullopt removes the colour, restoring the document's own red.
    document.setColor(std::nullopt);
    EXPECT_EQ(at(render(document), 5, 5), kRed);
}

TEST(DocumentRecolouring, AnImageOfItsOwnLooksAsTheDrawingOnACanvas) {
    // Its own image is tinted in place; on a canvas the drawing is tinted in a group of its own.
    // Both read the same flat form, whichever form the document was read in first.
    const std::string text =
        svgText("viewBox='0 0 30 20'", "<rect width='18' height='20' fill='red'/>"
                                       "<circle cx='20' cy='10' r='8' fill='none' stroke='lime' "
                                       "stroke-width='3' opacity='0.5'/>");
    // The span points into text, which outlives both loops, so each fromData call reads valid
    // bytes.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (const auto first :
         {svg::Document::FirstForm::OwnPaint, svg::Document::FirstForm::FlatPaint}) {
        for (const double opacity : {1.0, 0.4}) {
            // Labels failures with which first form and which opacity produced them.
            SCOPED_TRACE(::testing::Message() << "opacity " << opacity << ", read first flat "
                                              << (first == svg::Document::FirstForm::FlatPaint));
            auto document = svg::Document::fromData(bytes, first);
            ASSERT_TRUE(document);
            document->setSize({30, 20});
            document->setColor(gfx::Color(0.2, 0.6, 1, 0.8));
            document->setOpacity(opacity);
            // Scale 2 matches the context's scale 2, so both images are 60 x 40 pixels and compare
            // pixel for pixel.
            const gfx::Image alone = render(*document, 2);
            gfx::ImageContext context({30, 20}, gfx::Opacity::Translucent, 2);
            ASSERT_TRUE(document->render(context.canvas()));
            const gfx::Image drawn = context.takeImage();
            ASSERT_EQ(alone.pixelWidth(), drawn.pixelWidth());
            int painted = 0;
            for (int y = 0; y < alone.pixelHeight(); ++y) {
                for (int x = 0; x < alone.pixelWidth(); ++x) {
                    const Pixel a = at(alone, x, y);
                    const Pixel b = at(drawn, x, y);
                    for (int c = 0; c < 4; ++c) {
                        // One step per channel absorbs rounding between tinting in place and
                        // tinting in a separate group.
                        ASSERT_NEAR(a[c], b[c], 1)
                            << x << "," << y << ": " << describe(a) << " against " << describe(b);
                    }
                    painted += a[3] != 0 ? 1 : 0;
                }
            }
            // Makes sure the comparison covered real drawing and not only empty pixels.
            EXPECT_GT(painted, 100);
        }
    }
}

// --- Opacity -----------------------------------------------------------------------------------

TEST(DocumentOpacity, AppliesToTheDrawingAsAWhole) {
    // Two opaque rectangles overlapping between x = 10 and x = 30.
    svg::Document document = load(svgText("width='40' height='40'",
                                          "<rect width='30' height='40' fill='red'/>"
                                          "<rect x='10' width='30' height='40' fill='lime'/>"));
    // Opacity fades the finished drawing as a whole, not each element one by one.
    document.setOpacity(0.5);
    gfx::Image image = render(document);
    const Pixel alone = at(image, 5, 20);
    const Pixel overlap = at(image, 20, 20);
    EXPECT_NEAR(alone[3], 128, 1);
    // The overlap has the same alpha as a single layer, and no red shows through the lime, because
    // the lime already covers the red before the fade.
    EXPECT_EQ(overlap[3], alone[3]);
    EXPECT_EQ(overlap[0], 0) << "the red rectangle shows through: " << describe(overlap);

    document.setColor(gfx::Color(0, 0, 1));
    image = render(document);
    EXPECT_EQ(at(image, 20, 20), at(image, 5, 20));
    // Recoloured and faded, both areas become one flat blue at half alpha.
    EXPECT_EQ(at(image, 20, 20), (Pixel{0, 0, 128, 128}));

    document.setOpacity(7);
    // Values above 1 are clamped to 1.
    EXPECT_EQ(document.opacity(), 1);
    document.setOpacity(0);
    // Opacity 0 leaves every pixel transparent.
    EXPECT_EQ(at(render(document), 20, 20), kTransparent);
}

// --- Shadow ------------------------------------------------------------------------------------

class DocumentShadow : public testing::Test {
protected:
    // Each TEST_F gets a fresh fixture, so settings made in one shadow test never reach another.
    DocumentShadow()
        : m_document(load(
              svgText("width='20' height='20'", "<rect width='20' height='20' fill='red'/>"))) {}

    // A 20 x 20 opaque red square, read once per test.
    svg::Document m_document;
};

TEST_F(DocumentShadow, FallsOffsetAndBlurredUnderTheDrawing) {
    m_document.setShadow(gfx::Shadow{{10, 10}, 4, gfx::Color(0, 0, 0, 1)});
    // The margin is the room the offset, blurred shadow needs around the drawing.
    const double margin = m_document.shadowMargin();
    EXPECT_EQ(margin, 16);
    // 20 + 2 * 16 = 52 pixels wide at scale 1.
    const gfx::Image image = render(m_document, 1, margin);
    ASSERT_EQ(image.pixelWidth(), 52);
    // The drawing covers 16..36, the shadow's shape 26..46 (both ways); sigma is 2 pixels.
    EXPECT_EQ(at(image, 20, 20), kRed);
    // The drawing is painted over its own shadow.
    EXPECT_EQ(at(image, 30, 30), kRed) << "the shadow must stay under the drawing";
    // Below the drawing (x past 36) but in the middle of the shadow, nearly opaque black.
    EXPECT_GE(at(image, 39, 36)[3], 250) << describe(at(image, 39, 36));
    EXPECT_EQ(at(image, 39, 36)[0], 0);
    EXPECT_EQ(at(image, 5, 5), kTransparent);
    // Pixel 18 sits 8 pixels above the shadow's top edge at 26, too far for the blur to reach.
    EXPECT_EQ(at(image, 40, 18), kTransparent);

    // Across the shadow's right edge (x = 46) the alpha falls off smoothly, half way at the edge.
    std::vector<int> edge;
    // Samples alpha along row 36 from inside the shadow to the image's right border.
    for (int x = 39; x < 52; ++x) {
        edge.push_back(at(image, x, 36)[3]);
    }
    for (std::size_t i = 1; i < edge.size(); ++i) {
        // Alpha must never rise moving outward.
        EXPECT_LE(edge[i], edge[i - 1]);
    }
    int partial = 0;
    for (int alpha : edge) {
        partial += alpha > 10 && alpha < 245 ? 1 : 0;
    }
    // At least five part-transparent pixels show the edge is blurred, not sharp.
    EXPECT_GE(partial, 5) << "not blurred";
    EXPECT_NEAR(at(image, 45, 36)[3], 153, 25); // a quarter sigma inside the edge
    EXPECT_NEAR(at(image, 46, 36)[3], 102, 25); // a quarter sigma outside
}

TEST_F(DocumentShadow, WithoutBlurItIsSharpAndItScalesWithTheImage) {
    m_document.setShadow(gfx::Shadow{{4, 2}, 0, gfx::Color(0, 0, 1, 1)});
    // Margin 5 puts the drawing at 5..24; offset (4, 2) puts the shadow at x 9..28, y 7..26, so
    // (28, 26) is its last pixel.
    gfx::Image image = render(m_document, 1, 5);
    EXPECT_EQ(at(image, 28, 26), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(image, 29, 26), kTransparent);
    EXPECT_EQ(at(image, 28, 27), kTransparent);

    image = render(m_document, 2, 5);
    // At scale 2 the margin is 10 pixels and the shadow spans x 18..57, y 14..53.
    EXPECT_EQ(at(image, 57, 53), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(image, 58, 53), kTransparent);
}

TEST_F(DocumentShadow, FadesWithTheDrawingAndFollowsTheColour) {
    m_document.setShadow(gfx::Shadow{{10, 10}, 0, gfx::Color(0, 0, 0, 1)});
    m_document.setOpacity(0.5);
    m_document.setColor(gfx::Color(0, 1, 0));
    // With margin 10 the drawing covers 10..29 and the shadow 20..39, so the three samples hit
    // drawing only, both, and shadow only.
    const gfx::Image image = render(m_document, 1, 10);
    const Pixel drawingOnly = at(image, 12, 12);
    const Pixel drawingOverShadow = at(image, 25, 25);
    const Pixel shadowOnly = at(image, 35, 35);
    EXPECT_EQ(drawingOnly, (Pixel{0, 128, 0, 128}));
    // Opacity fades drawing and shadow together, so the half-transparent drawing still hides the
    // shadow below it.
    EXPECT_EQ(drawingOverShadow, drawingOnly) << "the shadow shows through the drawing";
    // The shadow is faded by the same 0.5.
    EXPECT_EQ(shadowOnly, (Pixel{0, 0, 0, 128}));
}

TEST_F(DocumentShadow, IsCutOnlyByTheClip) {
    m_document.setShadow(gfx::Shadow{{10, 0}, 2, gfx::Color(0, 0, 0, 1)});
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 30);
    cairo_t* context = cairo_create(surface);
    // The clip spans device x 5..33, while the shadow, offset 10, spans roughly 15..35 before
    // blur.
    cairo_translate(context, 5, 5);
    cairo_rectangle(context, 0, 0, 28, 30);
    cairo_clip(context);
    ASSERT_TRUE(m_document.render(context));
    cairo_destroy(context);
    cairo_surface_flush(surface);
    const auto alpha = [&](int x, int y) {
        return cairo_image_surface_get_data(
            surface)[y * cairo_image_surface_get_stride(surface) + x * 4 + 3];
    };
    EXPECT_EQ(alpha(31, 15), 255); // shadow inside the clip
    // The shadow reaches past the drawing's own 20-pixel bounds and is cut only where the caller's
    // clip ends.
    EXPECT_EQ(alpha(34, 15), 0);   // shadow outside the clip
    cairo_surface_destroy(surface);
}

TEST_F(DocumentShadow, IsTheSameInsideAGroup) {
    m_document.setShadow(gfx::Shadow{{4, 6}, 3, gfx::Color(0, 0, 0, 0.7)});
    m_document.setOpacity(0.9);
    const double margin = m_document.shadowMargin();
    // The image of its own is the reference both cairo paths must match.
    const gfx::Image reference = render(m_document, 2, margin);
    const int width = reference.pixelWidth();
    const int height = reference.pixelHeight();

    // Drawn once directly and once through a group (whose surface has a device offset).
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "group" : "direct");
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* context = cairo_create(surface);
        // Scale 2 then translate by the margin reproduces the layout renderImage uses.
        cairo_scale(context, 2, 2);
        if (group) {
            // The clip spans device pixels 6..46; resetting it inside the group lets the whole
            // drawing reach the group surface, and the clip applies only when the group is painted
            // back.
            cairo_rectangle(context, 3, 3, 20, 20);
            cairo_clip(context);
            cairo_push_group(context);
            cairo_reset_clip(context);
        }
        cairo_translate(context, margin, margin);
        ASSERT_TRUE(m_document.render(context));
        if (group) {
            cairo_pop_group_to_source(context);
            cairo_paint(context);
        }
        cairo_destroy(context);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int different = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto word =
                    *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                // Through the group only the clipped square may show; elsewhere the result must
                // stay transparent.
                const bool inside = !group || (x >= 6 && x < 46 && y >= 6 && y < 46);
                const Pixel expected = inside ? at(reference, x, y) : kTransparent;
                // Unpacks the ARGB32 word into the RGBA order Pixel uses.
                const Pixel actual{
                    static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 24)};
                for (std::size_t i = 0; i < 4; ++i) {
                    // Counts channels differing by more than 1, tolerating rounding.
                    different += std::abs(expected[i] - actual[i]) > 1 ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(different, 0);
        cairo_surface_destroy(surface);
    }
}

// --- Anti-aliasing -----------------------------------------------------------------------------

TEST(DocumentAntialiasing, CanBeTurnedOff) {
    svg::Document document =
        load(svgText("width='40' height='40'", "<circle cx='20' cy='20' r='15.3' fill='red'/>"));
    // Counts pixels whose alpha is neither 0 nor 255.
    const auto countPartial = [](const gfx::Image& image) {
        int partial = 0;
        for (int y = 0; y < image.pixelHeight(); ++y) {
            for (int x = 0; x < image.pixelWidth(); ++x) {
                const int alpha = image.pixelRGBA8(x, y)[3];
                partial += alpha != 0 && alpha != 255 ? 1 : 0;
            }
        }
        return partial;
    };
    EXPECT_GT(countPartial(render(document)), 0);
    EXPECT_EQ(countPartial(render(document, 1, 0, gfx::Antialias::Off)), 0);
    document.setColor(gfx::Color(0, 0, 1));
    // Anti-aliasing stays off with a colour set and at a fractional scale.
    EXPECT_EQ(countPartial(render(document, 1.5, 0, gfx::Antialias::Off)), 0);
}

// --- Threads -----------------------------------------------------------------------------------

TEST(DocumentThreads, SeparateDocumentsRenderAtOnce) {
    svg::Document original = load(svgText("viewBox='0 0 20 20'",
                                          "<circle cx='10' cy='10' r='7' fill='red' stroke='blue'/>"
                                          "<text x='2' y='18' font-size='5'>Ab</text>"));
    original.setSize({30, 30});
    original.setColor(gfx::Color(0.2, 0.4, 0.6));
    original.setOpacity(0.8);
    // Every setting is on, so each thread exercises recolouring, opacity and the shadow together.
    original.setShadow(gfx::Shadow{{2, 2}, 3, gfx::Color(0, 0, 0, 0.5)});
    // Drawn once on this thread as the result each thread must match byte for byte.
    const std::vector<std::uint8_t> expected =
        render(original, 2, 5).toRGBA8(gfx::AlphaMode::Premultiplied);

    constexpr int kThreads = 4;
    std::vector<std::vector<std::uint8_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(
            [copy = original, &result = results[static_cast<std::size_t>(i)]]() mutable {
                // Rendering three times per thread makes overlapping renders more likely.
                for (int round = 0; round < 3; ++round) {
                    auto image = copy.renderImage(2, 5);
                    // A failed render stores an empty vector, which then differs from the expected
                    // bytes.
                    result = image ? image->toRGBA8(gfx::AlphaMode::Premultiplied)
                                   : std::vector<std::uint8_t>();
                }
            });
    }
    for (auto& thread : threads) {
        // Every thread must be joined before results is read.
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_TRUE(result == expected);
    }
}

} // namespace
