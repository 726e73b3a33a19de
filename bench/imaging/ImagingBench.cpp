// Benchmarks of the CPU pixel filters on a 2048 x 1536 picture, each compared in the same run
// with OpenCV and libvips where they are installed. For every reference the counters show its
// time ("<ref>_ms") and the ratio of our time to it ("ratio_<ref>": below 1 means we are
// faster). Ours and each reference run in turn (medians), so a busy machine slows both alike.
//
// How the references are made fair: every library gets the same thread count as our worker
// pool (the cores the process may use), keeps its output buffer between runs where its API
// allows (OpenCV's cv::Mat targets; libvips hands back a new buffer per write_to_memory, as its
// users get it), and works on the same pixels at the same size. Ours works on float pixels (its
// own format); the blur references on 8-bit pixels, their fastest format (four times less
// memory to move than ours); homography and colour controls on the same float type, and on
// 8-bit pixels in counters.
//
// Headlines: "ratio blur_sigma2", "ratio blur_sigma10", "ratio blur_sigma50" (ours over the
// faster of OpenCV's 8-bit GaussianBlur and libvips' 8-bit gaussblur, each also printed alone
// as "..._opencv" and "..._vips"), "ratio homography_float" (our bilinear sampler against
// OpenCV's warpPerspective, both float RGBA) and "ratio color_controls" (our float colour
// controls against OpenCV's cv::transform of the same float RGBA).

#include "platform/imaging/Blur.h"
#include "platform/imaging/ColorFilters.h"
#include "platform/imaging/GfxBridge.h"
#include "platform/imaging/HomographySampler.h"
#include "platform/imaging/PixelBuffer.h"
#include "platform/imaging/Recipe.h"

#include "bench/support/Headlines.h"

#include <benchmark/benchmark.h>

#if defined(TSN_BENCH_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
#include <vips/vips8>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

// A picture with smooth gradients, hard-edged blocks and noise; opaque with a few
// semi-transparent patches. RGBA, premultiplied.
const std::vector<std::uint8_t>& pictureBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
        std::uint32_t state = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                const int noise = static_cast<int>((state >> 24) % 32);
                const bool block = ((x / 64) + (y / 64)) % 3 == 0;
                const int a = ((x / 256) % 4 == 3 && (y / 256) % 2 == 1) ? 160 : 255;
                const int r = block ? 220 : (x * 255) / kWidth;
                const int g = block ? 40 : (y * 255) / kHeight;
                const int b = std::min(255, ((x + y) % 200) + noise);
                std::uint8_t* p = out.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
                p[0] = static_cast<std::uint8_t>(r * a / 255);
                p[1] = static_cast<std::uint8_t>(g * a / 255);
                p[2] = static_cast<std::uint8_t>(b * a / 255);
                p[3] = static_cast<std::uint8_t>(a);
            }
        }
        return out;
    }();
    return bytes;
}

const std::shared_ptr<const imaging::PixelBuffer>& picture() {
    static const auto buffer =
        std::make_shared<const imaging::PixelBuffer>(imaging::PixelBuffer::fromBytes(
            pictureBytes(), kWidth, kHeight, kWidth * 4, imaging::PixelFormat::Rgba8Premultiplied));
    return buffer;
}

struct Reference {
    std::string name;
    std::function<void()> run;
};

// Headline ratios by name, printed at the end.
std::map<std::string, double>& imagingHeadlines() {
    static std::map<std::string, double> values;
    return values;
}

// Times ours and each reference in turn (one warm-up each, then 15 runs; medians) and reports
// each reference's time and our ratio to it. Returns the ratios by reference name.
std::map<std::string, double> compare(benchmark::State& state, const std::function<void()>& ours,
                                      const std::vector<Reference>& references) {
    std::map<std::string, double> ratios;
    for (const Reference& reference : references) {
        const benchsupport::Paired times = benchsupport::timePaired(ours, reference.run, 15);
        state.counters[reference.name + "_ms"] = times.reference * 1e3;
        state.counters["ratio_" + reference.name] = times.ratio();
        ratios[reference.name] = times.ratio();
    }
    return ratios;
}

// ---- Gaussian blur ------------------------------------------------------------------------

// libvips' gaussblur cuts its kernel where it falls below min_ampl of its peak (0.2 by default,
// about 1.8 sigma): asked to reach as far as ours and OpenCV's (3 sigma), it does the same
// work. exp(-4.5) is the Gaussian's height at 3 sigma.
const double kVipsMinAmplitude = std::exp(-4.5);

// Ours: the road the final picture takes from the photo's bytes to the picture's bytes: the
// decoded photo (a gfx image, made once as the photo is decoded once) taken as a pixel buffer
// (GfxBridge::fromImage: it reads the image's bytes where they are, and makes floats only where
// a filter needs them), the chain's blur (clamp, Gaussian, crop back) rendered straight into a
// kept 8-bit target in Cairo's order (Recipe::renderInto, as GfxBridge::renderToGfx asks for
// it). Below sigma 2.5 the blur is the 16-bit fixed-point kernel reading the bytes, above it
// the recursive filter over half-float rows. The float blur in place
// (Blur::gaussian, for float buffers, without the reading and writing of bytes) is a counter
// ("float_ms").
// The references: OpenCV's GaussianBlur on the same 8-bit pixels with repeated edges, into a
// kept target (its fastest Gaussian: the fixed-point separable kernel), and libvips' gaussblur
// on the same 8-bit pixels at the faster of its integer and approximate precisions.
void gaussianBlur(benchmark::State& state) {
    const double sigma = static_cast<double>(state.range(0));
    std::vector<std::uint8_t> target(pictureBytes().size());
    const gfx::Image photo = gfx::Image::fromRGBA8(pictureBytes(), kWidth, kHeight, kWidth * 4,
                                                   gfx::AlphaMode::Premultiplied);
    const auto ours = [&] {
        const imaging::Recipe blurred =
            imaging::Recipe(imaging::GfxBridge::fromImage(photo)).blurred(sigma);
        blurred.renderInto({0, 0, kWidth, kHeight}, target, kWidth * 4,
                           imaging::PixelFormat::Bgra8Premultiplied);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        ours();
    }
    imaging::PixelBuffer work = *picture();
    state.counters["float_ms"] = benchsupport::timeMedian(
                                     [&] {
                                         imaging::Blur::gaussian(work, sigma);
                                         benchmark::DoNotOptimize(work.data());
                                     },
                                     5) *
                                 1e3;
    std::vector<Reference> references;
#if defined(TSN_BENCH_HAVE_OPENCV)
    const cv::Mat source8(kHeight, kWidth, CV_8UC4,
                          const_cast<std::uint8_t*>(pictureBytes().data()));
    cv::Mat target8;
    references.push_back({"opencv", [&] {
                              cv::GaussianBlur(source8, target8, cv::Size(), sigma, sigma,
                                               cv::BORDER_REPLICATE);
                          }});
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
    const vips::VImage vips8 =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pictureBytes().data()),
                                      pictureBytes().size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    VipsPrecision precision = VIPS_PRECISION_INTEGER;
    const auto vipsBlur = [&] {
        std::size_t size = 0;
        g_free(vips8
                   .gaussblur(sigma, vips::VImage::option()
                                         ->set("min_ampl", kVipsMinAmplitude)
                                         ->set("precision", precision))
                   .write_to_memory(&size));
    };
    // Its faster precision for 8-bit pixels: integer, or the approximation by box passes.
    const double integer = benchsupport::timeMedian(vipsBlur, 3);
    precision = VIPS_PRECISION_APPROXIMATE;
    const double approximate = benchsupport::timeMedian(vipsBlur, 3);
    precision = approximate < integer ? VIPS_PRECISION_APPROXIMATE : VIPS_PRECISION_INTEGER;
    state.counters["vips_approximate"] = precision == VIPS_PRECISION_APPROXIMATE ? 1 : 0;
    references.push_back({"vips", vipsBlur});
#endif
    const auto ratios = compare(state, ours, references);
    const std::string name = "blur_sigma" + std::to_string(state.range(0));
    double worst = 0.0;
    for (const auto& [reference, ratio] : ratios) {
        imagingHeadlines()[name + "_" + reference] = ratio;
        worst = std::max(worst, ratio);
    }
    if (!ratios.empty()) {
        // Against the faster reference: the larger ratio.
        imagingHeadlines()[name] = worst;
    }
}
BENCHMARK(gaussianBlur)
    ->Name("GaussianBlur/sigma")
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Colour controls ------------------------------------------------------------------------

const imaging::ColorControls kControls{1.15f, 0.05f, 1.25f};

// The same controls as one linear map of premultiplied RGBA (what the references run): on
// straight colour, contrast c k + 0.5 (1 - k) plus brightness, then the saturation matrix
// L + s (c - L); on premultiplied colour the constant part scales with alpha, so it goes in the
// alpha column. Row-major 4 x 5 (the fifth column, a constant, stays 0).
std::array<float, 20> controlsAsMatrix() {
    const float k = kControls.contrast;
    const float offset = 0.5f * (1.0f - k) + kControls.brightness;
    const float s = kControls.saturation;
    const float luma[3] = {0.2125f, 0.7154f, 0.0721f};
    std::array<float, 20> m{};
    for (int row = 0; row < 3; ++row) {
        float rowSum = 0.0f;
        for (int col = 0; col < 3; ++col) {
            const float saturation = (1.0f - s) * luma[col] + (row == col ? s : 0.0f);
            m[static_cast<std::size_t>(row * 5 + col)] = saturation * k;
            rowSum += saturation;
        }
        m[static_cast<std::size_t>(row * 5 + 3)] = rowSum * offset;
    }
    m[18] = 1.0f;
    return m;
}

#if defined(TSN_BENCH_HAVE_VIPS)
// The map as libvips' recomb takes it (4 x 4, doubles).
vips::VImage controlsAsVipsMatrix() {
    [[maybe_unused]] const std::array<float, 20> matrix = controlsAsMatrix();
    std::vector<double> recomb(16, 0.0);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            recomb[static_cast<std::size_t>(row * 4 + col)] =
                matrix[static_cast<std::size_t>(row * 5 + col)];
        }
    }
    return vips::VImage::new_matrix(4, 4, recomb.data(), 16);
}
#endif

// Ours: the recipe rendered into a new float buffer (what a render does). The references:
// OpenCV's cv::transform with the same map from the float source into a kept float target, and
// libvips' recomb of the same float pixels.
void colorControlsFloat(benchmark::State& state) {
    const imaging::Recipe recipe = imaging::Recipe(picture()).applying(kControls);
    const auto ours = [&] {
        imaging::PixelBuffer out = recipe.render();
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state) {
        ours();
    }
    std::vector<Reference> references;
    // Bandwidth floor: copying the same float buffer into another one (already paged in).
    const std::size_t floatBytes = picture()->floatCount() * sizeof(float);
    std::vector<float> copy(picture()->floatCount());
    references.push_back({"memcpy", [&] {
                              std::memcpy(copy.data(), picture()->data(), floatBytes);
                              benchmark::DoNotOptimize(copy.data());
                          }});
    [[maybe_unused]] const std::array<float, 20> matrix = controlsAsMatrix();
#if defined(TSN_BENCH_HAVE_OPENCV)
    const cv::Mat source32(kHeight, kWidth, CV_32FC4, const_cast<float*>(picture()->data()));
    const cv::Mat transform(4, 5, CV_32F, const_cast<float*>(matrix.data()));
    cv::Mat target32;
    references.push_back({"opencv", [&] { cv::transform(source32, target32, transform); }});
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
    const vips::VImage vips32 = vips::VImage::new_from_memory(
        const_cast<float*>(picture()->data()), floatBytes, kWidth, kHeight, 4, VIPS_FORMAT_FLOAT);
    const vips::VImage recombMatrix = controlsAsVipsMatrix();
    references.push_back({"vips", [&] {
                              std::size_t size = 0;
                              g_free(vips32.recomb(recombMatrix).write_to_memory(&size));
                          }});
#endif
    const auto ratios = compare(state, ours, references);
    if (ratios.count("opencv") != 0) {
        imagingHeadlines()["color_controls"] = ratios.at("opencv");
    }
    if (ratios.count("vips") != 0) {
        imagingHeadlines()["color_controls_vips"] = ratios.at("vips");
    }
}
BENCHMARK(colorControlsFloat)
    ->Name("ColorControls/float")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From Cairo-order bytes to bytes, as a render of the adjustment chain does; the references
// map the same bytes to kept (OpenCV) or new (libvips) 8-bit buffers.
void colorControlsBytes(benchmark::State& state) {
    std::vector<std::uint8_t> out(pictureBytes().size());
    const auto ours = [&] {
        imaging::PixelBuffer pixels = imaging::PixelBuffer::fromBytes(
            pictureBytes(), kWidth, kHeight, kWidth * 4, imaging::PixelFormat::Bgra8Premultiplied);
        imaging::ColorFilters::apply(pixels, kControls);
        pixels.toBytes(out, kWidth * 4, imaging::PixelFormat::Bgra8Premultiplied);
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state) {
        ours();
    }
    std::vector<Reference> references;
    // The alpha column works on 0...255 alpha as the colour does: the same matrix.
    [[maybe_unused]] const std::array<float, 20> matrix = controlsAsMatrix();
#if defined(TSN_BENCH_HAVE_OPENCV)
    const cv::Mat source8(kHeight, kWidth, CV_8UC4,
                          const_cast<std::uint8_t*>(pictureBytes().data()));
    const cv::Mat transform(4, 5, CV_32F, const_cast<float*>(matrix.data()));
    cv::Mat target8;
    references.push_back({"opencv_u8", [&] { cv::transform(source8, target8, transform); }});
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
    const vips::VImage vips8 =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pictureBytes().data()),
                                      pictureBytes().size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    const vips::VImage recombMatrix = controlsAsVipsMatrix();
    references.push_back(
        {"vips_u8", [&] {
             std::size_t size = 0;
             g_free(vips8.recomb(recombMatrix).cast(VIPS_FORMAT_UCHAR).write_to_memory(&size));
         }});
#endif
    compare(state, ours, references);
}
BENCHMARK(colorControlsBytes)
    ->Name("ColorControls/bytes")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Homography sampler ---------------------------------------------------------------------

// Destination to source: a slight turn, a small zoom and a tilt, like a straightened
// crop preview.
imaging::Homography previewMap() {
    const double angle = 0.08;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double zoom = 1.05;
    const imaging::Homography toCentre{1, 0, -kWidth / 2.0, 0, 1, -kHeight / 2.0, 0, 0, 1};
    const imaging::Homography turn{c / zoom, -s / zoom, 0,       s / zoom, c / zoom,
                                   0,        0.00004,   0.00002, 1};
    const imaging::Homography back{1, 0, kWidth / 2.0, 0, 1, kHeight / 2.0, 0, 0, 1};
    return imaging::HomographySampler::multiply(
        back, imaging::HomographySampler::multiply(turn, toCentre));
}

// Ours: the float sampler into a new buffer (bilinear; with the prefilter on, the pyramid too,
// which OpenCV has no counterpart of). The references: OpenCV's warpPerspective, bilinear,
// into a kept target, on float RGBA and (a counter only) on 8-bit RGBA. Fair on precision too:
// OpenCV rounds each source position to a 32nd of a pixel; ours keeps them within a 256th.
void homography(benchmark::State& state) {
    const bool prefiltered = state.range(0) != 0;
    const auto prefilter = prefiltered ? imaging::HomographySampler::Prefilter::Automatic
                                       : imaging::HomographySampler::Prefilter::None;
    const imaging::Homography map = previewMap();
    const auto ours = [&] {
        imaging::PixelBuffer out =
            imaging::HomographySampler::sample(*picture(), kWidth, kHeight, map, prefilter);
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state) {
        ours();
    }
    std::vector<Reference> references;
#if defined(TSN_BENCH_HAVE_OPENCV)
    // OpenCV puts pixel centres on whole numbers: shift by half a pixel on both sides.
    const imaging::Homography centred = imaging::HomographySampler::multiply(
        imaging::Homography{1, 0, -0.5, 0, 1, -0.5, 0, 0, 1},
        imaging::HomographySampler::multiply(map,
                                             imaging::Homography{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1}));
    const cv::Mat matrix(3, 3, CV_64F, const_cast<double*>(centred.data()));
    const cv::Mat source8(kHeight, kWidth, CV_8UC4,
                          const_cast<std::uint8_t*>(pictureBytes().data()));
    const cv::Mat source32(kHeight, kWidth, CV_32FC4, const_cast<float*>(picture()->data()));
    cv::Mat target8;
    cv::Mat target32;
    references.push_back({"opencv", [&] {
                              cv::warpPerspective(source32, target32, matrix,
                                                  cv::Size(kWidth, kHeight),
                                                  cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                                                  cv::BORDER_CONSTANT, cv::Scalar());
                          }});
    references.push_back({"opencv_u8", [&] {
                              cv::warpPerspective(source8, target8, matrix,
                                                  cv::Size(kWidth, kHeight),
                                                  cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                                                  cv::BORDER_CONSTANT, cv::Scalar());
                          }});
#endif
    const auto ratios = compare(state, ours, references);
    if (!prefiltered && ratios.count("opencv") != 0) {
        imagingHeadlines()["homography_float"] = ratios.at("opencv");
    }
}
BENCHMARK(homography)
    ->Name("Homography/prefilter")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
#if defined(TSN_BENCH_HAVE_VIPS)
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "libvips failed to start; its comparisons are skipped\n");
    }
    // Repeated identical operations must run each time, not come from libvips' cache.
    vips_cache_set_max(0);
    vips_concurrency_set(benchsupport::usableCores());
#endif
#if defined(TSN_BENCH_HAVE_OPENCV)
    cv::setNumThreads(benchsupport::usableCores());
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, ratio] : imagingHeadlines()) {
        benchsupport::printRatio(name, ratio);
    }
    return 0;
}
