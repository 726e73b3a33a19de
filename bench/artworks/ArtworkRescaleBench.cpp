// Artwork benchmarks.
//
// artwork_rescale: one re-render of an artwork at a new scale, as a pinch does it: the SVG image
//                  is resized and drawn again into a picture at the screen's scale (2), with a
//                  colour and a shadow. The artwork is the shipped one of median file size. The
//                  reference makes the image from the same file's data again for every scale
//                  (parse, clean, draw), measured in the same run.
// artwork_rescale_large: the same for a larger hand-made artwork with some 60 curved paths.

#include "artworks/TSNSVGImage.h"

#include "platform/base/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& headlines() {
    static std::map<std::string, double> values;
    return values;
}

/// A flower-like badge: petals, leaves and a ring of dots, all curves.
std::string typicalArtwork() {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"200\" "
                      "viewBox=\"0 0 240 200\">\n";
    char buffer[512];
    for (int i = 0; i < 24; ++i) {
        const double a = i * 2 * M_PI / 24;
        const double x = 120 + 60 * std::cos(a);
        const double y = 100 + 60 * std::sin(a);
        std::snprintf(buffer, sizeof buffer,
                      "  <path d=\"M120 100 C%.2f %.2f %.2f %.2f %.2f %.2f C%.2f %.2f %.2f %.2f 120 "
                      "100 Z\" fill=\"#c04080\" stroke=\"#402040\" stroke-width=\"1.5\"/>\n",
                      120 + 30 * std::cos(a - 0.4), 100 + 30 * std::sin(a - 0.4),
                      x + 10 * std::cos(a - 1.2), y + 10 * std::sin(a - 1.2), x, y,
                      x + 10 * std::cos(a + 1.2), y + 10 * std::sin(a + 1.2),
                      120 + 30 * std::cos(a + 0.4), 100 + 30 * std::sin(a + 0.4));
        svg += buffer;
    }
    for (int i = 0; i < 24; ++i) {
        const double a = (i + 0.5) * 2 * M_PI / 24;
        std::snprintf(buffer, sizeof buffer,
                      "  <g transform=\"rotate(%.2f 120 100)\"><ellipse cx=\"205\" cy=\"100\" "
                      "rx=\"10\" ry=\"4\" fill=\"#308050\"/></g>\n",
                      a * 180 / M_PI);
        svg += buffer;
    }
    for (int i = 0; i < 12; ++i) {
        const double a = i * 2 * M_PI / 12;
        std::snprintf(buffer, sizeof buffer,
                      "  <circle cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\" fill=\"#f0c020\"/>\n",
                      120 + 18 * std::cos(a), 100 + 18 * std::sin(a));
        svg += buffer;
    }
    svg += "  <circle cx=\"120\" cy=\"100\" r=\"12\" fill=\"none\" stroke=\"#402040\" "
           "stroke-width=\"3\"/>\n</svg>\n";
    return svg;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// The next longer side of a pinch: 150 points, growing and shrinking by 3 percent steps.
double nextLength(std::int64_t step) {
    return 150 * std::pow(1.03, static_cast<double>(step % 20) - 10);
}

void styled(TSNSVGImage& image) {
    image.setPathColor(gfx::Color(1, 0.9, 0.2, 1));
    image.setOpacity(0.9);
    image.setShadowRadius(8);
}

/// Re-renders `svg` at a new longer side per iteration; the mean goes under `headline`.
void measureRescale(benchmark::State& state, const std::string& svg, const char* headline) {
    auto image = TSNSVGImage::imageWithData(bytesOf(svg));
    if (!image) {
        state.SkipWithError("artwork not readable");
        return;
    }
    styled(*image);
    image->image(2); // the first drawing makes the recoloured document once
    std::int64_t step = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        image->setArtworkSizeProportionaly(nextLength(step++));
        benchmark::DoNotOptimize(image->image(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    headlines()[headline] = total / static_cast<double>(state.iterations()) * 1e3;
    state.counters["bytes"] = static_cast<double>(svg.size());
}

// A larger, hand-made artwork (about 7 KB): printed beside the headline.
void artworkRescaleLarge(benchmark::State& state) {
    measureRescale(state, typicalArtwork(), "artwork_rescale_large");
}

/// The shipped artwork whose file size is the median of the catalogue's.
std::string shippedMedianArtwork() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(TSN_RESOURCES_DIR) / "svg_artworks", error)) {
        if (entry.path().extension() == ".svg") {
            files.push_back(entry.path());
        }
    }
    if (files.empty()) {
        return {};
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::filesystem::file_size(a) < std::filesystem::file_size(b);
    });
    const auto bytes = base::Files::readFile(files[files.size() / 2]);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void artworkRescaleShippedMedian(benchmark::State& state) {
    measureRescale(state, shippedMedianArtwork(), "artwork_rescale");
}

/// The reference: the same file parsed again for every new scale.
void artworkRescaleByParsing(benchmark::State& state) {
    const std::string svg = shippedMedianArtwork();
    std::int64_t step = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto image = TSNSVGImage::imageWithData(bytesOf(svg));
        styled(*image);
        image->setArtworkSizeProportionaly(nextLength(step++));
        benchmark::DoNotOptimize(image->image(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    headlines()["artwork_rescale_reference"] =
        total / static_cast<double>(state.iterations()) * 1e3;
}

} // namespace

BENCHMARK(artworkRescaleLarge)->Name("ArtworkRescale/large")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(artworkRescaleShippedMedian)
    ->Name("ArtworkRescale/shipped_median")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(artworkRescaleByParsing)
    ->Name("ArtworkRescale/parse_each_time")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& values = headlines();
    if (values.count("artwork_rescale")) {
        std::printf("figure artwork_rescale = %.2f ms\n", values["artwork_rescale"]);
        if (values.count("artwork_rescale_reference") && values["artwork_rescale_reference"] > 0) {
            std::printf("ratio artwork_rescale = %.2f\n",
                        values["artwork_rescale"] / values["artwork_rescale_reference"]);
        }
    }
    if (values.count("artwork_rescale_large")) {
        std::printf("figure artwork_rescale_large = %.2f ms\n", values["artwork_rescale_large"]);
    }
    return 0;
}
