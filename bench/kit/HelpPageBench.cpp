// Opening the wall's help page in HtmlView: a 20 KB document with a style sheet and ten PNG
// pictures is parsed, its resources read through the resolver from memory (as the page's cache
// answers them) and decoded, laid out at the phone's width (375 pt) as the view's worker does
// it, and its first screen drawn at the phone's scale (375 x 667 pt at 2 px per pt) as the main
// thread does it. Goal: under 30 ms.
//
// There is no reference: no other HTML engine is installed to compare with, so the program
// prints figures only. `help_page_layout` is the layout of the page at another width (a rotation:
// the worker builds the page again, its pictures already decoded), `help_page_draw` one redraw of the first screen, `help_page_cpu` the
// processor time of one opening (wall times grow with the machine's load; this does not).

#include "bench/support/Headlines.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlViewContainer.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr double kHelpPageWidth = 375;
constexpr double kHelpPageHeight = 667;
constexpr double kHelpPageScale = 2;

const htmlviewtest::HelpPage& helpPage() {
    static const auto page = htmlviewtest::makeHelpPage();
    return page;
}

std::unique_ptr<kit::HtmlViewContainer>
buildHelpPage(double width, std::shared_ptr<const kit::HtmlImageCache> images = nullptr) {
    auto document = std::make_unique<kit::HtmlViewContainer>();
    kit::HtmlViewContainer::Request request;
    request.html = helpPage().html;
    request.documentURL = htmlviewtest::kHelpPageURL;
    request.resolver = [](const std::string& url, const std::string&) {
        return helpPage().read(url);
    };
    request.width = width;
    request.viewportHeight = kHelpPageHeight;
    request.images = std::move(images);
    document->build(std::move(request), nullptr);
    return document;
}

void drawFirstScreen(kit::HtmlViewContainer& view, gfx::BitmapContext& context) {
    auto& canvas = context.canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, kHelpPageWidth, kHelpPageHeight));
    view.draw(canvas, gfx::Rect(0, 0, kHelpPageWidth, kHelpPageHeight));
}

gfx::BitmapContext& screenContext() {
    static gfx::BitmapContext context(static_cast<int>(kHelpPageWidth * kHelpPageScale),
                                      static_cast<int>(kHelpPageHeight * kHelpPageScale),
                                      gfx::Opacity::Opaque, kHelpPageScale);
    return context;
}

double gHelpPageCpuSeconds = 0;

double openHelpPage() {
    const double cpuStart = benchsupport::threadSeconds();
    const auto start = benchsupport::Clock::now();
    const auto view = buildHelpPage(kHelpPageWidth);
    drawFirstScreen(*view, screenContext());
    gHelpPageCpuSeconds = benchsupport::threadSeconds() - cpuStart;
    return benchsupport::secondsSince(start);
}

void helpPageOpen(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(openHelpPage());
    }
    state.counters["document_bytes"] = static_cast<double>(helpPage().html.size());
}
BENCHMARK(helpPageOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> opens;
    std::vector<double> openCpu;
    for (int i = 0; i < 15; ++i) {
        opens.push_back(openHelpPage());
        openCpu.push_back(gHelpPageCpuSeconds);
    }
    const auto view = buildHelpPage(kHelpPageWidth);
    std::vector<double> layouts;
    std::vector<double> draws;
    for (int i = 0; i < 15; ++i) {
        auto start = benchsupport::Clock::now();
        const auto rotated = buildHelpPage(i % 2 == 0 ? 667 : kHelpPageWidth, view->images());
        layouts.push_back(benchsupport::secondsSince(start));
        start = benchsupport::Clock::now();
        drawFirstScreen(*view, screenContext());
        draws.push_back(benchsupport::secondsSince(start));
    }
    std::printf("help page: %zu bytes, %d pictures\n", helpPage().html.size(),
                htmlviewtest::kHelpPagePictures);
    benchsupport::printFigure("help_page_layout", benchsupport::median(layouts) * 1000, "ms");
    benchsupport::printFigure("help_page_draw", benchsupport::median(draws) * 1000, "ms");
    // The processor time of the opening thread: what the machine's load does not inflate.
    benchsupport::printFigure("help_page_cpu", benchsupport::median(openCpu) * 1000, "ms");
    benchsupport::printFigure("help_page", benchsupport::median(opens) * 1000, "ms");
    return 0;
}
