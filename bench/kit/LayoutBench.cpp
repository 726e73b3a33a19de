// Benchmarks of the constraint solver on a screen of views laid out in a grid (four columns,
// equal widths, margins and spacing, heights between a required minimum and two preferences).
// The incremental operations (a dragged edit value, a constant changed by an animation) are
// compared with solving the same screen from scratch, measured in the same run: the counter
// "ratio_rebuild" is our time over the rebuild time (below 1 means the incremental path is
// faster), "rebuild_ms" the rebuild time itself.
//
// There is no outside reference: the rebuild is our own solver, so incremental over rebuild says
// how much the incremental road saves, not how we stand against another library, and it is
// printed as a figure, not a ratio. (The one widely used incremental Cassowary solver in C++,
// kiwi, ships in Debian only inside its Python module; called through Python it would be slowed
// by work ours does not do.)
//
// Headlines (80 views): "figure layout_drag_edit" and "figure layout_constant_change" in
// microseconds, each with its "..._vs_rebuild" (times the rebuild), and
// "figure layout_build_screen" in ms.

#include "platform/kit/ConstraintSolver.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct ViewVariables {
    kit::Variable left;
    kit::Variable top;
    kit::Variable width;
    kit::Variable height;
};

struct Screen {
    kit::Variable superWidth{"superWidth", 375};
    kit::Variable superHeight{"superHeight", 812};
    std::vector<ViewVariables> views;
    std::vector<kit::Constraint> constraints;
    // The spacing between the first two views, changed by the constant benchmark.
    std::size_t spacingIndex = 0;

    explicit Screen(int viewCount) : views(static_cast<std::size_t>(viewCount)) {
        using kit::Strength;
        for (std::size_t i = 0; i < views.size(); ++i) {
            ViewVariables& v = views[i];
            const std::size_t column = i % 4;
            const std::size_t row = i / 4;
            if (column == 0) {
                constraints.push_back(v.left == 16);
            } else {
                const ViewVariables& previous = views[i - 1];
                if (i == 1) {
                    spacingIndex = constraints.size();
                }
                constraints.push_back(v.left == previous.left + previous.width + 8);
                constraints.push_back(v.width == previous.width);
                constraints.push_back(v.top == previous.top);
            }
            if (column == 3) {
                constraints.push_back(v.left + v.width == superWidth - 16);
            }
            if (row == 0) {
                constraints.push_back(v.top == 20);
            } else if (column == 0) {
                const ViewVariables& above = views[i - 4];
                constraints.push_back(v.top >= above.top + above.height + 8);
                constraints.push_back(
                    (v.top == above.top + above.height + 8).withPriority(Strength::kMedium));
            }
            constraints.push_back(v.height >= 30);
            constraints.push_back((v.height == 44).withPriority(Strength::kLow));
            constraints.push_back((v.height >= 60).withPriority(Strength::kHigh));
            constraints.push_back(v.width >= 0);
            constraints.push_back(v.top + v.height <= superHeight);
        }
    }

    // Adds everything; the superview size is an edit so it can be dragged.
    void install(kit::ConstraintSolver& solver) const {
        for (const kit::Constraint& c : constraints) {
            if (!solver.addConstraint(c)) {
                std::fprintf(stderr, "layout bench: refused %s\n", c.describe().c_str());
                std::abort();
            }
        }
        (void)solver.addEditVariable(superWidth, 999);
        (void)solver.addEditVariable(superHeight, 999);
    }
};

// The time of one from-scratch solve of the screen, the best of a few.
double rebuildSeconds(int viewCount) {
    double best = 1e9;
    for (int sample = 0; sample < 5; ++sample) {
        Screen screen(viewCount);
        const auto start = Clock::now();
        kit::ConstraintSolver solver;
        screen.install(solver);
        solver.updateVariables();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

struct LayoutHeadline {
    double us = 0;
    double ratio = 0;
};
std::map<std::string, LayoutHeadline>& layoutHeadlines() {
    static std::map<std::string, LayoutHeadline> values;
    return values;
}

// ourTotal: the summed time of our iterations; `name` the headline of the 80-view screen.
void reportAgainstRebuild(benchmark::State& state, double ourTotal, double rebuild,
                          const std::string& name) {
    const double ours =
        state.iterations() > 0 ? ourTotal / static_cast<double>(state.iterations()) : 0.0;
    state.counters["rebuild_ms"] = rebuild * 1e3;
    state.counters["ratio_rebuild"] = rebuild > 0.0 ? ours / rebuild : 0.0;
    if (state.range(0) == 80) {
        layoutHeadlines()[name] = {ours * 1e6, rebuild > 0.0 ? ours / rebuild : 0.0};
    }
}

double gLayoutBuildMs = 0.0;

void layoutBuildScreen(benchmark::State& state) {
    const int viewCount = static_cast<int>(state.range(0));
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Screen screen(viewCount);
        kit::ConstraintSolver solver;
        screen.install(solver);
        solver.updateVariables();
        benchmark::DoNotOptimize(screen.views.back().width.value());
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (viewCount == 80 && state.iterations() > 0) {
        gLayoutBuildMs = total / static_cast<double>(state.iterations()) * 1e3;
    }
    Screen screen(viewCount);
    state.counters["constraints"] = static_cast<double>(screen.constraints.size());
}
BENCHMARK(layoutBuildScreen)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

// One frame of a drag: a new superview width, re-solved and written out.
void layoutDragEdit(benchmark::State& state) {
    const int viewCount = static_cast<int>(state.range(0));
    Screen screen(viewCount);
    kit::ConstraintSolver solver;
    screen.install(solver);
    int frame = 0;
    double ours = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        (void)solver.suggestValue(screen.superWidth, 320 + (frame++ % 100) * 4);
        solver.updateVariables();
        ours += std::chrono::duration<double>(Clock::now() - start).count();
    }
    benchmark::DoNotOptimize(screen.views.back().width.value());
    reportAgainstRebuild(state, ours, rebuildSeconds(viewCount), "layout_drag_edit");
}
BENCHMARK(layoutDragEdit)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond);

// One frame of an animated required constant (the spacing between two views).
void layoutConstantChange(benchmark::State& state) {
    const int viewCount = static_cast<int>(state.range(0));
    Screen screen(viewCount);
    kit::ConstraintSolver solver;
    screen.install(solver);
    const kit::Constraint spacing = screen.constraints[screen.spacingIndex];
    int frame = 0;
    double ours = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        (void)solver.setConstant(spacing, 8 + frame++ % 40);
        solver.updateVariables();
        ours += std::chrono::duration<double>(Clock::now() - start).count();
    }
    benchmark::DoNotOptimize(screen.views.back().width.value());
    reportAgainstRebuild(state, ours, rebuildSeconds(viewCount), "layout_constant_change");
}
BENCHMARK(layoutConstantChange)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, value] : layoutHeadlines()) {
        benchsupport::printFigure(name, value.us, "us");
        benchsupport::printFactor(name + "_vs_rebuild", value.ratio);
    }
    if (gLayoutBuildMs > 0.0) {
        benchsupport::printFigure("layout_build_screen", gLayoutBuildMs, "ms");
    }
    return 0;
}
