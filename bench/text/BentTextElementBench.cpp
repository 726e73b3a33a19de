// The text element's picture for the final render: a 3-line text bent along concentric arcs,
// drawn glyph by glyph with a shadow each, at factor 4 (VXRAttributedString::image). Beside it,
// the same text laid out straight by our own typesetter and drawn in one call with the same
// shadow (typeset::TextLayout), measured in the same run ("ratio_straight": how many times the
// bent picture costs).
//
// Bent over straight is our road over another road of ours, not a reference: it says what the
// bending adds, so it is a figure, not a ratio (no outside library bends text along arcs).
//
// Headlines (with the shadow): "figure bent_text_element" in ms and
// "figure bent_text_element_vs_straight" (times).

#include "text/VXRAttributedString.h"

#include "platform/gfx/ImageContext.h"
#include "platform/typeset/TextLayout.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double kFactor = 4;
constexpr const char* kText = "Made with tessivane!\nCaptions on arcs bend\nSunny days at sea :)";

typeset::TextAttributes attributes(double bend, bool shadow) {
    typeset::TextAttributes a;
    a.font = typeset::Font::named("LobsterTwo", 36 * kFactor);
    a.foregroundColor = gfx::Color(1, 1, 1, 1);
    a.paragraphStyle = typeset::ParagraphStyle{typeset::TextAlignment::Center, 0};
    a.custom[std::string(VXRAttributedString::kBendValueAttribute)] = bend;
    if (shadow) {
        a.shadow = typeset::TextShadow{gfx::Size(0, 0), 10 * kFactor, gfx::Color(0, 0, 0, 1)};
    }
    return a;
}

double straightSeconds(bool shadow) {
    const auto start = std::chrono::steady_clock::now();
    const typeset::TextLayout layout(typeset::AttributedString(kText, attributes(0, shadow)));
    const double margin = shadow ? 10 * kFactor : 0;
    gfx::ImageContext context(
        gfx::Size(layout.size().width + 2 * margin, layout.size().height + 2 * margin),
        gfx::Opacity::Translucent, 1);
    layout.draw(context.canvas(), gfx::Rect(margin, margin, layout.size().width, 0));
    benchmark::DoNotOptimize(context.takeImage());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double gBentElementMs = 0;
double gBentElementRatio = 0;

void bentPicture(benchmark::State& state) {
    const bool shadow = state.range(0) != 0;
    double bent = 0;
    double straight = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const VXRAttributedString text(kText, attributes(0.8, shadow), kFactor);
        benchmark::DoNotOptimize(text.image(1));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        bent += seconds;
        straight += straightSeconds(shadow);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["straight_ms"] = straight / iterations * 1e3;
    state.counters["ratio_straight"] = straight > 0 ? bent / straight : 0;
    if (shadow) {
        gBentElementMs = bent / iterations * 1e3;
        gBentElementRatio = straight > 0 ? bent / straight : 0;
    }
}

} // namespace

BENCHMARK(bentPicture)
    ->Name("BentTextElement/3x20/factor4")
    ->ArgName("shadow")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gBentElementMs > 0) {
        benchsupport::printFigure("bent_text_element", gBentElementMs, "ms");
        benchsupport::printFactor("bent_text_element_vs_straight", gBentElementRatio);
    }
    return 0;
}
