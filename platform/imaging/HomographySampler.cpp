#include "platform/imaging/HomographySampler.h"

#include "platform/base/Parallel.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace imaging {

namespace {

constexpr std::size_t kSamplerPixelsPerTask = 16 * 1024;
// Source coordinates beyond this are outside any buffer; it keeps floor() within int range.
constexpr double kCoordinateLimit = 1e8;
// Slight shrinking (up to this many source pixels per destination pixel) samples the source
// directly: bilinear sampling barely aliases there, and the picture stays sharp.
constexpr double kPrefilterFrom = 1.25;
const double kPrefilterFromLog2 = std::log2(kPrefilterFrom);

// Half-size levels of a source: pixel (i, j) of level k averages the 2 x 2 pixels of level
// k - 1 it covers, pixels beyond the previous level counting as transparent (as the source's
// surroundings are). Level k pixel centres sit at ((i + 0.5) 2^k, (j + 0.5) 2^k) in source
// coordinates.
PixelBuffer halve(const PixelBuffer& in) {
    const int width = (in.width() + 1) / 2;
    const int height = (in.height() + 1) / 2;
    PixelBuffer out = PixelBuffer::uninitialized(width, height);
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                const int y0 = static_cast<int>(2 * y);
                const int y1 = y0 + 1;
                const float* top = in.row(y0);
                const float* bottom = y1 < in.height() ? in.row(y1) : nullptr;
                float* o = out.row(static_cast<int>(y));
                for (int x = 0; x < width; ++x) {
                    const int x0 = 2 * x;
                    const bool hasRight = x0 + 1 < in.width();
                    for (int c = 0; c < 4; ++c) {
                        float sum = top[4 * x0 + c];
                        if (hasRight) {
                            sum += top[4 * x0 + 4 + c];
                        }
                        if (bottom != nullptr) {
                            sum += bottom[4 * x0 + c];
                            if (hasRight) {
                                sum += bottom[4 * x0 + 4 + c];
                            }
                        }
                        o[4 * x + c] = sum * 0.25f;
                    }
                }
            }
        },
        std::max<std::size_t>(1, kSamplerPixelsPerTask / static_cast<std::size_t>(width)));
    return out;
}

// Bilinear sample of `level` at (u, v) in its own pixel coordinates, transparent outside;
// adds weight * sample to `sum`.
[[gnu::always_inline]] inline void accumulateBilinear(const PixelBuffer& level, double u, double v,
                                                      double weight, double sum[4]) {
    const double fx = u - 0.5;
    const double fy = v - 0.5;
    const int w = level.width();
    const int h = level.height();
    if (!(fx >= -1.0 && fy >= -1.0 && fx < w && fy < h)) {
        return;
    }
    // fx + 1 >= 0, so truncation is floor.
    const int x0 = static_cast<int>(fx + 1.0) - 1;
    const int y0 = static_cast<int>(fy + 1.0) - 1;
    const double tx = fx - x0;
    const double ty = fy - y0;
    const double weights[4] = {(1.0 - tx) * (1.0 - ty) * weight, tx * (1.0 - ty) * weight,
                               (1.0 - tx) * ty * weight, tx * ty * weight};
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const float* top = level.row(y0) + 4 * static_cast<std::size_t>(x0);
        const float* bottom = level.row(y0 + 1) + 4 * static_cast<std::size_t>(x0);
        for (int c = 0; c < 4; ++c) {
            sum[c] += weights[0] * top[c] + weights[1] * top[4 + c] + weights[2] * bottom[c] +
                      weights[3] * bottom[4 + c];
        }
        return;
    }
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int k = 0; k < 4; ++k) {
        if (xs[k] < 0 || ys[k] < 0 || xs[k] >= w || ys[k] >= h) {
            continue;
        }
        const float* p = level.row(ys[k]) + 4 * static_cast<std::size_t>(xs[k]);
        for (int c = 0; c < 4; ++c) {
            sum[c] += weights[k] * p[c];
        }
    }
}

struct MappedPoint {
    bool valid = false;
    double u = 0.0;
    double v = 0.0;
    /// The square of the source distance one destination step covers, the longer of the steps
    /// along x and along y (computed only when asked for).
    double stretchSquared = 0.0;
    /// log2 of the source pixels covered per destination pixel (0 when not shrinking).
    double lod = 0.0;
};

/// The pyramid level for a stretch (see MappedPoint): level 0 up to kPrefilterFrom, then
/// blending smoothly into the usual log2 (reached at 2 source pixels per destination pixel).
/// It grows with the stretch.
double levelOfStretch(double squared) {
    if (!(squared > kPrefilterFrom * kPrefilterFrom)) {
        return 0.0;
    }
    const double lod = 0.5 * std::log2(squared);
    return lod >= 1.0 ? std::min(lod, 64.0)
                      : (lod - kPrefilterFromLog2) / (1.0 - kPrefilterFromLog2);
}

[[gnu::always_inline]] inline MappedPoint mapPoint(const Homography& m, double x, double y,
                                                   bool wantStretch, bool wantLod) {
    MappedPoint point;
    const double w = m[6] * x + m[7] * y + m[8];
    if (!(w > 0.0)) {
        return point;
    }
    const double inverseW = 1.0 / w;
    const double u = (m[0] * x + m[1] * y + m[2]) * inverseW;
    const double v = (m[3] * x + m[4] * y + m[5]) * inverseW;
    if (!(std::abs(u) < kCoordinateLimit && std::abs(v) < kCoordinateLimit)) {
        return point;
    }
    point.valid = true;
    point.u = u;
    point.v = v;
    if (wantStretch || wantLod) {
        // The Jacobian of the projective map: how far one destination step moves in the
        // source, along x and along y; the longer step sets the level.
        const double dudx = (m[0] - u * m[6]) * inverseW;
        const double dvdx = (m[3] - v * m[6]) * inverseW;
        const double dudy = (m[1] - u * m[7]) * inverseW;
        const double dvdy = (m[4] - v * m[7]) * inverseW;
        point.stretchSquared = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
        if (wantLod) {
            point.lod = levelOfStretch(point.stretchSquared);
        }
    }
    return point;
}

struct Pyramid {
    const PixelBuffer* source = nullptr;
    std::vector<PixelBuffer> levels;
    int count = 1;

    const PixelBuffer& level(int index) const {
        return index == 0 ? *source : levels[static_cast<std::size_t>(index - 1)];
    }
};

// One pixel's four channels as one vector.
using SamplerPixel = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline SamplerPixel loadSamplerPixel(const float* p) {
    SamplerPixel v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// As accumulateBilinear with weight 1, for the plain bilinear path: the position is worked out
// in double precision, the four weights and the blend of the pixels in float (one vector
// operation per term; within a few float steps of the double blend).
[[gnu::always_inline]] inline SamplerPixel bilinearSample(const PixelBuffer& level, double u,
                                                          double v) {
    const double fx = u - 0.5;
    const double fy = v - 0.5;
    const int w = level.width();
    const int h = level.height();
    if (!(fx >= -1.0 && fy >= -1.0 && fx < w && fy < h)) {
        return SamplerPixel{0.0f, 0.0f, 0.0f, 0.0f};
    }
    const int x0 = static_cast<int>(fx + 1.0) - 1;
    const int y0 = static_cast<int>(fy + 1.0) - 1;
    const float tx = static_cast<float>(fx - x0);
    const float ty = static_cast<float>(fy - y0);
    const float weights[4] = {(1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty,
                              tx * ty};
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const float* top = level.row(y0) + 4 * static_cast<std::size_t>(x0);
        const float* bottom = level.row(y0 + 1) + 4 * static_cast<std::size_t>(x0);
        return weights[0] * loadSamplerPixel(top) + weights[1] * loadSamplerPixel(top + 4) +
               weights[2] * loadSamplerPixel(bottom) + weights[3] * loadSamplerPixel(bottom + 4);
    }
    SamplerPixel sum{0.0f, 0.0f, 0.0f, 0.0f};
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int k = 0; k < 4; ++k) {
        if (xs[k] >= 0 && ys[k] >= 0 && xs[k] < w && ys[k] < h) {
            sum += weights[k] *
                   loadSamplerPixel(level.row(ys[k]) + 4 * static_cast<std::size_t>(xs[k]));
        }
    }
    return sum;
}

// Pixels of a row whose source positions are worked out together.
constexpr int kSamplerRun = 64;

// Along a row the source position moves on a curve (the division by w); over a short stretch
// it is all but straight. Where the curve is gentle enough, positions are worked out exactly
// every kSamplerKnotSpacing pixels and on straight lines between, no further from the exact
// ones than kSamplerStepTolerance source pixels along each axis (a 256th of a pixel: a value
// moves by at most a 128th of the largest step between neighbouring source pixels, two 8-bit
// levels at a black and white corner); elsewhere each is divided out.
constexpr int kSamplerKnotSpacing = 16;
constexpr double kSamplerStepTolerance = 1.0 / 256.0;

// True when straight lines between knots kSamplerKnotSpacing apart stay within
// kSamplerStepTolerance of u = (a x + b) / w and v = (c x + d) / w, w = e x + f, for x from
// `from` to `to`. A straight line through two points of a curve strays from it by at most
// h^2/8 times the largest second derivative between them, here |2 e (a f - b e) / w^3|; w is
// linear, so its smallest value is at an end (and positive at both ends means positive
// throughout, the map keeping u and v between their values at the knots).
bool samplerStepsHold(double a, double b, double c, double d, double e, double f, double from,
                      double to) {
    const double wMin = std::min(e * from + f, e * to + f);
    if (!(wMin > 0.0)) {
        return false;
    }
    const double bend = 2.0 * std::abs(e) *
                        std::max(std::abs(a * f - b * e), std::abs(c * f - d * e)) /
                        (wMin * wMin * wMin);
    constexpr double h = kSamplerKnotSpacing;
    return h * h / 8.0 * bend <= kSamplerStepTolerance;
}

// The source positions of pixels x0 ... x0 + count - 1 (count at most kSamplerRun) of the row
// through py, as mapPoint finds them (or stepped, see above), in loops that vectorise (the
// division included). A position mapPoint finds invalid becomes one far outside any source,
// which samples as transparent.
TSN_IMAGING_WIDE_VECTOR_CLONES
void samplerRunPositions(const Homography& m, double py, int x0, int count, double* __restrict us,
                         double* __restrict vs) {
    const double m0 = m[0], m3 = m[3], m6 = m[6];
    const double bu = m[1] * py + m[2];
    const double bv = m[4] * py + m[5];
    const double bw = m[7] * py + m[8];
    const int knots = (count + kSamplerKnotSpacing - 1) / kSamplerKnotSpacing + 1;
    const double first = x0 + 0.5;
    const double last = first + (knots - 1) * kSamplerKnotSpacing;
    if (knots > 2 && samplerStepsHold(m0, bu, m3, bv, m6, bw, first, last)) {
        double knotU[kSamplerRun / kSamplerKnotSpacing + 2];
        double knotV[kSamplerRun / kSamplerKnotSpacing + 2];
        bool valid = true;
        for (int j = 0; j < knots; ++j) {
            const double px = first + j * kSamplerKnotSpacing;
            const double inverseW = 1.0 / (m6 * px + bw);
            knotU[j] = (m0 * px + bu) * inverseW;
            knotV[j] = (m3 * px + bv) * inverseW;
            valid = valid && std::abs(knotU[j]) < kCoordinateLimit &&
                    std::abs(knotV[j]) < kCoordinateLimit;
        }
        if (valid) {
            for (int j = 0; j + 1 < knots; ++j) {
                const double u = knotU[j];
                const double v = knotV[j];
                const double du = (knotU[j + 1] - u) * (1.0 / kSamplerKnotSpacing);
                const double dv = (knotV[j + 1] - v) * (1.0 / kSamplerKnotSpacing);
                const int k0 = j * kSamplerKnotSpacing;
                const int n = std::min(kSamplerKnotSpacing, count - k0);
                for (int i = 0; i < n; ++i) {
                    us[k0 + i] = u + i * du;
                    vs[k0 + i] = v + i * dv;
                }
            }
            return;
        }
    }
    for (int k = 0; k < count; ++k) {
        const double px = x0 + k + 0.5;
        const double w = m6 * px + bw;
        const double inverseW = 1.0 / w;
        const double u = (m0 * px + bu) * inverseW;
        const double v = (m3 * px + bv) * inverseW;
        const bool valid = (w > 0.0) & (u > -kCoordinateLimit) & (u < kCoordinateLimit) &
                           (v > -kCoordinateLimit) & (v < kCoordinateLimit);
        us[k] = valid ? u : -kCoordinateLimit;
        vs[k] = valid ? v : -kCoordinateLimit;
    }
}

// Where each pixel of a run takes its four taps: the top-left tap's column and row and the
// fractions towards the next ones, worked out together in a loop that vectorises. `inside`
// tells whether all four taps of every pixel lie in the source (the common case, sampled by
// the plain blend below); a run that touches the edge goes pixel by pixel.
struct SamplerRunTaps {
    std::int32_t xs[kSamplerRun];
    std::int32_t ys[kSamplerRun];
    float txs[kSamplerRun];
    float tys[kSamplerRun];
    bool inside = false;
};

// Keeps the values floor() sees positive (positions are above -kCoordinateLimit - 1), so that
// truncation is floor; well within int range.
constexpr double kSamplerTapBias = 1 << 30;

TSN_IMAGING_VECTOR_CLONES
void samplerRunTaps(const double* us, const double* vs, int count, int width, int height,
                    SamplerRunTaps& taps) {
    int inside = 1;
    for (int k = 0; k < count; ++k) {
        const double fx = us[k] - 0.5;
        const double fy = vs[k] - 0.5;
        const std::int32_t x0 = static_cast<std::int32_t>(fx + kSamplerTapBias) -
                                static_cast<std::int32_t>(kSamplerTapBias);
        const std::int32_t y0 = static_cast<std::int32_t>(fy + kSamplerTapBias) -
                                static_cast<std::int32_t>(kSamplerTapBias);
        taps.xs[k] = x0;
        taps.ys[k] = y0;
        taps.txs[k] = static_cast<float>(fx - x0);
        taps.tys[k] = static_cast<float>(fy - y0);
        inside &= (x0 >= 0) & (y0 >= 0) & (x0 < width - 1) & (y0 < height - 1);
    }
    taps.inside = inside != 0;
}

// The blend of one pixel whose four taps lie in the source: across the two rows first, then
// along the row (the same value as bilinearSample within float rounding).
[[gnu::always_inline]] inline SamplerPixel
samplerInsideBlend(const float* top, std::size_t rowFloats, float tx, float ty) {
    const SamplerPixel left = loadSamplerPixel(top);
    const SamplerPixel right = loadSamplerPixel(top + 4);
    const SamplerPixel leftBelow = loadSamplerPixel(top + rowFloats);
    const SamplerPixel rightBelow = loadSamplerPixel(top + rowFloats + 4);
    const SamplerPixel l = left + (leftBelow - left) * ty;
    const SamplerPixel r = right + (rightBelow - right) * ty;
    return l + (r - l) * tx;
}

[[gnu::always_inline]] inline std::size_t samplerTapOffset(const SamplerRunTaps& taps, int k,
                                                           std::size_t rowFloats) {
    return static_cast<std::size_t>(taps.ys[k]) * rowFloats +
           4 * static_cast<std::size_t>(taps.xs[k]);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TSN_SAMPLER_AVX2 1

// The plain blend two pixels at a time: each 256-bit load takes a pixel's left and right taps
// of one row, so a pixel costs two loads, its blend across the rows is one multiply-add for
// both columns, and the blend along the row one more for both pixels. Returns how many pixels
// it did (an even count; the last odd one is left to the caller).
[[gnu::target("avx2,fma")]] int samplerInsideRunAvx2(const float* source, std::size_t rowFloats,
                                                     const SamplerRunTaps& taps, int count,
                                                     bool stream, float* out) {
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        const float* a = source + samplerTapOffset(taps, k, rowFloats);
        const float* b = source + samplerTapOffset(taps, k + 1, rowFloats);
        const __m256 aTop = _mm256_loadu_ps(a);
        const __m256 aBottom = _mm256_loadu_ps(a + rowFloats);
        const __m256 bTop = _mm256_loadu_ps(b);
        const __m256 bBottom = _mm256_loadu_ps(b + rowFloats);
        // [left | right] of each pixel, blended across its two rows.
        const __m256 aColumns =
            _mm256_fmadd_ps(_mm256_sub_ps(aBottom, aTop), _mm256_broadcast_ss(&taps.tys[k]), aTop);
        const __m256 bColumns = _mm256_fmadd_ps(_mm256_sub_ps(bBottom, bTop),
                                                _mm256_broadcast_ss(&taps.tys[k + 1]), bTop);
        const __m256 lefts = _mm256_permute2f128_ps(aColumns, bColumns, 0x20);
        const __m256 rights = _mm256_permute2f128_ps(aColumns, bColumns, 0x31);
        const __m256 tx =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(&taps.txs[k])),
                                 _mm_broadcast_ss(&taps.txs[k + 1]), 1);
        const __m256 value = _mm256_fmadd_ps(_mm256_sub_ps(rights, lefts), tx, lefts);
        float* o = out + 4 * static_cast<std::size_t>(k);
        if (stream) {
            _mm256_stream_ps(o, value);
        } else {
            _mm256_storeu_ps(o, value);
        }
    }
    return k;
}
#endif

// One run of the plain bilinear path into `out` (the run's first pixel). With `stream`, `out`
// is written past the caches where it is 32-byte aligned.
TSN_IMAGING_VECTOR_CLONES
void samplePlainRun(const PixelBuffer& source, const Homography& m, double py, int x0, int count,
                    bool stream, float* out) {
    double us[kSamplerRun];
    double vs[kSamplerRun];
    samplerRunPositions(m, py, x0, count, us, vs);
    SamplerRunTaps taps;
    samplerRunTaps(us, vs, count, source.width(), source.height(), taps);
    const std::size_t rowFloats = source.rowFloats();
    stream = stream && reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
    int done = 0;
    if (taps.inside) {
#if defined(TSN_SAMPLER_AVX2)
        if (hasAvx2()) {
            done = samplerInsideRunAvx2(source.data(), rowFloats, taps, count, stream, out);
        }
#endif
    }
    alignas(16) float rest[4 * kSamplerRun];
    for (int k = done; k < count; ++k) {
        const SamplerPixel value =
            taps.inside ? samplerInsideBlend(source.data() + samplerTapOffset(taps, k, rowFloats),
                                             rowFloats, taps.txs[k], taps.tys[k])
                        : bilinearSample(source, us[k], vs[k]);
        std::memcpy(stream ? rest + 4 * k : out + 4 * k, &value, sizeof value);
    }
    if (stream && done < count) {
        streamFloats(rest + 4 * done, out + 4 * done, 4 * static_cast<std::size_t>(count - done));
    }
}

// Rows `begin` ... `end` - 1 of the plain path, in tiles of kSamplerRun columns: the rows of
// a tile read much the same source lines, so with a turned or tilted map they are still in
// the nearest cache when the next row needs them, where whole rows would have pushed them out.
void samplePlainRows(const PixelBuffer& source, const Homography& m, std::size_t begin,
                     std::size_t end, int width, bool stream, PixelBuffer& out) {
    for (int x0 = 0; x0 < width; x0 += kSamplerRun) {
        const int count = std::min(kSamplerRun, width - x0);
        for (std::size_t y = begin; y < end; ++y) {
            samplePlainRun(source, m, static_cast<double>(y) + 0.5, x0, count, stream,
                           out.row(static_cast<int>(y)) + 4 * static_cast<std::size_t>(x0));
        }
    }
}

/// One row of the prefiltered path: each pixel blends the two pyramid levels around its own.
TSN_IMAGING_VECTOR_CLONES
void sampleRowWithLevels(const Pyramid& pyramid, const Homography& m, int y, int width,
                         bool nearestLevel, float* out) {
    const double py = y + 0.5;
    for (int x = 0; x < width; ++x) {
        float* o = out + 4 * static_cast<std::size_t>(x);
        const MappedPoint p = mapPoint(m, x + 0.5, py, false, true);
        if (!p.valid) {
            o[0] = o[1] = o[2] = o[3] = 0.0f;
            continue;
        }
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        const double lod = std::min(nearestLevel ? std::round(p.lod) : p.lod,
                                    static_cast<double>(pyramid.count - 1));
        const int lower = static_cast<int>(lod);
        const double blend = lod - lower;
        const double scale = 1.0 / static_cast<double>(1u << lower);
        accumulateBilinear(pyramid.level(lower), p.u * scale, p.v * scale, 1.0 - blend, sum);
        if (blend > 0.0) {
            accumulateBilinear(pyramid.level(lower + 1), p.u * scale * 0.5, p.v * scale * 0.5,
                               blend, sum);
        }
        for (int c = 0; c < 4; ++c) {
            o[c] = static_cast<float>(sum[c]);
        }
    }
}

// The deepest level any destination pixel needs, from the pixel centres on a grid of
// kScanStep pixels plus the last row and column (the level varies smoothly).
int deepestLevel(const Homography& m, int width, int height) {
    constexpr int kScanStep = 8;
    // The level grows with the stretch: find the largest stretch, then its level.
    double largest = 0.0;
    const auto visit = [&](int x, int y) {
        const MappedPoint p = mapPoint(m, x + 0.5, y + 0.5, true, false);
        if (p.valid) {
            largest = std::max(largest, p.stretchSquared);
        }
    };
    for (int y = 0;; y = std::min(y + kScanStep, height - 1)) {
        for (int x = 0;; x = std::min(x + kScanStep, width - 1)) {
            visit(x, y);
            if (x == width - 1) {
                break;
            }
        }
        if (y == height - 1) {
            break;
        }
    }
    return static_cast<int>(std::ceil(levelOfStretch(largest)));
}

/// How many halvings bring a source of this size down to one pixel.
int levelCountFor(int width, int height) {
    int count = 0;
    for (int size = std::max(width, height); size > 1; size = (size + 1) / 2) {
        ++count;
    }
    return count;
}

bool isFinite(const Homography& m) {
    return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

PixelBuffer HomographySampler::sample(const PixelBuffer& source, int width, int height,
                                      const Homography& destinationToSource, Prefilter prefilter) {
    if (source.isEmpty() || !isFinite(destinationToSource)) {
        return PixelBuffer(width, height);
    }
    PixelBuffer out = PixelBuffer::uninitialized(width, height);
    if (out.isEmpty()) {
        return out;
    }
    const Homography& m = destinationToSource;
    Pyramid pyramid;
    pyramid.source = &source;
    if (prefilter != Prefilter::None) {
        pyramid.count = 1 + std::min(deepestLevel(m, width, height),
                                     levelCountFor(source.width(), source.height()));
    }
    pyramid.levels.reserve(static_cast<std::size_t>(pyramid.count - 1));
    for (int level = 1; level < pyramid.count; ++level) {
        pyramid.levels.push_back(halve(pyramid.level(level - 1)));
    }
    // A target larger than the caches is written past them (see streamFloats).
    const bool stream = out.floatCount() * sizeof(float) >= kStreamTargetsFromBytes;
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            if (pyramid.count == 1) {
                samplePlainRows(source, m, begin, end, width, stream, out);
                streamFence();
                return;
            }
            for (std::size_t y = begin; y < end; ++y) {
                sampleRowWithLevels(pyramid, m, static_cast<int>(y), width,
                                    prefilter == Prefilter::NearestLevel,
                                    out.row(static_cast<int>(y)));
            }
        },
        std::max<std::size_t>(1, kSamplerPixelsPerTask / static_cast<std::size_t>(width)));
    return out;
}

Homography HomographySampler::multiply(const Homography& a, const Homography& b) {
    Homography r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum +=
                    a[static_cast<std::size_t>(3 * i + k)] * b[static_cast<std::size_t>(3 * k + j)];
            }
            r[static_cast<std::size_t>(3 * i + j)] = sum;
        }
    }
    return r;
}

std::optional<Homography> HomographySampler::invert(const Homography& m) {
    if (!isFinite(m)) {
        return std::nullopt;
    }
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double determinant = m[0] * c00 + m[1] * c01 + m[2] * c02;
    const double magnitude = std::abs(*std::max_element(
        m.begin(), m.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
    if (!(std::abs(determinant) > 1e-14 * magnitude * magnitude * magnitude)) {
        return std::nullopt;
    }
    const double f = 1.0 / determinant;
    Homography r{c00 * f, (m[2] * m[7] - m[1] * m[8]) * f, (m[1] * m[5] - m[2] * m[4]) * f,
                 c01 * f, (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
                 c02 * f, (m[1] * m[6] - m[0] * m[7]) * f, (m[0] * m[4] - m[1] * m[3]) * f};
    if (!isFinite(r)) {
        return std::nullopt;
    }
    return r;
}

} // namespace imaging

// --- 8-bit path ------------------------------------------------------------------------------

namespace imaging {

namespace {

constexpr std::uint64_t kLaneMask = 0x00FF00FF00FF00FFull;
constexpr std::uint64_t kLaneHalf = 0x0080008000800080ull;

/// The four bytes of a word, each in its own 16-bit lane.
[[gnu::always_inline]] inline std::uint64_t expand(std::uint32_t word) {
    std::uint64_t x = word;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & kLaneMask;
}

[[gnu::always_inline]] inline std::uint32_t pack(std::uint64_t x) {
    x &= kLaneMask;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<std::uint32_t>(x | (x >> 16));
}

/// a + (b - a)·f/256 per lane, rounded; f in [0, 256]. No lane can carry: 255·256 + 128 < 2^16.
[[gnu::always_inline]] inline std::uint64_t lerpLanes(std::uint64_t a, std::uint64_t b,
                                                      std::uint32_t f) {
    return ((a * (256 - f) + b * f + kLaneHalf) >> 8) & kLaneMask;
}

struct Level8 {
    std::vector<std::uint32_t> storage;
    const std::uint32_t* words = nullptr;
    int width = 0;
    int height = 0;

    std::uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 0;
        }
        return words[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    }
};

Level8 halve8(const Level8& in) {
    Level8 out;
    out.width = (in.width + 1) / 2;
    out.height = (in.height + 1) / 2;
    out.storage.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    out.words = out.storage.data();
    std::uint32_t* o = out.storage.data();
    // Whole 2 x 2 blocks straight from the rows; the odd last column and row through at().
    const int pairs = in.width / 2;
    base::parallelFor(
        static_cast<std::size_t>(out.height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                const int sy = static_cast<int>(2 * y);
                std::uint32_t* row = o + y * static_cast<std::size_t>(out.width);
                const std::uint32_t* top =
                    in.words + static_cast<std::size_t>(sy) * static_cast<std::size_t>(in.width);
                const bool hasBottom = sy + 1 < in.height;
                const std::uint32_t* bottom = hasBottom ? top + in.width : nullptr;
                for (int x = 0; x < out.width; ++x) {
                    const int sx = 2 * x;
                    std::uint64_t sum;
                    if (x < pairs && hasBottom) {
                        sum = expand(top[sx]) + expand(top[sx + 1]) + expand(bottom[sx]) +
                              expand(bottom[sx + 1]);
                    } else {
                        sum = expand(in.at(sx, sy)) + expand(in.at(sx + 1, sy)) +
                              expand(in.at(sx, sy + 1)) + expand(in.at(sx + 1, sy + 1));
                    }
                    row[x] = pack((sum + 0x0002000200020002ull) >> 2);
                }
            }
        },
        std::max<std::size_t>(1, kSamplerPixelsPerTask / static_cast<std::size_t>(out.width)));
    return out;
}

// Source positions of one destination row in 1/256 pixel steps (pixel centres at +128), as
// whole numbers: position = round((u - 0.5) x 256). Written to vectorise: the divide and the
// conversion run four or eight pixels at a time. Points behind the eye or far outside get a
// position outside every level.
constexpr double kSubpixel = 256.0;
constexpr double kPositionLimit = 1 << 20; // pixels; any level is far smaller
constexpr int kPositionBias = 1 << 29;

// The row loops below vectorise only when comparisons may be assumed not to raise
// floating-point exceptions (nothing here reads them).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
#endif

/// log2 of a positive normal double to within 1.5e-4: the exponent plus a quartic in the
/// mantissa (exact at 1 and 2, so levels meet without a step). Integer and double arithmetic
/// only, no branch and no integer-to-double conversion, so that it vectorises.
[[gnu::always_inline]] inline double homographyLog2(double x) {
    const auto bits = __builtin_bit_cast(std::uint64_t, x);
    // The biased exponent as the low bits of 2^52's mantissa.
    const double exponent =
        __builtin_bit_cast(double, (bits >> 52) | 0x4330000000000000ull) - (0x1p52 + 1023.0);
    const double t =
        __builtin_bit_cast(double, (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull) - 1.0;
    return exponent + t * (1.4381098 + t * (-0.67502236 + t * (0.31751211 + t * -0.080614136)));
}

/// The positions of one row (see above) and, when `lods` is given, each pixel's pyramid level
/// in 1/256 steps, at most `maxLod` (whole levels): level 0 up to kPrefilterFrom source pixels
/// per destination pixel, then blending smoothly into log2 of that (reached at 2).
template <bool kWithLevels>
[[gnu::always_inline]] inline void
homographyRowPositions(const Homography& m, double py, int width, std::int32_t* __restrict xs,
                       std::int32_t* __restrict ys, std::int32_t* __restrict lods, int maxLod) {
    // Locals, so that the stores cannot be thought to change the matrix.
    const double m0 = m[0], m1 = m[1], m3 = m[3], m4 = m[4], m6 = m[6], m7 = m[7];
    const double bu = m1 * py + m[2];
    const double bv = m4 * py + m[5];
    const double bw = m7 * py + m[8];
    const double rampFrom = kPrefilterFrom * kPrefilterFrom;
    const double rampScale = 1.0 / (1.0 - kPrefilterFromLog2);
    const double lodLimit = maxLod * 256.0;
    for (int x = 0; x < width; ++x) {
        const double px = x + 0.5;
        const double w = m6 * px + bw;
        const double inverseW = 1.0 / w;
        double u = (m0 * px + bu) * inverseW;
        double v = (m3 * px + bv) * inverseW;
        // Bitwise ands: no branch, so that the loop vectorises.
        const bool valid = (w > 0.0) & (u > -kPositionLimit) & (u < kPositionLimit) &
                           (v > -kPositionLimit) & (v < kPositionLimit);
        u = valid ? u : -kPositionLimit;
        v = valid ? v : -kPositionLimit;
        // The bias keeps the value positive, so truncation is floor.
        xs[x] = static_cast<std::int32_t>((u - 0.5) * kSubpixel + (0.5 + kPositionBias)) -
                kPositionBias;
        ys[x] = static_cast<std::int32_t>((v - 0.5) * kSubpixel + (0.5 + kPositionBias)) -
                kPositionBias;
        if constexpr (kWithLevels) {
            // The Jacobian of the projective map: how far one destination step moves in the
            // source, along x and along y; the longer step sets the level.
            const double dudx = (m0 - u * m6) * inverseW;
            const double dvdx = (m3 - v * m6) * inverseW;
            const double dudy = (m1 - u * m7) * inverseW;
            const double dvdy = (m4 - v * m7) * inverseW;
            const double alongX = dudx * dudx + dvdx * dvdx;
            const double alongY = dudy * dudy + dvdy * dvdy;
            double along = alongX > alongY ? alongX : alongY;
            // Kept to normal numbers; anything this large takes the deepest level anyway.
            along = along < 1e300 ? along : 1e300;
            along = along > 1e-300 ? along : 1e-300;
            const double raw = 0.5 * homographyLog2(along);
            double lod = raw >= 1.0 ? raw : (raw - kPrefilterFromLog2) * rampScale;
            lod = along > rampFrom ? lod * 256.0 : 0.0;
            lod = valid ? lod : 0.0;
            lod = lod < lodLimit ? lod : lodLimit;
            lods[x] = static_cast<std::int32_t>(lod + 0.5);
        }
    }
}

TSN_IMAGING_VECTOR_CLONES
void homographyPositionsPlain(const Homography& m, double py, int width, std::int32_t* xs,
                              std::int32_t* ys) {
    homographyRowPositions<false>(m, py, width, xs, ys, nullptr, 0);
}

TSN_IMAGING_VECTOR_CLONES
void homographyPositionsWithLevels(const Homography& m, double py, int width, std::int32_t* xs,
                                   std::int32_t* ys, std::int32_t* lods, int maxLod) {
    homographyRowPositions<true>(m, py, width, xs, ys, lods, maxLod);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

/// The four pixels around a 1/256-pixel position (see homographyRowPositions) and the position
/// within them; pixels outside the level are transparent, and so is the whole quad (with no
/// fraction) when the position is outside.
struct HomographyQuad {
    std::uint32_t p00 = 0;
    std::uint32_t p10 = 0;
    std::uint32_t p01 = 0;
    std::uint32_t p11 = 0;
    std::uint32_t qx = 0;
    std::uint32_t qy = 0;
};

[[gnu::always_inline]] inline HomographyQuad quadAt(const Level8& level, std::int32_t px,
                                                    std::int32_t py) {
    HomographyQuad q;
    const int x0 = px >> 8;
    const int y0 = py >> 8;
    if (x0 < -1 || y0 < -1 || x0 >= level.width || y0 >= level.height) {
        return q;
    }
    q.qx = static_cast<std::uint32_t>(px & 255);
    q.qy = static_cast<std::uint32_t>(py & 255);
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < level.width && y0 + 1 < level.height) {
        const std::uint32_t* top =
            level.words + static_cast<std::size_t>(y0) * static_cast<std::size_t>(level.width) +
            static_cast<std::size_t>(x0);
        const std::uint32_t* bottom = top + level.width;
        q.p00 = top[0];
        q.p10 = top[1];
        q.p01 = bottom[0];
        q.p11 = bottom[1];
    } else {
        q.p00 = level.at(x0, y0);
        q.p10 = level.at(x0 + 1, y0);
        q.p01 = level.at(x0, y0 + 1);
        q.p11 = level.at(x0 + 1, y0 + 1);
    }
    return q;
}

#if defined(__SSE2__)
// The arithmetic of lerpLanes on registers of two pixels (four 16-bit channels each): the
// low pixel and the high pixel each blend with their own weight.
[[gnu::always_inline]] inline __m128i pairOfWords(std::uint32_t low, std::uint32_t high) {
    return _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(high), static_cast<int>(low)),
                             _mm_setzero_si128());
}

[[gnu::always_inline]] inline __m128i pairOfWeights(std::uint32_t low, std::uint32_t high) {
    return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(low)),
                              _mm_set1_epi16(static_cast<short>(high)));
}

/// (a·(256 - f) + b·f + 128) / 256 per lane, f per half of the register.
[[gnu::always_inline]] inline __m128i lerpPairs(__m128i a, __m128i b, __m128i f) {
    const __m128i g = _mm_sub_epi16(_mm_set1_epi16(256), f);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)),
                                      _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
}

/// Bilinear samples of two quads at once, as [first | second].
[[gnu::always_inline]] inline __m128i bilinearPairs(const HomographyQuad& a,
                                                    const HomographyQuad& b) {
    const __m128i top =
        lerpPairs(pairOfWords(a.p00, b.p00), pairOfWords(a.p10, b.p10), pairOfWeights(a.qx, b.qx));
    const __m128i bottom =
        lerpPairs(pairOfWords(a.p01, b.p01), pairOfWords(a.p11, b.p11), pairOfWeights(a.qx, b.qx));
    return lerpPairs(top, bottom, pairOfWeights(a.qy, b.qy));
}
#endif

/// Bilinear sample at a 1/256-pixel position; transparent outside.
[[gnu::always_inline]] inline std::uint32_t bilinearAt(const Level8& level, std::int32_t px,
                                                       std::int32_t py) {
    const HomographyQuad q = quadAt(level, px, py);
    if ((q.qx | q.qy) == 0) {
        return q.p00;
    }
#if defined(__SSE2__)
    // [top | bottom] rows across, then down: the high half's weighted term joins the low one.
    const __m128i rows =
        lerpPairs(pairOfWords(q.p00, q.p01), pairOfWords(q.p10, q.p11), pairOfWeights(q.qx, q.qx));
    const __m128i t = _mm_mullo_epi16(rows, pairOfWeights(256 - q.qy, q.qy));
    const __m128i down = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), _mm_set1_epi16(128)), 8);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(down, down)));
#else
    return pack(lerpLanes(lerpLanes(expand(q.p00), expand(q.p10), q.qx),
                          lerpLanes(expand(q.p01), expand(q.p11), q.qx), q.qy));
#endif
}

/// Bilinear samples of two levels at their positions, blended by f/256 toward the second.
[[gnu::always_inline]] inline std::uint32_t bilinearBlendAt(const Level8& first, std::int32_t px1,
                                                            std::int32_t py1, const Level8& second,
                                                            std::int32_t px2, std::int32_t py2,
                                                            std::uint32_t f) {
    const HomographyQuad a = quadAt(first, px1, py1);
    const HomographyQuad b = quadAt(second, px2, py2);
#if defined(__SSE2__)
    const __m128i both = bilinearPairs(a, b);
    const __m128i blended = lerpPairs(both, _mm_srli_si128(both, 8), pairOfWeights(f, f));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended)));
#else
    const auto sample = [](const HomographyQuad& q) {
        return lerpLanes(lerpLanes(expand(q.p00), expand(q.p10), q.qx),
                         lerpLanes(expand(q.p01), expand(q.p11), q.qx), q.qy);
    };
    return pack(lerpLanes(sample(a), sample(b), f));
#endif
}

/// A base-level position (see homographyRowPositions) on level k: the level's pixel
/// coordinate is the base one over 2^k, pixel centres staying at +128.
[[gnu::always_inline]] inline std::int32_t positionOnLevel(std::int32_t position, int k) {
    return (position + 128 - (128 << k)) >> k;
}

/// The levels of one row for Prefilter::NearestLevel, in the form homographyRowPositions gives
/// them: the whole level nearest to the prefilter's own, at most `maxLod`, taken at the middle of
/// each run of eight pixels for the whole run (the level varies slowly; the runs are the ones the
/// vector code samples together).
void homographyNearestLevels(const Homography& m, double py, int width, std::int32_t* lods,
                             int maxLod) {
    // Where the level (see levelOfStretch) passes k + 0.5, as a squared stretch: 2.5 for k = 0,
    // then 2^(2k + 1), so that the level is (floor(log2 stretch²) + 1) / 2 from there on.
    constexpr double kFirstLevelFrom = 2 * kPrefilterFrom;
    for (int begin = 0; begin < width; begin += 8) {
        const int end = std::min(begin + 8, width);
        const MappedPoint p = mapPoint(m, (begin + end) * 0.5, py, true, false);
        int level = 0;
        if (p.valid && p.stretchSquared >= kFirstLevelFrom) {
            level = p.stretchSquared < 0x1p60 ? (std::ilogb(p.stretchSquared) + 1) / 2 : maxLod;
            level = std::min(level, maxLod);
        }
        std::fill(lods + begin, lods + end, level << 8);
    }
}

/// Pixel x of a row whose positions (and levels, when kWithLevels) are known.
template <bool kWithLevels>
[[gnu::always_inline]] inline std::uint32_t
samplePixel8(const Level8* const* levels, const std::int32_t* xs, const std::int32_t* ys,
             const std::int32_t* lods, int x) {
    if constexpr (kWithLevels) {
        const int lower = lods[x] >> 8;
        const auto blend = static_cast<std::uint32_t>(lods[x] & 255);
        if (blend == 0) {
            return bilinearAt(*levels[lower], positionOnLevel(xs[x], lower),
                              positionOnLevel(ys[x], lower));
        }
        return bilinearBlendAt(*levels[lower], positionOnLevel(xs[x], lower),
                               positionOnLevel(ys[x], lower), *levels[lower + 1],
                               positionOnLevel(xs[x], lower + 1), positionOnLevel(ys[x], lower + 1),
                               blend);
    } else {
        static_cast<void>(lods);
        return bilinearAt(*levels[0], xs[x], ys[x]);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TSN_HOMOGRAPHY_AVX2 1

// Eight pixels at a time with AVX2: the four taps of each quad come in through masked gathers
// (a tap outside the level reads as transparent, as at() does), then the same 16-bit lerps as
// the pixel-by-pixel code, so the results are identical bit for bit. In a 16-bit register the
// low half of each 128-bit lane holds pixels 0, 1 (and 4, 5), the high half pixels 2, 3 (6, 7).

/// Each pixel's weight (a 32-bit lane) repeated over its four 16-bit channels: pixels 0, 1, 4, 5
/// (`high` false) or 2, 3, 6, 7.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i homographyLaneWeights(__m256i q,
                                                                                 bool high) {
    const __m256i both = _mm256_or_si256(q, _mm256_slli_epi32(q, 16));
    return high ? _mm256_unpackhi_epi32(both, both) : _mm256_unpacklo_epi32(both, both);
}

/// (a·(256 - f) + b·f + 128) / 256 per 16-bit lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i homographyLerp16(__m256i a, __m256i b,
                                                                            __m256i f) {
    const __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, g), _mm256_mullo_epi16(b, f)),
                         _mm256_set1_epi16(128));
    return _mm256_srli_epi16(sum, 8);
}

/// Whether 0 <= v < limit, per lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i homographyInside8(__m256i v,
                                                                             __m256i limit) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(-1)),
                            _mm256_cmpgt_epi32(limit, v));
}

/// The horizontal pairs of taps of four quads: the two words from index where `mask` (one
/// 32-bit lane per quad) is set, else transparent.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
homographyPairs4(const Level8& level, __m128i index, __m128i mask) {
    // Lanes left out read nothing; their index is zeroed so that it stays in range anyway.
    return _mm256_mask_i32gather_epi64(_mm256_setzero_si256(),
                                       reinterpret_cast<const long long*>(level.words),
                                       _mm_and_si128(index, mask), _mm256_cvtepi32_epi64(mask), 4);
}

/// The taps of eight quads from their pairs (pixels 0-3 in `first`, 4-7 in `second`): the
/// left words and the right words, each in pixel order.
[[gnu::target("avx2"), gnu::always_inline]] inline void
homographySplitPairs8(__m256i first, __m256i second, __m256i& left, __m256i& right) {
    // The shuffles leave pixels in the order 0, 1, 4, 5, 2, 3, 6, 7.
    const __m256 a = _mm256_castsi256_ps(first);
    const __m256 b = _mm256_castsi256_ps(second);
    left = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8);
    right = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8);
}

/// Loads one row of taps (top or bottom) of eight quads.
[[gnu::target("avx2"), gnu::always_inline]] inline void
homographyRowTaps8(const Level8& level, __m256i index, __m256i mask, __m256i& left,
                   __m256i& right) {
    const __m256i first =
        homographyPairs4(level, _mm256_castsi256_si128(index), _mm256_castsi256_si128(mask));
    const __m256i second = homographyPairs4(level, _mm256_extracti128_si256(index, 1),
                                            _mm256_extracti128_si256(mask, 1));
    homographySplitPairs8(first, second, left, right);
}

/// The bytes of pixels 0, 1, 4, 5 (`high` false) or 2, 3, 6, 7 as 16-bit channels.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i homographyWiden8(__m256i v, bool high) {
    return high ? _mm256_unpackhi_epi8(v, _mm256_setzero_si256())
                : _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
}

/// The four taps and the fractions of eight quads.
struct HomographyQuads8 {
    __m256i p00, p10, p01, p11, qx, qy;
};

/// Half of eight bilinear samples (see homographyWiden8) as 16-bit channels.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
homographyHalf8(const HomographyQuads8& q, bool high) {
    const __m256i fx = homographyLaneWeights(q.qx, high);
    const __m256i top =
        homographyLerp16(homographyWiden8(q.p00, high), homographyWiden8(q.p10, high), fx);
    const __m256i bottom =
        homographyLerp16(homographyWiden8(q.p01, high), homographyWiden8(q.p11, high), fx);
    return homographyLerp16(top, bottom, homographyLaneWeights(q.qy, high));
}

/// Bilinear samples of eight 1/256-pixel positions on `level`, as 16-bit channels: `low`
/// pixels 0, 1, 4, 5 and `high` pixels 2, 3, 6, 7. False when a quad straddles the level's
/// left or right edge (one of its pair of words inside, the other not): such groups are left to
/// the pixel-by-pixel code.
[[gnu::target("avx2"), gnu::always_inline]] inline bool
homographyBilinear8(const Level8& level, __m256i px, __m256i py, __m256i& low, __m256i& high) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i width = _mm256_set1_epi32(level.width);
    const __m256i height = _mm256_set1_epi32(level.height);
    const __m256i x0 = _mm256_srai_epi32(px, 8);
    const __m256i y0 = _mm256_srai_epi32(py, 8);
    const __m256i straddles = _mm256_or_si256(_mm256_cmpeq_epi32(x0, _mm256_set1_epi32(-1)),
                                              _mm256_cmpeq_epi32(x0, _mm256_sub_epi32(width, one)));
    if (!_mm256_testz_si256(straddles, straddles)) {
        return false;
    }
    // Both words of a pair inside.
    const __m256i inX = homographyInside8(x0, _mm256_sub_epi32(width, one));
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y0, width), x0);
    const __m256i byte = _mm256_set1_epi32(255);
    HomographyQuads8 q;
    homographyRowTaps8(level, index, _mm256_and_si256(inX, homographyInside8(y0, height)), q.p00,
                       q.p10);
    homographyRowTaps8(level, _mm256_add_epi32(index, width),
                       _mm256_and_si256(inX, homographyInside8(_mm256_add_epi32(y0, one), height)),
                       q.p01, q.p11);
    q.qx = _mm256_and_si256(px, byte);
    q.qy = _mm256_and_si256(py, byte);
    low = homographyHalf8(q, false);
    high = homographyHalf8(q, true);
    return true;
}

/// Positions of a base-level row on level k (see positionOnLevel).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i homographyOnLevel8(__m256i position,
                                                                              int k) {
    const __m256i shifted = _mm256_add_epi32(position, _mm256_set1_epi32(128 - (128 << k)));
    return _mm256_sra_epi32(shifted, _mm_cvtsi32_si128(k));
}

/// Samples the row's pixels eight at a time, from the first; returns how many it did (the rest,
/// fewer than eight, are left to the caller). A group whose pixels lie on different levels is
/// sampled pixel by pixel.
template <bool kWithLevels>
[[gnu::target("avx2")]] int homographyRowAvx2(const Level8* const* levels, const std::int32_t* xs,
                                              const std::int32_t* ys, const std::int32_t* lods,
                                              int width, std::uint32_t* out) {
    const int groups = width / 8;
    for (int g = 0; g < groups; ++g) {
        const int x = 8 * g;
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + x));
        const __m256i py = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + x));
        __m256i low;
        __m256i high;
        if constexpr (kWithLevels) {
            const __m256i lod = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lods + x));
            const __m256i lower = _mm256_srai_epi32(lod, 8);
            const int k = lods[x] >> 8;
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(lower, _mm256_set1_epi32(k))) != -1) {
                for (int i = x; i < x + 8; ++i) {
                    out[i] = samplePixel8<true>(levels, xs, ys, lods, i);
                }
                continue;
            }
            bool sampled = homographyBilinear8(*levels[k], homographyOnLevel8(px, k),
                                               homographyOnLevel8(py, k), low, high);
            const __m256i blend = _mm256_and_si256(lod, _mm256_set1_epi32(255));
            if (sampled && !_mm256_testz_si256(blend, blend)) {
                __m256i nextLow;
                __m256i nextHigh;
                sampled = homographyBilinear8(*levels[k + 1], homographyOnLevel8(px, k + 1),
                                              homographyOnLevel8(py, k + 1), nextLow, nextHigh);
                low = homographyLerp16(low, nextLow, homographyLaneWeights(blend, false));
                high = homographyLerp16(high, nextHigh, homographyLaneWeights(blend, true));
            }
            if (!sampled) {
                for (int i = x; i < x + 8; ++i) {
                    out[i] = samplePixel8<true>(levels, xs, ys, lods, i);
                }
                continue;
            }
        } else {
            static_cast<void>(lods);
            if (!homographyBilinear8(*levels[0], px, py, low, high)) {
                for (int i = x; i < x + 8; ++i) {
                    out[i] = samplePixel8<false>(levels, xs, ys, lods, i);
                }
                continue;
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(low, high));
    }
    return 8 * groups;
}

#endif

/// One destination row from `levels` (the source first, then its halvings): positions for the
/// whole row first, then a bilinear sample per pixel, blended between two levels where the
/// prefilter asks for it.
template <bool kWithLevels>
[[gnu::always_inline]] inline void sampleRow8(const Level8* const* levels, int count,
                                              bool nearestLevel, const Homography& m, int y,
                                              int width, std::uint32_t* out) {
    thread_local std::vector<std::int32_t> scratch;
    scratch.resize(3 * static_cast<std::size_t>(width));
    std::int32_t* xs = scratch.data();
    std::int32_t* ys = xs + width;
    std::int32_t* lods = ys + width;
    const double py = y + 0.5;
    if constexpr (kWithLevels) {
        if (nearestLevel) {
            homographyPositionsPlain(m, py, width, xs, ys);
            homographyNearestLevels(m, py, width, lods, count - 1);
        } else {
            homographyPositionsWithLevels(m, py, width, xs, ys, lods, count - 1);
        }
    } else {
        homographyPositionsPlain(m, py, width, xs, ys);
    }
    int done = 0;
#if defined(TSN_HOMOGRAPHY_AVX2)
    // The gathers index a level with 32-bit offsets.
    const Level8& base = *levels[0];
    if (hasAvx2() &&
        static_cast<std::int64_t>(base.width + 1) * (base.height + 1) < (std::int64_t{1} << 31)) {
        done = homographyRowAvx2<kWithLevels>(levels, xs, ys, lods, width, out);
    }
#endif
    for (int x = done; x < width; ++x) {
        out[x] = samplePixel8<kWithLevels>(levels, xs, ys, lods, x);
    }
}

void fillTransparent(std::uint32_t* destination, int width, int height, std::size_t stride) {
    for (int y = 0; y < height; ++y) {
        std::fill_n(destination + static_cast<std::size_t>(y) * stride, width, 0u);
    }
}

TSN_IMAGING_VECTOR_CLONES
void sampleRowFromSource(const Level8* const* levels, const Homography& m, int y, int width,
                         std::uint32_t* out) {
    sampleRow8<false>(levels, 1, false, m, y, width, out);
}

TSN_IMAGING_VECTOR_CLONES
void sampleRowFromLevels(const Level8* const* levels, int count, bool nearestLevel,
                         const Homography& m, int y, int width, std::uint32_t* out) {
    sampleRow8<true>(levels, count, nearestLevel, m, y, width, out);
}

/// Samples `levels` (as many as the map needs, or just the source) into the destination rows,
/// in parallel strips.
void sampleLevels(const std::vector<const Level8*>& levels, bool nearestLevel,
                  std::uint32_t* destination, int width, int height, std::size_t stride,
                  const Homography& m) {
    const int count = static_cast<int>(levels.size());
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                std::uint32_t* row = destination + y * stride;
                if (count > 1) {
                    sampleRowFromLevels(levels.data(), count, nearestLevel, m, static_cast<int>(y),
                                        width, row);
                } else {
                    sampleRowFromSource(levels.data(), m, static_cast<int>(y), width, row);
                }
            }
        },
        std::max<std::size_t>(1, kSamplerPixelsPerTask / static_cast<std::size_t>(width)));
}

} // namespace

struct HomographySource::Pyramid {
    gfx::Image image; // keeps the source's pixels alive
    Level8 base;
    std::mutex mutex;
    std::vector<std::unique_ptr<Level8>> extra; // halvings made so far; never moved once made
};

HomographySource::HomographySource(const gfx::Image& image)
    : m_pyramid(std::make_shared<Pyramid>()) {
    if (image.isNull()) {
        return;
    }
    m_pyramid->image = image.orientation() == gfx::Orientation::Up ? image : image.normalizedUp();
    const gfx::PixelBuffer* pixels = m_pyramid->image.pixels();
    if (pixels == nullptr || pixels->isEmpty()) {
        return;
    }
    m_pyramid->base.words = pixels->words();
    m_pyramid->base.width = pixels->width();
    m_pyramid->base.height = pixels->height();
}

HomographySource::HomographySource(const std::uint32_t* words, int width, int height)
    : m_pyramid(std::make_shared<Pyramid>()) {
    if (words == nullptr || width <= 0 || height <= 0) {
        return;
    }
    m_pyramid->base.words = words;
    m_pyramid->base.width = width;
    m_pyramid->base.height = height;
}

int HomographySource::width() const {
    return m_pyramid->base.width;
}

int HomographySource::height() const {
    return m_pyramid->base.height;
}

void HomographySource::sampleInto(std::uint32_t* destination, int width, int height,
                                  std::size_t destinationStride,
                                  const Homography& destinationToSource,
                                  HomographySampler::Prefilter prefilter) const {
    if (destination == nullptr || width <= 0 || height <= 0) {
        return;
    }
    Pyramid& pyramid = *m_pyramid;
    if (pyramid.base.words == nullptr || !isFinite(destinationToSource)) {
        fillTransparent(destination, width, height, destinationStride);
        return;
    }
    std::vector<const Level8*> levels{&pyramid.base};
    if (prefilter != HomographySampler::Prefilter::None) {
        const int wanted = std::min(deepestLevel(destinationToSource, width, height),
                                    levelCountFor(pyramid.base.width, pyramid.base.height));
        const std::lock_guard lock(pyramid.mutex);
        while (static_cast<int>(pyramid.extra.size()) < wanted) {
            const Level8& from = pyramid.extra.empty() ? pyramid.base : *pyramid.extra.back();
            pyramid.extra.push_back(std::make_unique<Level8>(halve8(from)));
        }
        for (int level = 0; level < wanted; ++level) {
            levels.push_back(pyramid.extra[static_cast<std::size_t>(level)].get());
        }
    }
    sampleLevels(levels, prefilter == HomographySampler::Prefilter::NearestLevel, destination,
                 width, height, destinationStride, destinationToSource);
}

void HomographySampler::sampleWords(const std::uint32_t* source, int sourceWidth, int sourceHeight,
                                    std::uint32_t* destination, int width, int height,
                                    std::size_t destinationStride,
                                    const Homography& destinationToSource, Prefilter prefilter) {
    HomographySource(source, sourceWidth, sourceHeight)
        .sampleInto(destination, width, height, destinationStride, destinationToSource, prefilter);
}

gfx::Image HomographySampler::sampleImage(const gfx::Image& source, int width, int height,
                                          const Homography& destinationToSource, double scale,
                                          Prefilter prefilter) {
    if (source.isNull() || width <= 0 || height <= 0) {
        return {};
    }
    auto buffer = gfx::PixelBuffer::create(width, height, gfx::Opacity::Translucent,
                                           gfx::PixelBuffer::Fill::Uninitialized);
    if (!buffer) {
        return {};
    }
    HomographySource(source).sampleInto(buffer->words(), width, height,
                                        static_cast<std::size_t>(width), destinationToSource,
                                        prefilter);
    return gfx::Image(std::move(*buffer), scale);
}

} // namespace imaging
