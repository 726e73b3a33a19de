// Artwork benchmarks.
//
// artwork_rescale: one re-render of an artwork at a new scale, as a pinch does it: the SVG image
//                  is resized and drawn again into a picture at the screen's scale (2), with a
//                  colour and a shadow. The artwork is the shipped one of median file size.
// artwork_rescale_large: the same for a larger hand-made artwork with some 60 curved paths.
// ArtworkRescale/parse_each_time: the same file parsed again for every scale (what keeping the
//                  parsed document saves; printed as a figure).
//
// The reference (ratio artwork_rescale) does the same re-render the way librsvg and Cairo are
// used by their experts (bench/artworks/RsvgReference.h): the handle parsed once and kept, the
// document drawn at the new size into a kept layer and recoloured there in one pass, the shadow
// made from that layer's alpha by OpenCV's 8-bit GaussianBlur (the fastest Gaussian we measure,
// see bench_imaging) at the same standard deviation and offset, shadow and drawing composed into
// a new picture of the same size and faded by the same opacity. Ours draws the document twice
// (once for the shadow's mask) and blurs with our own code on our worker pool; the reference
// draws it once, and OpenCV is given as many threads as the pool has. The pinch steps are the
// same; ours and the reference run in turn (benchsupport::timePaired), 20 steps a run.

#include "artworks/TSNSVGImage.h"

#include "platform/base/Files.h"

#include "bench/artworks/RsvgReference.h"
#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>
#if TSN_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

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
        std::snprintf(
            buffer, sizeof buffer,
            "  <path d=\"M120 100 C%.2f %.2f %.2f %.2f %.2f %.2f C%.2f %.2f %.2f %.2f 120 "
            "100 Z\" fill=\"#c04080\" stroke=\"#402040\" stroke-width=\"1.5\"/>\n",
            120 + 30 * std::cos(a - 0.4), 100 + 30 * std::sin(a - 0.4), x + 10 * std::cos(a - 1.2),
            y + 10 * std::sin(a - 1.2), x, y, x + 10 * std::cos(a + 1.2),
            y + 10 * std::sin(a + 1.2), 120 + 30 * std::cos(a + 0.4), 100 + 30 * std::sin(a + 0.4));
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

/// The same file parsed again for every new scale (no reference: our own road without the kept
/// document).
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
    headlines()["artwork_rescale_parse_each_time"] =
        total / static_cast<double>(state.iterations()) * 1e3;
}

constexpr double kRescaleScale = 2;
constexpr double kRescaleShadowRadius = 8; // as styled(): the margin, in points
constexpr int kRescaleStepsPerRun = 20;

#if TSN_BENCH_HAVE_OPENCV
/// The reference re-render (see the top); its scratch buffers are kept between renders.
class RescaleReference {
public:
    explicit RescaleReference(const std::string& svg)
        : m_artwork(artworkbench::RsvgArtwork::fromData(bytesOf(svg))) {}
    bool valid() const { return m_artwork != nullptr; }

    /// The new picture at a longer side of `length` points (the caller destroys it).
    cairo_surface_t* render(double length) {
        double width = 0;
        double height = 0;
        m_artwork->sizeForLongerSide(length, &width, &height);
        const double margin = kRescaleShadowRadius;
        const int pixelWidth = static_cast<int>(std::ceil((width + 2 * margin) * kRescaleScale));
        const int pixelHeight = static_cast<int>(std::ceil((height + 2 * margin) * kRescaleScale));
        // The drawing, recoloured, in the kept layer.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pixelWidth);
        m_layer.assign(static_cast<std::size_t>(stride) * pixelHeight, 0);
        cairo_surface_t* layer = cairo_image_surface_create_for_data(
            m_layer.data(), CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight, stride);
        cairo_t* cr = cairo_create(layer);
        cairo_scale(cr, kRescaleScale, kRescaleScale);
        m_artwork->draw(cr, margin, margin, width, height, true, 1, 0.9, 0.2);
        cairo_destroy(cr);
        cairo_surface_flush(layer);
        // Its shadow: the layer's coverage blurred (a layer shadow of radius r is a Gaussian of
        // standard deviation r / 2 points here, as the artwork's), 1 point down.
        const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, pixelWidth);
        m_alpha.resize(static_cast<std::size_t>(maskStride) * pixelHeight);
        m_blurred.resize(m_alpha.size());
        const cv::Mat pixels(pixelHeight, pixelWidth, CV_8UC4, m_layer.data(),
                             static_cast<std::size_t>(stride));
        cv::Mat alpha(pixelHeight, pixelWidth, CV_8UC1, m_alpha.data(),
                      static_cast<std::size_t>(maskStride));
        cv::Mat blurred(pixelHeight, pixelWidth, CV_8UC1, m_blurred.data(),
                        static_cast<std::size_t>(maskStride));
        cv::extractChannel(pixels, alpha, 3); // B G R A in memory
        const double sigma = kRescaleShadowRadius / 2 * kRescaleScale;
        cv::GaussianBlur(alpha, blurred, cv::Size(), sigma, sigma, cv::BORDER_CONSTANT);
        cairo_surface_t* shadow = cairo_image_surface_create_for_data(
            m_blurred.data(), CAIRO_FORMAT_A8, pixelWidth, pixelHeight, maskStride);
        // The picture: shadow, drawing over it, both faded together.
        cairo_surface_t* picture =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
        cr = cairo_create(picture);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_mask_surface(cr, shadow, 0, 1 * kRescaleScale);
        cairo_set_source_surface(cr, layer, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(shadow);
        cairo_surface_destroy(layer);
        cairo_surface_flush(picture);
        return picture;
    }

private:
    std::unique_ptr<artworkbench::RsvgArtwork> m_artwork;
    std::vector<unsigned char> m_layer;
    std::vector<unsigned char> m_alpha;
    std::vector<unsigned char> m_blurred;
};
#endif

/// Ours and the reference in turn on the shipped median artwork: headlines "artwork_rescale_ratio"
/// and "artwork_rescale_reference" (ms per render).
void pairWithReference() {
#if TSN_BENCH_HAVE_OPENCV
    const std::string svg = shippedMedianArtwork();
    auto image = TSNSVGImage::imageWithData(bytesOf(svg));
    RescaleReference reference(svg);
    if (!image || !reference.valid()) {
        return;
    }
    styled(*image);
    const auto times = benchsupport::timePaired(
        [&] {
            for (int step = 0; step < kRescaleStepsPerRun; ++step) {
                image->setArtworkSizeProportionaly(nextLength(step));
                benchmark::DoNotOptimize(image->image(kRescaleScale));
            }
        },
        [&] {
            for (int step = 0; step < kRescaleStepsPerRun; ++step) {
                cairo_surface_t* picture = reference.render(nextLength(step));
                benchmark::DoNotOptimize(picture);
                cairo_surface_destroy(picture);
            }
        },
        15);
    std::printf(
        "paired, medians of 15 runs of %d renders: ours %.2f ms, reference %.2f ms a render\n",
        kRescaleStepsPerRun, times.ours / kRescaleStepsPerRun * 1e3,
        times.reference / kRescaleStepsPerRun * 1e3);
    headlines()["artwork_rescale_ratio"] = times.ratio();
    headlines()["artwork_rescale_reference"] = times.reference / kRescaleStepsPerRun * 1e3;
#endif
}

} // namespace

BENCHMARK(artworkRescaleLarge)
    ->Name("ArtworkRescale/large")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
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
#if TSN_BENCH_HAVE_OPENCV
    // As many threads as our worker pool.
    cv::setNumThreads(benchsupport::usableCores());
#endif
    pairWithReference();
    auto& values = headlines();
    if (values.count("artwork_rescale")) {
        std::printf("figure artwork_rescale = %.2f ms\n", values["artwork_rescale"]);
    }
    if (values.count("artwork_rescale_ratio")) {
        benchsupport::printFigure("artwork_rescale_reference", values["artwork_rescale_reference"],
                                  "ms");
        benchsupport::printRatio("artwork_rescale", values["artwork_rescale_ratio"]);
    } else {
        benchsupport::printMissing("ratio", "artwork_rescale", "OpenCV not installed");
    }
    if (values.count("artwork_rescale_large")) {
        std::printf("figure artwork_rescale_large = %.2f ms\n", values["artwork_rescale_large"]);
    }
    if (values.count("artwork_rescale_parse_each_time")) {
        benchsupport::printFigure("artwork_rescale_parse_each_time",
                                  values["artwork_rescale_parse_each_time"], "ms");
    }
    return 0;
}
