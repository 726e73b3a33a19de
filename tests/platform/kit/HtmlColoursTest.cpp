// The colours and linear gradients of a page as the page helper draws them: every colour form a
// page writes is drawn as a browser draws it or left out as a browser leaves it out (never the
// black litehtml took anything it could not read for), whether it comes from a style element, a
// style attribute, a linked sheet or a presentational attribute.

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "tests/platform/kit/HtmlTestPage.h"
#include "tests/platform/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using LoadResult = kit::HtmlLoadResult;
using kittest::Rgba;

// The page is larger than the 200 x 100 box the tests draw, leaving white to its right and below
// it; probes past a box's edge read that white.
constexpr double kHtmlColoursWidth = 300;
constexpr double kHtmlColoursHeight = 200;

/// `html` built and painted by the container as the helper paints a tile, over white.
gfx::Image htmlColoursPaint(const std::string& html, kit::HtmlResourceResolver resolver = {}) {
    kit::HtmlPageContainer document;
    EXPECT_EQ(htmlviewtest::buildTestPage(document,
                                          {html, "https://x.example/page.html", kHtmlColoursWidth,
                                           kHtmlColoursHeight, 1, std::move(resolver)}),
              LoadResult::Loaded);
    gfx::BitmapContext context(static_cast<int>(kHtmlColoursWidth),
                               static_cast<int>(kHtmlColoursHeight));
    const gfx::Rect area(0, 0, kHtmlColoursWidth, kHtmlColoursHeight);
    // White goes down first, so anything a page leaves out reads as white and translucent colours
    // mix against white, as in a browser.
    context.canvas().setFillColor(gfx::Color(1, 1, 1, 1));
    context.canvas().fillRect(area);
    // The 256 x 256 size is the tile that the background budget test below measures its boxes
    // against.
    document.draw(context.canvas(), area, gfx::Size(256, 256));
    return context.makeImage();
}

// One pixel to check in the painted image: its position in pixels and the colour expected there.
struct HtmlColoursProbe {
    int x;
    int y;
    Rgba expected;
};

struct HtmlColoursCase {
    const char* name;
    /// The declarations of a box 200 x 100 at the page's top left (border and padding add to
    /// it), written once in a style element and once in its style attribute.
    std::string declarations;
    std::vector<HtmlColoursProbe> probes;
    // Per-channel tolerance for `kittest::near`. Gradient cases raise it to 8–12 because their
    // midpoints and rounded edges are interpolated.
    int tolerance = 3;
};

// Blue at half alpha over white: the red and green channels go from 255 to about 255 × 0.5 ≈ 127,
// and blue stays at 255.
constexpr Rgba kHtmlColoursHalfBlue{127, 127, 255, 255};
// The midpoint of a red-to-blue gradient: each channel is about half of 255, so 128, 0, 128.
constexpr Rgba kHtmlColoursPurple{128, 0, 128, 255};

TEST(HtmlColours, ColourFormsAndGradientsAreDrawnAsABrowserDrawsThem) {
    // Worked values: "#00f8" has alpha 0x88 = 136/255, so white shows through at about 0.47 and
    // red and green land near 119. hsl(120, 100%, 25%) is green at half intensity, 0.5 × 255 ≈
    // 128. Border probes at x = 5 fall inside a 10px left border, and x = 100 falls inside the
    // box. Gradient probes at 1 and 198 (or 98) sit one pixel inside the box's ends. The repeating
    // case checks both stripes at the start and at the end.
    const std::vector<HtmlColoursCase> cases = {
        // Colours.
        {"translucent rgba",
         "background-color: rgba(0,0,255,.5)",
         {{100, 50, kHtmlColoursHalfBlue}}},
        {"rgb with spaces and a slash",
         "background-color: rgb(0 0 255 / 50%)",
         {{100, 50, kHtmlColoursHalfBlue}}},
        {"rgb percentages",
         "background-color: rgb(0%, 50%, 100%)",
         {{100, 50, {0, 128, 255, 255}}}},
        {"hsl", "background-color: hsl(120, 100%, 25%)", {{100, 50, {0, 128, 0, 255}}}},
        {"hsla, space syntax",
         "background-color: hsla(240deg 100% 50% / .5)",
         {{100, 50, kHtmlColoursHalfBlue}}},
        {"#rgba", "background-color: #00f8", {{100, 50, {119, 119, 255, 255}}}},
        {"#rrggbbaa", "background-color: #0000ff80", {{100, 50, kHtmlColoursHalfBlue}}},
        {"capitals", "background-color: RGB(0, 0, 255)", {{100, 50, kittest::kBlue}}},
        {"keyword litehtml lacks",
         "background-color: RebeccaPurple",
         {{100, 50, {0x66, 0x33, 0x99, 255}}}},
        {"transparent",
         "background-color: #00ff00; background-color: transparent",
         {{100, 50, kittest::kWhite}}},
        {"currentColor",
         "color: #0000ff; background-color: currentColor",
         {{100, 50, kittest::kBlue}}},
        // What a browser drops leaves what was declared before it.
        {"unknown function",
         "background-color: #00ff00; background-color: bogus(1, 2)",
         {{100, 50, kittest::kGreen}}},
        {"gradient as a colour",
         "background-color: #00ff00; background-color: linear-gradient(red, blue)",
         {{100, 50, kittest::kGreen}}},
        {"shorthand with an unknown word",
         "background: #00ff00; background: red wobbly",
         {{100, 50, kittest::kGreen}}},
        {"shorthand with position and size",
         "background: center/cover no-repeat #0000ff",
         {{100, 50, kittest::kBlue}}},
        {"shorthand, colour first",
         "background: #0000ff center/cover",
         {{100, 50, kittest::kBlue}}},
        {"gradient the view cannot draw leaves the colour",
         "background: radial-gradient(red, yellow) #0000ff",
         {{100, 50, kittest::kBlue}}},
        // Borders: the text's colour unless they name their own.
        {"border without a colour",
         "color: #0000ff; border: 10px solid",
         {{5, 60, kittest::kBlue}, {100, 60, kittest::kWhite}}},
        {"text colour in hsl",
         "color: hsl(240, 100%, 50%); border: 10px solid",
         {{5, 60, kittest::kBlue}}},
        {"text colour a browser drops",
         "color: #0000ff; color: bogus(1); border: 10px solid",
         {{5, 60, kittest::kBlue}}},
        {"border colour with spaces",
         "border: 10px solid; border-color: rgb(0, 0, 255)",
         {{5, 60, kittest::kBlue}}},
        {"border shorthand with hsl",
         "border: 10px solid hsl(240, 100%, 50%)",
         {{5, 60, kittest::kBlue}}},
        {"border colour a browser drops",
         "color: #0000ff; border: 10px solid; "
         "border-left-color: bogus",
         {{5, 60, kittest::kBlue}}},
        // Linear gradients: start, middle and end.
        {"top to bottom",
         "background: linear-gradient(red, blue)",
         {{100, 1, kittest::kRed}, {100, 50, kHtmlColoursPurple}, {100, 98, kittest::kBlue}},
         8},
        {"to right",
         "background-image: linear-gradient(to right, red, blue)",
         {{1, 50, kittest::kRed}, {100, 50, kHtmlColoursPurple}, {198, 50, kittest::kBlue}},
         8},
        {"an angle",
         "background: linear-gradient(90deg, red, blue)",
         {{1, 50, kittest::kRed}, {198, 50, kittest::kBlue}},
         8},
        {"to a corner",
         "background: linear-gradient(to bottom right, red, blue)",
         // The middle line joins the two other corners.
         {{1, 1, kittest::kRed},
          {198, 1, kHtmlColoursPurple},
          {1, 98, kHtmlColoursPurple},
          {198, 98, kittest::kBlue}},
         10},
        {"an angle on a square",
         "width: 100px; background: linear-gradient(45deg, red, blue)",
         {{1, 98, kittest::kRed}, {98, 1, kittest::kBlue}, {98, 98, kHtmlColoursPurple}},
         10},
        {"stops with positions",
         "background: linear-gradient(to right, red 50%, blue 50%)",
         {{95, 50, kittest::kRed}, {105, 50, kittest::kBlue}}},
        {"stops as lengths, and a colour behind",
         "background: #00ff00 linear-gradient(to right, transparent 100px, blue 100px)",
         {{50, 50, kittest::kGreen}, {150, 50, kittest::kBlue}}},
        {"translucent stops mixed as a browser mixes them",
         "background: linear-gradient(to right, red, transparent)",
         {{100, 50, {255, 128, 128, 255}}},
         8},
        {"repeating",
         "background: repeating-linear-gradient(to right, red 0 10px, blue 10px 20px)",
         {{5, 50, kittest::kRed},
          {15, 50, kittest::kBlue},
          {185, 50, kittest::kRed},
          {195, 50, kittest::kBlue}}},
        {"old prefixed form",
         "background: -webkit-linear-gradient(left, red, blue)",
         {{1, 50, kittest::kRed}, {198, 50, kittest::kBlue}},
         8},
        {"under rounded corners",
         "background: linear-gradient(to right, red, blue); border-radius: 40px",
         {{2, 2, kittest::kWhite},
          {197, 97, kittest::kWhite},
          {2, 50, kittest::kRed},
          {197, 50, kittest::kBlue}},
         12},
        // The gradient is an image the size of the padding box, repeated into the border as a
        // picture is, unless the page says otherwise.
        {"repeated under the border",
         "background: linear-gradient(red, blue); "
         "border-bottom: 20px solid transparent",
         {{100, 98, kittest::kBlue}, {100, 102, kittest::kRed}},
         8},
        {"not repeated",
         "background: linear-gradient(red, blue) no-repeat; "
         "border-bottom: 20px solid transparent",
         {{100, 98, kittest::kBlue}, {100, 110, kittest::kWhite}},
         8},
    };
    for (const HtmlColoursCase& c : cases) {
        // The case's declarations follow the default size, so a later "width: 100px" overrides the
        // 200px width, as in the square-angle case.
        const std::string box = "width:200px;height:100px;" + c.declarations;
        // Both forms set the body's margin to 0, so the box starts at the image's top-left corner
        // and the probes mean the same thing in each.
        const std::string sheet = "<style>body{margin:0} .box{" + box +
                                  "}</style>"
                                  "<body><div class=box></div></body>";
        const std::string attribute =
            "<body style=\"margin:0\"><div style=\"" + box + "\"></div></body>";
        // Each case is painted twice, once from a style element and once from a style attribute,
        // and both must satisfy the same probes; the trace names the case and the form.
        for (const auto& [how, html] :
             {std::pair{"style element", sheet}, std::pair{"style attribute", attribute}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            const auto image = htmlColoursPaint(html);
            for (const auto& probe : c.probes) {
                EXPECT_TRUE(kittest::near(kittest::pixel(image, probe.x, probe.y), probe.expected,
                                          c.tolerance))
                    << "at " << probe.x << ", " << probe.y;
            }
        }
    }
}

TEST(HtmlColours, EveryWayStyleReachesThePageIsReadAlike) {
    // Variables, linked and imported sheets, presentational attributes: the colour a browser
    // draws, never black.
    std::vector<std::string> asked;
    const auto resolver = [&asked](const std::string& url, const std::string&,
                                   std::size_t) -> std::optional<base::Bytes> {
        asked.push_back(url);
        std::string text;
        if (url == "https://x.example/site.css") {
            text = "@import 'more.css'; .linked { background: hsl(240 100% 50%) }";
        } else if (url == "https://x.example/more.css") {
            text = ".imported { background: linear-gradient(to right, red, blue) }";
        } else {
            return std::nullopt;
        }
        return base::Bytes(text.begin(), text.end());
    };
    struct Case {
        const char* name;
        std::string html;
        std::vector<HtmlColoursProbe> probes;
    };
    const std::string box = "width:200px;height:100px";
    // Outcomes to note: a variable whose value is not a colour, and a cycle between variables,
    // both leave the property unset, so the page shows white rather than black or the earlier
    // green. A bgcolor of "0000ff" without "#" is read as blue, and a bgcolor of "transparent" is
    // ignored. In the linked case the second div starts at y = 100, so its probes sit at y = 150.
    const std::vector<Case> cases = {
        {"variable in a sheet",
         "<style>body{margin:0;--brand:#0000ff} div{" + box +
             ";background:var(--brand)}</style>"
             "<div></div>",
         {{100, 50, kittest::kBlue}}},
        {"variable in an attribute",
         "<body style=\"margin:0;--brand:hsl(240,100%,50%)\"><div style=\"" + box +
             ";background-color:var(--brand)\"></div>",
         {{100, 50, kittest::kBlue}}},
        {"variable with a fallback",
         "<body style=\"margin:0\"><div style=\"" + box +
             ";background-color:var(--none, rgb(0 0 255))\"></div>",
         {{100, 50, kittest::kBlue}}},
        {"variable that names no colour",
         "<style>body{margin:0;--brand:linear-gradient(red,blue)} div{" + box +
             ";background-color:var(--brand)}</style><div></div>",
         {{100, 50, kittest::kWhite}}},
        {"gradient through a variable",
         "<style>body{margin:0;--fade:linear-gradient(to right,red,blue)} div{" + box +
             ";background-image:var(--fade)}</style><div></div>",
         {{1, 50, kittest::kRed}, {198, 50, kittest::kBlue}}},
        {"a sheet wrapped as old pages wrap it, with !important",
         "<body style=\"margin:0\"><style><!--\ndiv{" + box +
             ";background:#0000ff !important}\ndiv{background:red}\n--></style><div></div>",
         {{100, 50, kittest::kBlue}}},
        {"two variables in one rule",
         "<style>body{margin:0;--a:#ff0000;--b:#0000ff} div{" + box +
             ";border-left:20px solid var(--a);background-color:var(--b)}</style><div></div>",
         {{10, 50, kittest::kRed}, {100, 50, kittest::kBlue}}},
        // A cycle makes the declaration invalid: the property is unset, never looped over.
        {"variables naming each other",
         "<style>body{margin:0} div{" + box +
             ";--a:var(--b);--b:var(--a);background-color:#00ff00;"
             "background-color:var(--a)}</style><div></div>",
         {{100, 50, kittest::kWhite}}},
        {"linked and imported sheets",
         "<link rel=stylesheet href=site.css><body style=\"margin:0\">"
         "<div class=linked style=\"" +
             box +
             "\"></div>"
             "<div class=imported style=\"" +
             box + "\"></div>",
         {{100, 50, kittest::kBlue}, {1, 150, kittest::kRed}, {198, 150, kittest::kBlue}}},
        {"bgcolor without #",
         "<body style=\"margin:0\"><table bgcolor=\"0000ff\" "
         "style=\"width:200px;height:100px\"><tr><td></td></tr></table>",
         {{100, 50, kittest::kBlue}}},
        {"body bgcolor", "<body bgcolor=\"#0000ff\"><p>x</p>", {{150, 150, kittest::kBlue}}},
        {"bgcolor a browser ignores",
         "<body style=\"margin:0\"><table bgcolor=\"transparent\" "
         "style=\"width:200px;height:100px\"><tr><td></td></tr>"
         "</table>",
         {{100, 50, kittest::kWhite}}},
        // litehtml's own boxes are drawn without the gradient (their colour alone), and what its
        // parentheses hold is never asked for as a picture.
        {"gradient on a generated box",
         "<style>body{margin:0} p{margin:0} p::before{content:'';display:inline-block;"
         "width:200px;height:100px;background:linear-gradient(red,blue) #0000ff}</style><p></p>",
         {{100, 50, kittest::kBlue}}},
        {"gradient on the body fills the page",
         "<body style=\"margin:0;height:200px;background:linear-gradient(red,blue)\"></body>",
         {{150, 1, kittest::kRed}, {150, 198, kittest::kBlue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = htmlColoursPaint(c.html, resolver);
        for (const auto& probe : c.probes) {
            // Every case here uses one tolerance of 8, to cover gradients and mixed colours.
            EXPECT_TRUE(kittest::near(kittest::pixel(image, probe.x, probe.y), probe.expected, 8))
                << "at " << probe.x << ", " << probe.y;
        }
    }
    // Gradient arguments such as "linear-gradient(red,blue)" must never be requested as picture
    // URLs, so every request has to be for a sheet.
    for (const std::string& url : asked) {
        EXPECT_TRUE(url.ends_with(".css")) << url;
    }
}

// White text over a navy gradient: the gradient must not cover the text, and the text must not
// keep the gradient from being drawn.
TEST(HtmlColours, TextOverAGradientIsStillDrawn) {
    const auto image = htmlColoursPaint(
        "<body style=\"margin:0\"><div style=\"width:200px;height:100px;color:#ffffff;"
        "font-size:40px;background:linear-gradient(#000080,#000080)\">MMM</div>");
    // Opaque: the stored pixels are the colours (compared here, not through near(), whose
    // message for every pixel that differs took most of a second).
    const auto pixels = image.toRGBA8(gfx::AlphaMode::Premultiplied);
    // Compares only the red, green and blue channels; alpha is always full here.
    const auto close = [](const std::uint8_t* p, const Rgba& q, int tolerance) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int{p[c]} - int{q[static_cast<std::size_t>(c)]}) > tolerance) {
                return false;
            }
        }
        return true;
    };
    int text = 0;
    int background = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Row-major with 4 bytes a pixel: pixel (x, y) starts at (y × width + x) × 4. The
            // width is the image's 300 pixels, not the 200 scanned.
            const auto* p = &pixels[(static_cast<std::size_t>(y) * image.pixelWidth() +
                                     static_cast<std::size_t>(x)) *
                                    4];
            // Antialiased glyph edges land between white and navy, hence the wide tolerance for
            // text and the narrow one for the background.
            text += close(p, kittest::kWhite, 40) ? 1 : 0;
            background += close(p, {0, 0, 128, 255}, 4) ? 1 : 0;
        }
    }
    // More than 300 near-white pixels shows the text was drawn. More than 10,000 navy pixels out
    // of the box's 20,000 shows the background was drawn around it.
    EXPECT_GT(text, 300);
    EXPECT_GT(background, 10'000);
}

TEST(HtmlColours, GradientBoxesAreHeldByTheBackgroundBudget) {
    // Gradients stacked on one tile: the first fill the tile's budget, the later ones (which
    // would be on top) are left unpainted.
    const auto box = [](const char* color) {
        return std::string("<div style=\"position:absolute;left:0;top:0;width:300px;"
                           "height:200px;background:linear-gradient(") +
               color + "," + color + ")\"></div>";
    };
    std::string html = "<body style=\"margin:0\">";
    // The budget is screens of the 256-point tile; each box covers 256 x 200 of it.
    const int fit = static_cast<int>(std::ceil(kit::HtmlCaps::kMaxBackgroundScreens * 256 / 200));
    for (int i = 0; i < fit; ++i) {
        html += box("red");
    }
    // The twenty blue boxes come later in the page and would paint on top; the budget being spent
    // is what keeps them out.
    for (int i = 0; i < 20; ++i) {
        html += box("blue");
    }
    const auto image = htmlColoursPaint(html);
    // Red at the centre shows the later blue boxes were left unpainted rather than drawn over the
    // red.
    EXPECT_TRUE(kittest::near(kittest::pixel(image, 100, 100), kittest::kRed));
}

} // namespace
