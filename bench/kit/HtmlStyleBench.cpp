// What the page helper's handling of colours and gradients costs (HtmlStyleText.h): the rewrite
// of style sheets as they enter, at sizes up to the 512 KB a sheet may have (it must grow
// linearly), and documents built with their first screen painted by kit::HtmlPageContainer on
// this thread as the helper does: thousands of gradient boxes (held by the background budget),
// and every element reading a colour of the longest length read.
//
//   figure html_style_rewrite_SIZE = N ms     processor time of one rewrite of a sheet
//   figure html_style_rewrite_growth = B      1 is linear
//   figure html_style_page_NAME = N ms        median processor time of build and first screen
//                                             (color_boxes and short_colors: the same pages
//                                             without gradients or long values)

#include "bench/support/Headlines.h"
#include "platform/base/Log.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/html/HtmlPageContainer.h"
#include "platform/kit/html/HtmlStyleText.h"
#include "platform/kit/htmlwire/HtmlLoad.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kHtmlStyleBenchRuns = 5;

/// An ordinary sheet of `bytes`: rules with colours, shorthands and gradients.
std::string htmlStyleBenchSheet(std::size_t bytes) {
    std::string sheet;
    for (int i = 0; sheet.size() < bytes; ++i) {
        sheet += ".card" + std::to_string(i) +
                 " > a:hover { color: hsl(210 80% 40%); background: center/cover no-repeat "
                 "rgba(0, 0, 0, .25); border: 1px solid #0003 }\n"
                 "@media (max-width: 600px) { .hero" +
                 std::to_string(i) +
                 " { background: linear-gradient(to right, #ff8a00 0%, #e52e71 100%); "
                 "border-radius: 8px } }\n";
    }
    return sheet;
}

std::string htmlStyleBenchRepeat(std::string_view part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

/// Median processor seconds of building `html` and painting its first screen.
double htmlStyleBenchPage(const std::string& html) {
    std::vector<double> seconds;
    for (int run = 0; run < kHtmlStyleBenchRuns; ++run) {
        const double start = benchsupport::threadSeconds();
        kit::HtmlPageContainer document;
        kit::HtmlPageContainer::Request request;
        request.html = html;
        request.documentURL = "https://bench.example/page.html";
        request.width = 375;
        request.viewportHeight = 667;
        request.scale = 2;
        const auto result = document.build(std::move(request), nullptr);
        gfx::BitmapContext context(750, 1334, gfx::Opacity::Opaque, 2);
        document.draw(context.canvas(), gfx::Rect(0, 0, 375, 667), gfx::Size(128, 128));
        seconds.push_back(benchsupport::threadSeconds() - start);
        if (result != kit::HtmlLoadResult::Loaded) {
            std::printf("  (not shown: %d)\n", static_cast<int>(result));
        }
    }
    return benchsupport::median(seconds);
}

} // namespace

int main() {
    base::Log::setMinimumLevel(base::LogLevel::Error);
    std::vector<benchsupport::GrowthPoint> points;
    for (const std::size_t kb : {64, 128, 256, 512}) {
        const std::string sheet = htmlStyleBenchSheet(kb * 1024);
        std::vector<double> seconds;
        std::size_t written = 0;
        for (int run = 0; run < kHtmlStyleBenchRuns; ++run) {
            const double start = benchsupport::threadSeconds();
            written = kit::rewriteHtmlStyleSheet(sheet).size();
            seconds.push_back(benchsupport::threadSeconds() - start);
        }
        std::printf("sheet %zu KB written as %zu KB\n", kb, written / 1024);
        points.push_back({std::to_string(kb) + "kb", static_cast<double>(kb),
                          benchsupport::median(seconds) * 1000});
    }
    benchsupport::printGrowth("html_style_rewrite", points, "ms");

    const std::size_t boxes = kit::HtmlCaps::kMaxElements - 10;
    const std::string gradientBoxes =
        "<body style=\"margin:0\">" +
        htmlStyleBenchRepeat("<div style=\"height:20px;background:linear-gradient(45deg,red,"
                             "rgba(0,0,255,.5) 40%,transparent)\"></div>",
                             boxes) +
        "</body>";
    // The same boxes in one colour: what layout and paint cost without gradients.
    const std::string colorBoxes =
        "<body style=\"margin:0\">" +
        htmlStyleBenchRepeat("<div style=\"height:20px;background:#ff0000\"></div>", boxes) +
        "</body>";
    const std::string stackedBoxes =
        "<body style=\"margin:0\">" +
        htmlStyleBenchRepeat("<div style=\"position:absolute;left:0;top:0;width:375px;"
                             "height:667px;background:linear-gradient(red,blue)\"></div>",
                             boxes) +
        "</body>";
    // Every element reads a colour as long as a value is read from.
    const std::string longColor =
        "rgb(0 0 255" + std::string(kit::kMaxHtmlStyleValue - 20, ' ') + ")";
    const std::string longColors =
        "<style>* { color: " + longColor +
        "; border-color: var(--c) }</style><body style=\"--c:" + longColor + "\">" +
        htmlStyleBenchRepeat("<i>x</i>", boxes) + "</body>";
    const std::string shortColors = "<style>* { color: rgb(0 0 255); border-color: var(--c) }"
                                    "</style><body style=\"--c:blue\">" +
                                    htmlStyleBenchRepeat("<i>x</i>", boxes) + "</body>";
    for (const auto& [name, html] :
         {std::pair{"color_boxes", colorBoxes}, std::pair{"gradient_boxes", gradientBoxes},
          std::pair{"stacked_gradients", stackedBoxes}, std::pair{"short_colors", shortColors},
          std::pair{"long_colors", longColors}}) {
        benchsupport::printFigure(std::string("html_style_page_") + name,
                                  htmlStyleBenchPage(html) * 1000, "ms");
    }
    return 0;
}
