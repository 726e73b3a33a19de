// Benchmarks of the CPU pixel filters on a 2048 x 1536 picture, each compared in the same run
// with OpenCV and libvips where they are installed. For every reference the counters show its
// time ("<ref>_ms") and the ratio of our time to it ("ratio_<ref>": below 1 means we are
// faster). Our own time is the benchmark's real time.

#include "platform/imaging/Blur.h"
#include "platform/imaging/ColorFilters.h"
#include "platform/imaging/HomographySampler.h"
#include "platform/imaging/PixelBuffer.h"
#include "platform/imaging/Recipe.h"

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
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

using Clock = std::chrono::steady_clock;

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

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0.0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

struct Reference {
    std::string name;
    std::function<void()> run;
};

// Times each reference (one warm-up, then as many runs as we made, 3 to 15) and reports its
// time and our ratio to it.
void compare(benchmark::State& state, const std::vector<double>& ourSamples,
             const std::vector<Reference>& references) {
    const double ours = median(ourSamples);
    const int runs = std::clamp(static_cast<int>(ourSamples.size()), 3, 15);
    for (const Reference& reference : references) {
        reference.run();
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            reference.run();
            samples.push_back(secondsSince(start));
        }
        const double theirs = median(samples);
        state.counters[reference.name + "_ms"] = theirs * 1e3;
        state.counters["ratio_" + reference.name] = theirs > 0.0 ? ours / theirs : 0.0;
    }
}

// ---- Gaussian blur ------------------------------------------------------------------------

void gaussianBlur(benchmark::State& state) {
    const double sigma = static_cast<double>(state.range(0));
    imaging::PixelBuffer work = *picture();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        imaging::Blur::gaussian(work, sigma);
        samples.push_back(secondsSince(start));
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    std::vector<Reference> references;
#if defined(TSN_BENCH_HAVE_OPENCV)
    const cv::Mat source8(kHeight, kWidth, CV_8UC4,
                          const_cast<std::uint8_t*>(pictureBytes().data()));
    const cv::Mat source32(kHeight, kWidth, CV_32FC4, const_cast<float*>(picture()->data()));
    cv::Mat target8;
    cv::Mat target32;
    references.push_back({"opencv_u8", [&] {
                              cv::GaussianBlur(source8, target8, cv::Size(), sigma, sigma,
                                               cv::BORDER_REPLICATE);
                          }});
    references.push_back({"opencv_f32", [&] {
                              cv::GaussianBlur(source32, target32, cv::Size(), sigma, sigma,
                                               cv::BORDER_REPLICATE);
                          }});
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
    const vips::VImage vips8 =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pictureBytes().data()),
                                      pictureBytes().size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    const vips::VImage vips32 = vips::VImage::new_from_memory(
        const_cast<float*>(picture()->data()), picture()->floatCount() * sizeof(float), kWidth,
        kHeight, 4, VIPS_FORMAT_FLOAT);
    references.push_back({"vips_u8", [&] {
                              std::size_t size = 0;
                              g_free(vips8.gaussblur(sigma).write_to_memory(&size));
                          }});
    references.push_back({"vips_f32", [&] {
                              std::size_t size = 0;
                              g_free(vips32
                                         .gaussblur(sigma, vips::VImage::option()->set(
                                                               "precision", VIPS_PRECISION_FLOAT))
                                         .write_to_memory(&size));
                          }});
#endif
    compare(state, samples, references);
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

// The same controls as one affine map of straight RGB (what the references run): contrast
// c k + 0.5 (1 - k), plus brightness, then the saturation matrix L + s (c - L).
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
        m[static_cast<std::size_t>(row * 5 + 4)] = rowSum * offset;
    }
    m[18] = 1.0f;
    return m;
}

void colorControlsFloat(benchmark::State& state) {
    const imaging::Recipe recipe = imaging::Recipe(picture()).applying(kControls);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        imaging::PixelBuffer out = recipe.render();
        samples.push_back(secondsSince(start));
        benchmark::DoNotOptimize(out.data());
    }
    std::vector<Reference> references;
    // Bandwidth floor: copying the same float buffer into another one (already paged in).
    const std::size_t floatBytes = picture()->floatCount() * sizeof(float);
    std::vector<float> copy(picture()->floatCount());
    references.push_back({"memcpy", [&] {
                              std::memcpy(copy.data(), picture()->data(), floatBytes);
                              benchmark::DoNotOptimize(copy.data());
                          }});
    const std::array<float, 20> matrix = controlsAsMatrix();
#if defined(TSN_BENCH_HAVE_OPENCV)
    const cv::Mat source32(kHeight, kWidth, CV_32FC4, const_cast<float*>(picture()->data()));
    const cv::Mat transform(4, 5, CV_32F, const_cast<float*>(matrix.data()));
    cv::Mat target32;
    references.push_back({"opencv_f32", [&] { cv::transform(source32, target32, transform); }});
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
    const vips::VImage vips32 = vips::VImage::new_from_memory(
        const_cast<float*>(picture()->data()), picture()->floatCount() * sizeof(float), kWidth,
        kHeight, 4, VIPS_FORMAT_FLOAT);
    std::vector<double> recomb(16, 0.0);
    std::vector<double> offsets(4, 0.0);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            recomb[static_cast<std::size_t>(row * 4 + col)] =
                matrix[static_cast<std::size_t>(row * 5 + col)];
        }
        offsets[static_cast<std::size_t>(row)] = matrix[static_cast<std::size_t>(row * 5 + 4)];
    }
    const vips::VImage recombMatrix = vips::VImage::new_matrix(4, 4, recomb.data(), 16);
    references.push_back({"vips_f32", [&] {
                              std::size_t size = 0;
                              g_free(vips32.recomb(recombMatrix)
                                         .linear({1.0, 1.0, 1.0, 1.0}, offsets)
                                         .write_to_memory(&size));
                          }});
#endif
    compare(state, samples, references);
}
BENCHMARK(colorControlsFloat)
    ->Name("ColorControls/float")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From Cairo-order bytes to bytes, as a render of the adjustment chain does.
void colorControlsBytes(benchmark::State& state) {
    std::vector<std::uint8_t> out(pictureBytes().size());
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        imaging::PixelBuffer pixels = imaging::PixelBuffer::fromBytes(
            pictureBytes(), kWidth, kHeight, kWidth * 4, imaging::PixelFormat::Bgra8Premultiplied);
        imaging::ColorFilters::apply(pixels, kControls);
        pixels.toBytes(out, kWidth * 4, imaging::PixelFormat::Bgra8Premultiplied);
        samples.push_back(secondsSince(start));
        benchmark::DoNotOptimize(out.data());
    }
    std::vector<Reference> references;
    std::array<float, 20> matrix = controlsAsMatrix();
    for (int row = 0; row < 3; ++row) {
        // The byte references work on 0...255.
        matrix[static_cast<std::size_t>(row * 5 + 4)] *= 255.0f;
    }
#if defined(TSN_BENCH_HAVE_OPENCV)
    const cv::Mat source8(kHeight, kWidth, CV_8UC4,
                          const_cast<std::uint8_t*>(pictureBytes().data()));
    const cv::Mat transform(4, 5, CV_32F, matrix.data());
    cv::Mat target8;
    references.push_back({"opencv_u8", [&] { cv::transform(source8, target8, transform); }});
#endif
#if defined(TSN_BENCH_HAVE_VIPS)
    const vips::VImage vips8 =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pictureBytes().data()),
                                      pictureBytes().size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    std::vector<double> recomb(16, 0.0);
    std::vector<double> offsets(4, 0.0);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            recomb[static_cast<std::size_t>(row * 4 + col)] =
                matrix[static_cast<std::size_t>(row * 5 + col)];
        }
        offsets[static_cast<std::size_t>(row)] = matrix[static_cast<std::size_t>(row * 5 + 4)];
    }
    const vips::VImage recombMatrix = vips::VImage::new_matrix(4, 4, recomb.data(), 16);
    references.push_back({"vips_u8", [&] {
                              std::size_t size = 0;
                              g_free(vips8.recomb(recombMatrix)
                                         .linear({1.0, 1.0, 1.0, 1.0}, offsets)
                                         .cast(VIPS_FORMAT_UCHAR)
                                         .write_to_memory(&size));
                          }});
#endif
    compare(state, samples, references);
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

void homography(benchmark::State& state) {
    const auto prefilter = state.range(0) != 0 ? imaging::HomographySampler::Prefilter::Automatic
                                               : imaging::HomographySampler::Prefilter::None;
    const imaging::Homography map = previewMap();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        imaging::PixelBuffer out =
            imaging::HomographySampler::sample(*picture(), kWidth, kHeight, map, prefilter);
        samples.push_back(secondsSince(start));
        benchmark::DoNotOptimize(out.data());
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
    references.push_back({"opencv_u8", [&] {
                              cv::warpPerspective(source8, target8, matrix,
                                                  cv::Size(kWidth, kHeight),
                                                  cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                                                  cv::BORDER_CONSTANT, cv::Scalar());
                          }});
    references.push_back({"opencv_f32", [&] {
                              cv::warpPerspective(source32, target32, matrix,
                                                  cv::Size(kWidth, kHeight),
                                                  cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                                                  cv::BORDER_CONSTANT, cv::Scalar());
                          }});
#endif
    compare(state, samples, references);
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
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
