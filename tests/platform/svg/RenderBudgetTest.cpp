// The render budget: documents whose drawing cost grows with what they hold (dashes, vertices,
// crossing edges, glyphs, embedded pictures, nesting) are refused when reading them, with one log
// line; the shipped artworks still pass; the drawing area is checked at the size drawn.

#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/ImageContext.h"
#include "platform/svg/PathMeasure.h"

#include "tests/platform/svg/SvgTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

using svgtest::LogCapture;
using svgtest::svgText;

// The view box matches width and height, so one unit is one pixel.
std::string inBox(const std::string& body) {
    return svgText("width='240' height='240' viewBox='0 0 240 240'", body);
}

/// `count` lines back and forth across the whole box: every edge crosses most others.
std::string zigzag(int count) {
    std::string d = "M0 0";
    for (int i = 0; i < count; ++i) {
        // Even steps go to the right edge, odd ones to the left; the modulo keeps y within 0..239.
        d += " L" + std::to_string(i % 2 == 0 ? 240 : 0) + " " + std::to_string((i * 7919) % 240);
    }
    return d;
}

/// A GIF header of `frames` empty frames of width x height.
std::string gifDataUri(int width, int height, int frames) {
    std::string gif = "GIF89a";
    const auto le16 = [&gif](int value) {
        gif += static_cast<char>(value & 0xFF);
        gif += static_cast<char>((value >> 8) & 0xFF);
    };
    le16(width);
    le16(height);
    // Packed flags (no global colour table), background colour index and pixel aspect byte.
    gif += std::string("\0\0\0", 3);
    for (int i = 0; i < frames; ++i) {
        // Each frame begins with an image descriptor: left, top, width and height as little-endian
        // 16-bit values.
        gif += ',';
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        gif += std::string("\0\2\0", 3); // no colour table, LZW code size 2, no data
    }
    // The GIF trailer.
    gif += ';';
    return "data:image/gif;base64," + base::base64Encode(gif);
}

std::string pngDataUri(int side) {
    // An opaque side x side picture encoded as PNG, large enough to cost real decoding work.
    gfx::ImageContext context(gfx::Size(side, side), gfx::Opacity::Opaque, 1);
    const auto png = gfx::encodePng(context.takeImage());
    return "data:image/png;base64," + base::base64Encode(std::span(png->data(), png->size()));
}

struct BudgetCase {
    const char* name;
    std::string document;
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class RenderBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(RenderBudget, CostlyDocumentsAreRefusedWithOneLogLine) {
    // Keeps the text under the byte limit, so a refusal must come from the drawing cost and not
    // from size.
    ASSERT_LE(GetParam().document.size(), svg::Document::kMaxDataBytes);
    LogCapture log;
    const auto document = svg::Document::fromString(GetParam().document);
    ASSERT_FALSE(document.hasValue());
    // The error code must be TooLarge; the message is printed if it is not.
    EXPECT_EQ(document.error().code, base::DataError::TooLarge) << document.error().message;
    // Exactly one log line per refused document.
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_TRUE(log.contains("svg: cannot read SVG document")) << log.lines().front();
}

std::vector<BudgetCase> budgetCases() {
    std::vector<BudgetCase> cases;
    cases.push_back({"DashOfAThousandthOnALongPath",
                     inBox("<path d='" + zigzag(240) +
                           "' fill='none' stroke='black' stroke-dasharray='0.001'/>")});
    // 1em at font size 0.001 makes each dash and gap 0.001 long along an 800-unit perimeter, i.e.
    // hundreds of thousands of dashes.
    cases.push_back({"DashInEmsOfATinyFont",
                     inBox("<g font-size='0.001'><rect width='200' height='200' fill='none' "
                           "stroke='black' stroke-dasharray='1em'/></g>")});
    std::string vertices = "M0 0";
    // 300,000 relative one-unit segments plus the move.
    for (int i = 0; i < 300000; ++i) {
        vertices += "l1 0";
    }
    cases.push_back({"ThreeHundredThousandVertices", inBox("<path d='" + vertices + "'/>")});
    cases.push_back({"SelfCrossingFill", inBox("<path d='" + zigzag(3000) + "'/>")});
    // The wide stroke turns back at every zigzag vertex.
    cases.push_back(
        {"WideStrokeTurningBack", inBox("<path d='" + zigzag(600) +
                                        "' fill='none' stroke='black' stroke-width='100000'/>")});
    std::string curves = "M0 0";
    for (int i = 0; i < 200; ++i) {
        // Control points at 1e7 make each curve huge to flatten, even though it ends inside the
        // box.
        curves += " C1e7 0 0 1e7 240 240";
    }
    cases.push_back({"HugeCurvesToFlatten", inBox("<path d='" + curves + "'/>")});
    std::string texts;
    for (int i = 0; i < 100; ++i) {
        // 100 runs of 10 characters each.
        texts += "<text y='" + std::to_string(i) + "' font-size='4'>Glyphs now</text>";
    }
    cases.push_back({"ManyGlyphs", inBox(texts)});
    cases.push_back({"OneLongTextRun", inBox("<text y='9'>" + std::string(700, 'W') + "</text>")});
    cases.push_back({"LargeEmbeddedPng",
                     inBox("<image width='240' height='240' href='" + pngDataUri(1024) + "'/>")});
    // The header declares 5000 x 5000 pixels even though the frame carries no data.
    cases.push_back({"PictureOverTheDecodeCap", inBox("<image width='9' height='9' href='" +
                                                      gifDataUri(5000, 5000, 1) + "'/>")});
    // 20 frames of 1000 x 1000.
    cases.push_back({"AnimatedGifOfManyFrames", inBox("<image width='9' height='9' href='" +
                                                      gifDataUri(1000, 1000, 20) + "'/>")});
    std::string chain = "<rect id='c0' width='1' height='1'/>";
    for (int i = 1; i < 1200; ++i) {
        // Each use references the previous element, so the final use nests 1200 levels deep.
        chain += "<use id='c" + std::to_string(i) + "' href='#c" + std::to_string(i - 1) + "'/>";
    }
    cases.push_back({"DeepUseChain", inBox(chain + "<use href='#c1199'/>")});
    std::string nested = "<filter id='f'><feGaussianBlur stdDeviation='3'/></filter>";
    for (int i = 0; i < 30; ++i) {
        // 30 nested groups, each blurred by the same filter.
        nested += "<g filter='url(#f)'>";
    }
    nested += "<rect width='9' height='9'/>";
    for (int i = 0; i < 30; ++i) {
        nested += "</g>";
    }
    cases.push_back({"NestedFilteredGroups", inBox(nested)});
    std::string stops = "<linearGradient id='g'>";
    for (int i = 0; i < 2000; ++i) {
        // 2000 stops with offsets rising from 0 towards 1.
        stops += "<stop offset='" + std::to_string(i / 2000.0) + "' stop-color='red'/>";
    }
    cases.push_back(
        {"GradientOfManyStops",
         inBox(stops + "</linearGradient><rect width='240' height='240' fill='url(#g)'/>")});
    cases.push_back({"MarkersOnEveryVertex",
                     inBox("<marker id='m'><circle r='3'/><circle r='2'/></marker><path d='" +
                           zigzag(1500) + "' marker-mid='url(#m)'/>")});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderBudget, testing::ValuesIn(budgetCases()),
                         [](const testing::TestParamInfo<BudgetCase>& param) {
                             return param.param.name;
                         });

// What stays below the budget: the shipped catalogue, the same shapes made modest, an unreadable
// embedded picture (taken out, not refused).
TEST(RenderBudgetAccepts, ShippedArtworksAndModestDocuments) {
    int shipped = 0;
    // Every file in the artwork directory must read, then draw at the accepted render side.
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(TSN_RESOURCES_DIR) / "svg_artworks")) {
        auto document = svg::Document::fromFile(entry.path());
        ASSERT_TRUE(document.hasValue()) << entry.path() << ": " << document.error().message;
        document->setLongerSide(svg::Sanitizer::kAcceptedRenderSide);
        EXPECT_TRUE(document->renderImage(1).hasValue()) << entry.path();
        ++shipped;
    }
    // Guards against an empty directory passing trivially.
    EXPECT_GT(shipped, 0);

    std::string stairs = "M0 0";
    for (int i = 0; i < 120; ++i) {
        // 120 steps of two segments each, 240 in all.
        stairs += " h1 v1";
    }
    // Smaller versions of the refused shapes must read; the last one's picture data is unreadable,
    // and the document is still accepted.
    for (const std::string& body : std::vector<std::string>{
             "<path d='" + zigzag(200) + "' fill='none' stroke='black' stroke-dasharray='2 1'/>",
             "<path d='" + stairs + "' fill='none' stroke='black' stroke-width='3'/>",
             "<text y='20'>" + std::string(150, 'W') + "</text>",
             "<image width='240' height='240' href='" + pngDataUri(300) + "'/>",
             std::string("<image width='9' height='9' href='data:image/png;base64,"
                         "bm90IGEgcGljdHVyZQ=='/><rect width='9' height='9'/>"),
         }) {
        const auto document = svg::Document::fromString(inBox(body));
        EXPECT_TRUE(document.hasValue()) << body.substr(0, 80) << ": " << document.error().message;
    }
}

// A tiny viewBox on a huge area is cheap to read; drawn at its own size, the picture is over the
// image cap, and drawn into a large surface, the work is over the budget: both refused at once.
TEST(RenderBudgetAccepts, DrawingAreaIsCheckedAtTheSizeDrawn) {
    // Width and height of 100000 with a 1 x 1 view box are cheap to read.
    auto document = svg::Document::fromString(
        svgText("width='100000' height='100000' viewBox='0 0 1 1'",
                "<filter id='f'><feGaussianBlur stdDeviation='0.1'/></filter>"
                "<rect width='1' height='1' fill='red' filter='url(#f)'/>"));
    ASSERT_TRUE(document.hasValue()) << document.error().message;
    LogCapture log;
    // At its own size the image would be 1e10 pixels, over the image cap.
    EXPECT_FALSE(document->renderImage(1).hasValue());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3000, 3000);
    cairo_t* context = cairo_create(surface);
    // A 3000 x 3000 surface gives the 9,000,000 pixels named in the log.
    EXPECT_FALSE(document->render(context));
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    // One log line per refusal, two in all.
    EXPECT_EQ(log.lines().size(), 2U);
    EXPECT_TRUE(log.contains("too costly at 9000000 pixels"));
    // Shrunk to 240 the same document draws.
    document->setLongerSide(240);
    EXPECT_TRUE(document->renderImage(1).hasValue());
}

TEST(PathMeasure, CountsVerticesAndBoundsTheLength) {
    struct Case {
        const char* data;
        double vertices;
        double length;
    };
    const double arc = 2 * 3.141592653589793 * 5; // the whole circle bounds a half circle
    for (const Case& c : {
             // M, L, H, V and Z count five vertices; the length is 5 + 3 + 4 + 6, closing back to
             // the start.
             Case{"M0 0 L3 4 H6 V0 Z", 5, 5 + 3 + 4 + 6},
             Case{"m0,0l1.5.5-1.5-.5z", 4, 2 * std::hypot(1.5, 0.5)},
             Case{"M0 0C0 3 4 3 4 0", 1 + svg::PathMeasure::kCurveVertices, 3 + 4 + 3},
             Case{"M0 0A5 5 0 1010 0", 1 + svg::PathMeasure::kArcVertices, arc},
             Case{"M0 0L1 1 2", 2, std::sqrt(2.0)}, // stops at the error, as librsvg does
             Case{"L1 1", 0, 0},                    // no move first: nothing is drawn
         }) {
        // A curve is bounded by its control polygon (3 + 4 + 3) and an arc by its whole circle;
        // each counts a fixed number of vertices.
        const auto measure = svg::PathMeasure::ofPathData(c.data);
        EXPECT_DOUBLE_EQ(measure.vertices, c.vertices) << c.data;
        EXPECT_NEAR(measure.length, c.length, 1e-9) << c.data;
    }
}

} // namespace
