// Laying out and drawing a 3-line, 60-character text bent along concentric arcs, glyph by glyph
// with a rotation each, at scale factor 4 (the final picture's text path). Beside it, the same
// three lines laid out and drawn straight by our own typesetter in one call each, measured in the
// same run ("ratio_straight": how many times the bent road costs).
//
// Bent over straight is our road over another road of ours, not a reference: it says what the
// bending adds, so it is a figure, not a ratio. No outside library bends text along an arc, and
// a glyph-by-glyph Pango/Cairo loop written for the comparison would be that loop, not a way of
// its experts.
//
// Headlines: "figure bent_text" in ms and "figure bent_text_vs_straight" (times).

#include "platform/gfx/ImageContext.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Font.h"
#include "platform/typeset/Line.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kScale = 4;
constexpr double kFontSize = 36;
const char* const kLines[] = {"Made with tessivane!", "Captions on arcs bend",
                              "Sunny days at sea :)"};

typeset::TextAttributes attributes() {
    typeset::TextAttributes a;
    a.font = typeset::Font::named("LobsterTwo", kFontSize);
    a.foregroundColor = gfx::Color(1, 1, 1, 1);
    return a;
}

// One line along an arch of radius `radius` whose apex is at `apex` (y up), each glyph on the
// arc with its baseline along the tangent at its middle.
void drawAlongArc(gfx::Canvas& canvas, const typeset::Line& line, double radius, gfx::Point apex) {
    const double length = line.typographicBounds().width;
    const double angle = length / radius;
    double offset = 0;
    for (const auto& run : line.runs()) {
        for (std::size_t i = 0; i < run.glyphs().size(); ++i) {
            const auto& glyph = run.glyphs()[i];
            const double middle = offset + glyph.advance / 2;
            const double phi = std::numbers::pi / 2 - angle / 2 + middle / radius;
            const double start = std::numbers::pi / 2 - angle / 2 + offset / radius;
            const gfx::Point at{apex.x - radius * std::cos(start),
                                apex.y - radius + radius * std::sin(start)};
            const double rotation = std::numbers::pi / 2 - phi;
            const auto matrix = gfx::AffineTransform::makeTranslation(at.x, at.y).rotated(rotation);
            run.drawGlyph(canvas, i, matrix);
            offset += glyph.advance;
        }
    }
}

constexpr gfx::Size kCanvasSize{700, 360};

// Text is drawn y up: flip the context once.
void flip(gfx::Canvas& canvas) {
    canvas.translate(0, kCanvasSize.height);
    canvas.scale(1, -1);
}

double drawStraight() {
    const auto start = std::chrono::steady_clock::now();
    gfx::ImageContext context(kCanvasSize, gfx::Opacity::Translucent, kScale);
    flip(context.canvas());
    double y = 40;
    for (const char* text : kLines) {
        const typeset::Line line(typeset::AttributedString(text, attributes()));
        line.draw(context.canvas(), gfx::Point{40, y});
        y += 60;
    }
    benchmark::DoNotOptimize(context.image());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double gBentTextMs = 0;
double gBentTextRatio = 0;

void bentText(benchmark::State& state) {
    double bentSeconds = 0;
    double straightSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        gfx::ImageContext context(kCanvasSize, gfx::Opacity::Translucent, kScale);
        flip(context.canvas());
        double radius = 220;
        for (int i = 2; i >= 0; --i) {
            const typeset::Line line(typeset::AttributedString(kLines[i], attributes()));
            drawAlongArc(context.canvas(), line, radius, gfx::Point{350, 300 - (2 - i) * 10.0});
            radius += 60;
        }
        benchmark::DoNotOptimize(context.image());
        const double bent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(bent);
        bentSeconds += bent;
        straightSeconds += drawStraight();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["straight_ms"] = straightSeconds / iterations * 1e3;
    state.counters["ratio_straight"] = straightSeconds > 0 ? bentSeconds / straightSeconds : 0;
    gBentTextMs = bentSeconds / iterations * 1e3;
    gBentTextRatio = straightSeconds > 0 ? bentSeconds / straightSeconds : 0;
}

} // namespace

BENCHMARK(bentText)->Name("BentText/3x20/scale4")->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gBentTextMs > 0) {
        benchsupport::printFigure("bent_text", gBentTextMs, "ms");
        benchsupport::printFactor("bent_text_vs_straight", gBentTextRatio);
    }
    return 0;
}
