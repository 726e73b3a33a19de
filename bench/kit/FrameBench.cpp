// Frame benchmarks of kit on a phone-sized screen: 750 x 1334 pixels (375 x 667 points at
// scale 2) holding 200 views with transforms, opacity and shadows.
//
// The argument "shadows" turns the shadows off (0) to show what they cost.
// - frameFullRedraw: the whole screen is drawn again from the views' kept drawings (what a
//   resize or a forced redraw costs).
// - frameFullRedrawContent: every view draws its content again, then the whole screen is
//   drawn.
// - frameDragRedraw: one view moves (its center changes, as under a finger) and the frame is
//   brought up to date by redrawing only the area that changed (Window::renderChanges).
// Each reports "ms_per_frame" and "ratio_blit", the frame time over one plain full-surface
// blit (cairo_paint of a same-size image surface) measured in the same run: the floor a
// compositor that redraws the whole screen cannot beat. The blit does a small part of the work
// (no views, transforms, opacity or shadows), so it is no reference and frame over blit is a
// figure, not a ratio: how far a frame is above that floor. A reference doing the same work
// would need shadows, which Cairo does not draw; none is written.
//
// - layoutFromScratch / layoutConstantChange: a screen of 80 views placed by constraints
//   (four columns, equal widths, margins and spacing), laid out from nothing, and again after
//   one spacing constant changed.
//
// Headlines (with shadows): "figure frame_full_redraw", "figure frame_full_redraw_content",
// "figure frame_drag_redraw" in ms, each with its "..._vs_blit" (times the blit), and
// "figure kit_layout_from_scratch" / "figure kit_layout_constant_change".

#include "platform/gfx/BitmapContext.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kScale = 2;
constexpr int kPixelWidth = 750;
constexpr int kPixelHeight = 1334;
constexpr int kViewCount = 200;

/// A card with its own drawing: a rounded fill and a circle.
class CardView : public kit::View {
public:
    explicit CardView(const gfx::Rect& frame, gfx::Color color) : View(frame), m_color(color) {}

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        static_cast<void>(rect);
        const gfx::Rect b = bounds();
        canvas.setFillColor(m_color);
        canvas.beginPath();
        canvas.addRoundedRect(b, 6);
        canvas.fillPath();
        canvas.setFillColor({1, 1, 1, 0.8});
        canvas.beginPath();
        canvas.addEllipse(
            {b.size.width * 0.25, b.size.height * 0.25, b.size.width * 0.5, b.size.height * 0.5});
        canvas.fillPath();
    }

private:
    gfx::Color m_color;
};

struct FrameScreen {
    std::shared_ptr<kit::Window> window;
    std::vector<std::shared_ptr<kit::View>> views;
    gfx::BitmapContext context{kPixelWidth, kPixelHeight, gfx::Opacity::Opaque, kScale};

    explicit FrameScreen(bool shadows) {
        window = std::make_shared<kit::Window>(
            gfx::Rect{0, 0, kPixelWidth / kScale, kPixelHeight / kScale});
        window->setBackgroundColor({0.95, 0.95, 0.97, 1});
        for (int i = 0; i < kViewCount; ++i) {
            const double x = (i % 10) * 36.0 + 6;
            const double y = (i / 10) * 33.0 + 4;
            const double hue = static_cast<double>(i) / kViewCount;
            auto view = std::make_shared<CardView>(gfx::Rect{x, y, 40, 40},
                                                   gfx::Color{hue, 0.5, 1 - hue, 1});
            view->setOpaque(false);
            view->setTransform(gfx::AffineTransform::makeRotation(0.05 * (i % 7)));
            view->setAlpha(0.6 + 0.4 * ((i % 5) / 4.0));
            if (shadows) {
                const auto& layer = view->layer();
                layer->setShadowColor({0, 0, 0, 1});
                layer->setShadowOpacity(0.3);
                layer->setShadowOffset({0, 2});
                layer->setShadowRadius(3);
            }
            window->addSubview(view);
            views.push_back(view);
        }
        render();
    }

    void render() {
        window->renderChanges(context.canvas());
        cairo_surface_flush(cairo_get_target(context.canvas().cairo()));
    }
};

/// Seconds for one cairo_paint of a same-size image surface onto the frame's surface (the
/// best of a few rounds: the figure is a floor).
double blitSeconds() {
    cairo_surface_t* source =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPixelWidth, kPixelHeight);
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPixelWidth, kPixelHeight);
    cairo_t* cr = cairo_create(target);
    constexpr int kRounds = 50;
    double seconds = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_paint(cr);
            cairo_surface_flush(target);
        }
        seconds = std::min(seconds,
                           std::chrono::duration<double>(Clock::now() - start).count() / kRounds);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return seconds;
}

struct FrameHeadline {
    double ms = 0;
    double ratio = 0;
};
std::map<std::string, FrameHeadline>& frameHeadlines() {
    static std::map<std::string, FrameHeadline> values;
    return values;
}
std::map<std::string, double>& frameLayoutHeadlines() {
    static std::map<std::string, double> values;
    return values;
}

// `name`: the headline of the run with shadows.
void report(benchmark::State& state, double total, const std::string& name) {
    const double perFrame =
        state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0.0;
    const double blit = blitSeconds();
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["blit_ms"] = blit * 1e3;
    state.counters["ratio_blit"] = blit > 0 ? perFrame / blit : 0.0;
    if (state.range(0) != 0) {
        frameHeadlines()[name] = {perFrame * 1e3, blit > 0 ? perFrame / blit : 0.0};
    }
}

void frameFullRedraw(benchmark::State& state) {
    FrameScreen screen(state.range(0) != 0);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        screen.window->setNeedsFullRedraw();
        screen.render();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, total, "frame_full_redraw");
}
BENCHMARK(frameFullRedraw)->ArgName("shadows")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void frameFullRedrawContent(benchmark::State& state) {
    FrameScreen screen(state.range(0) != 0);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& view : screen.views) {
            view->setNeedsDisplay();
        }
        screen.window->setNeedsFullRedraw();
        screen.render();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, total, "frame_full_redraw_content");
}
BENCHMARK(frameFullRedrawContent)
    ->ArgName("shadows")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void frameDragRedraw(benchmark::State& state) {
    FrameScreen screen(state.range(0) != 0);
    const auto& dragged = screen.views[kViewCount / 2];
    const gfx::Point origin = dragged->center();
    double total = 0;
    int step = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ++step;
        dragged->setCenter({origin.x + std::sin(step * 0.1) * 40, origin.y + (step % 20)});
        screen.render();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, total, "frame_drag_redraw");
}
BENCHMARK(frameDragRedraw)->ArgName("shadows")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// --- Constraint layout -----------------------------------------------------------------------

struct LayoutScreen {
    std::shared_ptr<kit::View> root = kit::View::make({0, 0, 375, 667});
    std::vector<std::shared_ptr<kit::View>> views;
    std::shared_ptr<kit::LayoutConstraint> spacing;

    explicit LayoutScreen(int count) {
        std::vector<std::shared_ptr<kit::LayoutConstraint>> list;
        for (int i = 0; i < count; ++i) {
            auto v = kit::View::make();
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(v);
            views.push_back(v);
            const int column = i % 4;
            if (column == 0) {
                list.push_back(v->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16));
            } else {
                const auto& previous = views[static_cast<std::size_t>(i - 1)];
                auto gap = v->leadingAnchor().constraintEqualTo(previous->trailingAnchor(), 8);
                if (i == 1) {
                    spacing = gap;
                }
                list.push_back(gap);
                list.push_back(v->widthAnchor().constraintEqualTo(previous->widthAnchor()));
                list.push_back(v->topAnchor().constraintEqualTo(previous->topAnchor()));
            }
            if (column == 3) {
                list.push_back(v->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16));
            }
            if (i < 4) {
                if (column == 0) {
                    list.push_back(v->topAnchor().constraintEqualTo(root->topAnchor(), 20));
                }
            } else if (column == 0) {
                const auto& above = views[static_cast<std::size_t>(i - 4)];
                list.push_back(v->topAnchor().constraintEqualTo(above->bottomAnchor(), 8));
            }
            list.push_back(v->heightAnchor().constraintGreaterThanOrEqualToConstant(20));
            auto preferred = v->heightAnchor().constraintEqualToConstant(30 + i % 3);
            preferred->setPriority(kit::Strength::kHigh);
            list.push_back(preferred);
        }
        kit::LayoutConstraint::activate(list);
    }
};

void layoutFromScratch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        LayoutScreen screen(count);
        screen.root->layoutIfNeeded();
        benchmark::DoNotOptimize(screen.views.back()->frame());
        total += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        screen.root.reset();
        screen.views.clear();
        state.ResumeTiming();
    }
    frameLayoutHeadlines()["kit_layout_from_scratch"] =
        total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) *
        1e3;
}
BENCHMARK(layoutFromScratch)->Arg(80)->Unit(benchmark::kMillisecond);

void layoutConstantChange(benchmark::State& state) {
    LayoutScreen screen(static_cast<int>(state.range(0)));
    screen.root->layoutIfNeeded();
    int step = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        screen.spacing->setConstant(8 + (++step % 10));
        screen.root->layoutIfNeeded();
        benchmark::DoNotOptimize(screen.views.back()->frame());
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    frameLayoutHeadlines()["kit_layout_constant_change"] =
        total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) *
        1e3;
}
BENCHMARK(layoutConstantChange)->Arg(80)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, value] : frameHeadlines()) {
        benchsupport::printFigure(name, value.ms, "ms");
        benchsupport::printFactor(name + "_vs_blit", value.ratio);
    }
    for (const auto& [name, ms] : frameLayoutHeadlines()) {
        benchsupport::printFigure(name, ms, "ms");
    }
    return 0;
}
