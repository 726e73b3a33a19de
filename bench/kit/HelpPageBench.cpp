// Opening the wall's help page in HtmlView, through the path the application takes: a 20 KB
// document with a style sheet and ten PNG pictures is loaded into an HtmlView at the phone's
// size (375 x 667 pt at 2 px per pt); the page helper (tessivane-html, the program the build
// made) parses it, asks for its resources (read through the resolver from memory, as the
// page's cache answers them), decodes them, lays the page out and paints the first screen's
// tiles, which the main thread then draws. Goal: under 30 ms from loadHTML to the first screen
// drawn.
//
// As in the application, a helper forked ahead is ready when a page is opened: each opening
// waits beforehand, untimed, until the helper the previous opening asked for says it is ready.
//
// There is no reference: no other HTML engine is installed to compare with, so the program
// prints figures only. `help_page_layout` is the page laid out at another width (a rotation: a
// new build in a new helper, to the first screen painted), `help_page_draw` one redraw of the
// first screen from its tiles on the main thread.

#include "bench/support/Headlines.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/HtmlView.h"
#include "platform/kit/htmlhost/HtmlPageClient.h"
#include "tests/platform/kit/HtmlViewHelpPage.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kHelpPageWidth = 375;
constexpr double kHelpPageHeight = 667;
constexpr double kHelpPageScale = 2;
constexpr int kHelpPageRuns = 15;
constexpr double kHelpPageTimeoutSeconds = 60;

const htmlviewtest::HelpPage& helpPage() {
    static const auto page = htmlviewtest::makeHelpPage();
    return page;
}

gfx::BitmapContext& screenContext() {
    static gfx::BitmapContext context(static_cast<int>(kHelpPageWidth * kHelpPageScale),
                                      static_cast<int>(kHelpPageHeight * kHelpPageScale),
                                      gfx::Opacity::Opaque, kHelpPageScale);
    return context;
}

void drawFirstScreen(kit::HtmlView& view) {
    auto& canvas = screenContext().canvas();
    canvas.setFillColor(gfx::Color(1, 1, 1, 1));
    canvas.fillRect(gfx::Rect(0, 0, kHelpPageWidth, kHelpPageHeight));
    view.drawDocument(canvas, gfx::Rect(0, 0, kHelpPageWidth, kHelpPageHeight));
}

void waitForSpare() {
    // Nothing is posted to the main loop when it gets ready: it is looked at every 5 ms.
    const auto start = benchsupport::Clock::now();
    while (!base::RunLoop::main().runUntil([] { return kit::htmlHelperProcesses().spareReady; },
                                           0.005)) {
        if (benchsupport::secondsSince(start) > kHelpPageTimeoutSeconds) {
            std::fprintf(stderr, "no page helper got ready\n");
            std::exit(1);
        }
    }
}

/// A view at the phone's size reading the help page's resources.
std::shared_ptr<kit::HtmlView> makeView() {
    auto view = std::make_shared<kit::HtmlView>();
    view->setFrame(gfx::Rect(0, 0, kHelpPageWidth, kHelpPageHeight));
    view->setResourceResolver([](const std::string& url, const std::string&, std::size_t maxBytes) {
        return helpPage().read(url, maxBytes);
    });
    return view;
}

/// The seconds from loadHTML to the build's end (the page reported, its tiles not painted yet)
/// of the last opening.
double gHelpPageBuiltSeconds = 0;

/// Loads the help page into `view` and draws its first screen once painted: the seconds it took,
/// or nothing when the page was not shown.
std::optional<double> openHelpPage(kit::HtmlView& view) {
    std::optional<kit::HtmlView::LoadResult> result;
    const auto start = benchsupport::Clock::now();
    view.loadHTML(helpPage().html, htmlviewtest::kHelpPageURL,
                  [&result, start](kit::HtmlView::LoadResult r) {
                      result = r;
                      gHelpPageBuiltSeconds = benchsupport::secondsSince(start);
                  });
    const bool answered = base::RunLoop::main().runUntil(
        [&] { return result.has_value() && !view.isPainting(); }, kHelpPageTimeoutSeconds);
    if (!answered || result != kit::HtmlView::LoadResult::Loaded) {
        return std::nullopt;
    }
    drawFirstScreen(view);
    return benchsupport::secondsSince(start);
}

} // namespace

int main() {
    base::Log::setMinimumLevel(base::LogLevel::Warning);
    kit::DeviceProfile::setActive(kit::DeviceProfile::defaultProfile());
    // The first helper of the process starts with the first opening: one opening untimed
    // (shown or not).
    {
        auto view = makeView();
        static_cast<void>(openHelpPage(*view));
    }
    std::vector<double> opens;
    std::vector<double> builds;
    for (int i = 0; i < kHelpPageRuns; ++i) {
        waitForSpare();
        auto view = makeView();
        const auto seconds = openHelpPage(*view);
        if (!seconds) {
            std::fprintf(stderr, "the help page was not shown\n");
            return 1;
        }
        opens.push_back(*seconds);
        builds.push_back(gHelpPageBuiltSeconds);
    }
    auto view = makeView();
    waitForSpare();
    if (!openHelpPage(*view)) {
        return 1;
    }
    const auto work = view->work();
    std::vector<double> layouts;
    std::vector<double> draws;
    for (int i = 0; i < kHelpPageRuns; ++i) {
        waitForSpare();
        const double width = i % 2 == 0 ? kHelpPageHeight : kHelpPageWidth;
        auto start = benchsupport::Clock::now();
        view->setFrame(gfx::Rect(0, 0, width, kHelpPageHeight));
        view->layoutSubviews();
        if (!base::RunLoop::main().runUntil(
                [&view] { return !view->isLoading() && !view->isPainting(); },
                kHelpPageTimeoutSeconds)) {
            return 1;
        }
        layouts.push_back(benchsupport::secondsSince(start));
        start = benchsupport::Clock::now();
        drawFirstScreen(*view);
        draws.push_back(benchsupport::secondsSince(start));
    }
    std::printf("help page: %zu bytes, %d pictures, %llu of %zu selector tests, %llu of %zu layout "
                "steps\n",
                helpPage().html.size(), htmlviewtest::kHelpPagePictures,
                static_cast<unsigned long long>(work.selectorWork), kit::HtmlView::kMaxSelectorWork,
                static_cast<unsigned long long>(work.layoutWork), kit::HtmlView::kMaxLayoutWork);
    std::printf("opening: %.1f ms to the page built, %.1f ms to its first screen drawn\n",
                benchsupport::median(builds) * 1000, benchsupport::median(opens) * 1000);
    benchsupport::printFigure("help_page_layout", benchsupport::median(layouts) * 1000, "ms");
    benchsupport::printFigure("help_page_draw", benchsupport::median(draws) * 1000, "ms");
    benchsupport::printFigure("help_page", benchsupport::median(opens) * 1000, "ms");
    return 0;
}
