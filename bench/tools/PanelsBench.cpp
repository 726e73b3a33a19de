// Frame benchmarks of the panel column on the 667-point phone (750 x 1334 pixels):
//
// - FontTool/open: opening the text panel and sliding out the font tool with every installed
//   font of fonts.json: the time from the tap on Text to its first drawn frame plus the time
//   from the tap on Font to its first drawn frame (a finger reaches Font once the text panel
//   has slid in). The first opening in the process is reported apart ("first_open_ms"): the
//   text panel draws the font samples ahead on a worker when it is made, and the tap comes
//   half a second (real time) after that.
// - FontTool/frame: the worst frame (the clock stepped 1/60 s, then the changed area drawn)
//   while the text panel slides in, the tool slides out and its list scrolls, after the first
//   opening.
//   The font tool's figures are the main thread's processor time (clock of the thread): the
//   goals are for one core, and on a machine shared with other work the wall clock also
//   counts the time the scheduler gave the core to other processes. The wall-clock worst is
//   reported beside them ("worst_frame_wall_ms", "first_open_and_frames_wall_ms").
// - BendDrag: a finger dragging the bend slider of the alignment tool over a 3-line text
//   element: from each finger move to the drawn frame.
//
// - font tool tap: a finger taps a font while the samples of 100 fonts are still being drawn
//   (the panel and the tool opened at once); the worst main-thread pass from the tap until all
//   are drawn: "figure font_tool_main_pause" (goal 16 ms).
// - font tool growth: the first opening of the font tool (as FontTool/open) on a screen whose
//   list holds 13, 100 and 400 fonts (the shipped 13 fonts repeated, each entry with its own
//   sample text, so every sample is drawn anew): "figure font_tool_open_13", "_100", "_400"
//   and "figure font_tool_open_growth", the exponent of a log-log fit.
//
// Each also reports "ratio_blit": its time over one plain full-surface blit measured in the
// same run (the floor of a compositor that redraws the whole screen). The blit does a small
// part of the work, so it is no reference: frame over blit is printed as a figure
// ("font_tool_frame_vs_blit", "bend_drag_vs_blit"), not a ratio. No outside library draws
// these panels, so there is no ratio headline. The program ends with the headline figures
// against the goals (frame 8 ms, first opening 30 ms, bend 8 ms).

#include "tools/column/TSNPanelEditorView.h"

#include "content/TSNFont.h"
#include "text/TSNAlignToolView.h"
#include "text/TSNFontCell.h"
#include "text/TSNFontToolView.h"
#include "text/TSNTextElementView.h"
#include "tools/TSNToolsConfigurations.h"

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Fingers.h"
#include "platform/kit/NamedImage.h"
#include "platform/kit/Window.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kScale = 2;
constexpr int kPixelWidth = 750;
constexpr int kPixelHeight = 1334;
constexpr double kFrame = 1.0 / 60;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Times one piece of main-thread work: elapsed() gives the processor time it took on its
/// core, and the wall-clock time goes into `wallWorst` (which includes the time other
/// processes of a loaded machine held the core).
struct FrameTimer {
    Clock::time_point wallStart = Clock::now();
    double cpuStart = (benchsupport::threadSeconds() * 1e3);
    double elapsed(double& wallWorst) const {
        const double cpu = (benchsupport::threadSeconds() * 1e3) - cpuStart;
        wallWorst = std::max(wallWorst, msSince(wallStart));
        return cpu;
    }
};

struct Results {
    double firstOpenMs = -1;
    double openMs = 0;
    double worstFrameMs = 0;
    double bendMs = 0;
    double blitMs = 0;
} g_results;

double blitMs() {
    cairo_surface_t* source =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPixelWidth, kPixelHeight);
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPixelWidth, kPixelHeight);
    cairo_t* cr = cairo_create(target);
    double best = 1e9;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(target);
        best = std::min(best, msSince(start));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return best;
}

std::shared_ptr<TSNFontsCollection> shippedFonts() {
    return TSNFontsCollection::fromFile(std::string(TSN_RESOURCES_DIR) + "/fonts.json");
}

/// `count` fonts: the shipped ones over and over, each entry with a sample text of its own.
/// With a `tag`, every sample text carries it (samples no earlier list has drawn).
std::shared_ptr<TSNFontsCollection> fontsOfCount(std::size_t count, const std::string& tag = {}) {
    const auto shipped = shippedFonts();
    auto fonts = std::make_shared<TSNFontsCollection>();
    for (std::size_t i = 0; shipped && !shipped->fonts.empty() && i < count; ++i) {
        TSNFont font = shipped->fonts[i % shipped->fonts.size()];
        if (i >= shipped->fonts.size()) {
            font.previewText += " " + std::to_string(i);
        }
        if (!tag.empty()) {
            font.previewText += " " + tag;
        }
        fonts->fonts.push_back(std::move(font));
    }
    return fonts;
}

/// The editor's screen as far as the column is concerned: a photo-coloured backdrop, one
/// 3-line text element and the column, drawn into a bitmap as the window would present it.
struct Screen {
    base::ManualClockScope clock;
    kit::ScopedDeviceProfile profile{"phone-667"};
    kit::ScopedNamedImageCatalog icons{TSN_RESOURCES_DIR};
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TSNPanelEditorView> column;
    std::shared_ptr<TSNTextElementView> element;
    gfx::BitmapContext context{kPixelWidth, kPixelHeight, gfx::Opacity::Opaque, kScale};
    kit::Fingers fingers;

    enum class Wait { ForSamples, No };

    /// The screen with the shipped fonts.
    Screen() : Screen(shippedFonts()) {}
    explicit Screen(const std::shared_ptr<TSNFontsCollection>& fonts,
                    Wait wait = Wait::ForSamples) {
        kit::Application::shared().resetForTesting();
        TSNToolsConfigurations::sharedConfigs().configs().clear();
        window = kit::Window::make(gfx::Rect(0, 0, 375, 667));
        window->setBackgroundColor(gfx::Color(0.3, 0.45, 0.55, 1));
        window->makeKeyAndVisible();
        element = TSNTextElementView::make();
        element->setText("Three lines\nof bent text\non a photo");
        element->setFont(typeset::Font::named("LobsterTwo", 40));
        element->setCenter({230, 330});
        window->addSubview(element);
        column = TSNPanelEditorView::make(fonts, nullptr, nullptr);
        column->setFrame(window->bounds());
        window->addSubview(column);
        settle();
        if (wait == Wait::No) {
            return;
        }
        // A person taps Text and Font no sooner than half a second after the editor shows:
        // the work the panels do ahead (the font samples) has that long on real time.
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until) {
            base::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Screen() { kit::Application::shared().resetForTesting(); }

    void render() {
        window->renderChanges(context.canvas());
        cairo_surface_flush(cairo_get_target(context.canvas().cairo()));
    }
    /// One frame: the clock moves on, the loop runs, the changes are drawn. Milliseconds.
    double frame() {
        const FrameTimer timer;
        base::RunLoop::main().runFor(kFrame);
        render();
        return timer.elapsed(wallWorst);
    }
    void settle() {
        for (int i = 0; i < 40; ++i) {
            frame();
        }
    }
    /// Text panel, then the font tool: milliseconds to the first drawn frame, and the worst
    /// frame of the slide and of a scroll of the list.
    double slideWorst = 0;
    double dragWorst = 0;
    double coastWorst = 0;
    double panelWorst = 0;
    double wallWorst = 0;
    std::pair<double, double> openFontTool() {
        // Text on the menu: the text panel slides in. A finger reaches Font only once it is
        // there, so the panel's frames come first and are counted as frames too.
        const FrameTimer start;
        column->startEditTextElement(element);
        render();
        double open = start.elapsed(wallWorst);
        double worst = 0;
        for (int i = 0; i < 24; ++i) {
            worst = std::max(worst, frame());
        }
        panelWorst = std::max(panelWorst, worst);
        const FrameTimer tap;
        column->textPanel()->callActionWithTitle("Font");
        render();
        open += tap.elapsed(wallWorst);
        double slide = 0;
        for (int i = 0; i < 30; ++i) {
            slide = std::max(slide, frame());
        }
        worst = std::max(worst, slide);
        slideWorst = std::max(slideWorst, slide);
        // A finger scrolls the list.
        const gfx::Point from{140, 550};
        fingers.down(kit::Fingers::kFirstFinger, from);
        for (int i = 1; i <= 20; ++i) {
            const FrameTimer moveStart;
            fingers.move(kit::Fingers::kFirstFinger, {from.x, from.y - 15.0 * i});
            render();
            const double moved = moveStart.elapsed(wallWorst);
            worst = std::max(worst, moved);
            dragWorst = std::max(dragWorst, moved);
            frame();
        }
        fingers.up(kit::Fingers::kFirstFinger);
        for (int i = 0; i < 60; ++i) {
            const double coasting = frame();
            worst = std::max(worst, coasting);
            coastWorst = std::max(coastWorst, coasting);
        }
        return {open, worst};
    }
    void closeToMenu() {
        column->textPanel()->backButtonPressed();
        settle();
    }
};

void fontToolOpen(benchmark::State& state) {
    Screen screen;
    double firstOpenWallMs = -1;
    if (g_results.firstOpenMs < 0) {
        const FrameTimer first;
        g_results.firstOpenMs = screen.openFontTool().first;
        firstOpenWallMs = msSince(first.wallStart);
        screen.closeToMenu();
    }
    screen.panelWorst = screen.slideWorst = screen.dragWorst = screen.coastWorst = 0;
    screen.wallWorst = 0;
    double open = 0;
    double worst = 0;
    for (auto _ : state) {
        const auto [o, w] = screen.openFontTool();
        open += o;
        worst = std::max(worst, w);
        screen.closeToMenu();
    }
    const double n = static_cast<double>(state.iterations());
    g_results.openMs = open / n;
    g_results.worstFrameMs = worst;
    g_results.blitMs = blitMs();
    state.counters["open_ms"] = open / n;
    state.counters["first_open_ms"] = g_results.firstOpenMs;
    state.counters["worst_frame_ms"] = worst;
    state.counters["worst_frame_wall_ms"] = screen.wallWorst;
    if (firstOpenWallMs >= 0) {
        state.counters["first_open_and_frames_wall_ms"] = firstOpenWallMs;
    }
    state.counters["panel_worst_ms"] = screen.panelWorst;
    state.counters["slide_worst_ms"] = screen.slideWorst;
    state.counters["drag_worst_ms"] = screen.dragWorst;
    state.counters["coast_worst_ms"] = screen.coastWorst;
    state.counters["ratio_blit"] = worst / g_results.blitMs;
}
BENCHMARK(fontToolOpen)
    ->Name("FontTool/open_and_frames")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void bendDrag(benchmark::State& state) {
    Screen screen;
    screen.column->startEditTextElement(screen.element);
    screen.column->textPanel()->callActionWithTitle("Align");
    screen.settle();
    const auto tool = std::dynamic_pointer_cast<TSNAlignToolView>(
        screen.column->textPanel()->presentedToolView());
    tool->switchView()->switchToState(1, false);
    screen.settle();
    const auto thumb = tool->curveSliderView()->slider()->thumbView();
    const gfx::Point at = thumb->convertPointTo(
        gfx::Point(thumb->bounds().size.width / 2, thumb->bounds().size.height / 2), nullptr);
    double total = 0;
    double worst = 0;
    long moves = 0;
    for (auto _ : state) {
        screen.fingers.down(kit::Fingers::kFirstFinger, at);
        for (int i = 1; i <= 30; ++i) {
            const double dy = (i <= 15 ? -i : i - 30) * 5.0;
            const auto start = Clock::now();
            screen.fingers.move(kit::Fingers::kFirstFinger, {at.x, at.y + dy});
            screen.render();
            const double ms = msSince(start);
            total += ms;
            worst = std::max(worst, ms);
            ++moves;
            screen.frame();
        }
        screen.fingers.up(kit::Fingers::kFirstFinger);
        screen.settle();
    }
    g_results.bendMs = total / static_cast<double>(moves);
    state.counters["move_to_frame_ms"] = g_results.bendMs;
    state.counters["worst_ms"] = worst;
    state.counters["curve"] = screen.element->curve();
}
BENCHMARK(bendDrag)->Name("BendDrag/3lines")->Iterations(3)->Unit(benchmark::kMillisecond);

/// The first opening of the font tool with 13, 100 and 400 fonts in the list.
std::vector<benchsupport::GrowthPoint> fontToolGrowth() {
    std::vector<benchsupport::GrowthPoint> points;
    for (const std::size_t count : {13, 100, 400}) {
        Screen screen(fontsOfCount(count));
        const double open = screen.openFontTool().first;
        screen.closeToMenu();
        points.push_back({std::to_string(count), static_cast<double>(count), open});
    }
    return points;
}

/// A tap on a font while the samples are still being drawn: 100 fonts whose samples no one has
/// drawn, the text panel and the font tool opened at once (no time to draw ahead), and a finger
/// taps the second row while the tool slides out. The worst main-thread pass (processor time)
/// from the tap until every sample is drawn, in milliseconds.
double fontToolTapPause() {
    const std::size_t before = TSNFontCell::sampleImagesDrawn();
    Screen screen(fontsOfCount(100, "tap"), Screen::Wait::No);
    screen.column->startEditTextElement(screen.element);
    screen.render();
    for (int i = 0; i < 24; ++i) {
        screen.frame();
    }
    screen.column->textPanel()->callActionWithTitle("Font");
    screen.render();
    for (int i = 0; i < 10; ++i) {
        screen.frame();
    }
    const auto tool =
        std::dynamic_pointer_cast<TSNFontToolView>(screen.column->textPanel()->presentedToolView());
    if (!tool || tool->fontsTableView()->visibleCells().size() < 2) {
        std::fprintf(stderr, "the font tool shows no rows\n");
        std::abort();
    }
    const auto row = tool->fontsTableView()->visibleCells()[1];
    const gfx::Point at = row->convertPointTo(
        gfx::Point(row->bounds().size.width / 2, row->bounds().size.height / 2), nullptr);
    const bool drawing = TSNFontCell::sampleImagesDrawn() - before < 100;
    const FrameTimer tap;
    screen.fingers.down(kit::Fingers::kFirstFinger, at);
    screen.fingers.up(kit::Fingers::kFirstFinger);
    screen.render();
    double worst = tap.elapsed(screen.wallWorst);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (TSNFontCell::sampleImagesDrawn() - before < 100 && Clock::now() < until) {
        worst = std::max(worst, screen.frame());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("font tool tap: %s samples drawing, %zu drawn after it, worst pass %.2f ms "
                "(wall %.2f ms)\n",
                drawing ? "with" : "WITHOUT", TSNFontCell::sampleImagesDrawn() - before, worst,
                screen.wallWorst);
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double blit = g_results.blitMs > 0 ? g_results.blitMs : blitMs();
    std::printf("figure font_tool_frame = %.2f ms\n", g_results.worstFrameMs);
    benchsupport::printFactor("font_tool_frame_vs_blit", g_results.worstFrameMs / blit);
    std::printf("figure font_tool_open = %.2f ms\n", g_results.firstOpenMs);
    std::printf("figure bend_drag = %.2f ms\n", g_results.bendMs);
    benchsupport::printFactor("bend_drag_vs_blit", g_results.bendMs / blit);
    benchsupport::printGrowth("font_tool_open", fontToolGrowth(), "ms");
    std::printf("figure font_tool_main_pause = %.2f ms\n", fontToolTapPause());
    return 0;
}
