#include "platform/imaging/HomographySampler.h"

#include "platform/base/Parallel.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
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
    /// log2 of the source pixels covered per destination pixel (0 when not shrinking).
    double lod = 0.0;
};

[[gnu::always_inline]] inline MappedPoint mapPoint(const Homography& m, double x, double y,
                                                   bool wantLod) {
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
    if (wantLod) {
        // The Jacobian of the projective map: how far one destination step moves in the
        // source, along x and along y; the longer step sets the level.
        const double dudx = (m[0] - u * m[6]) * inverseW;
        const double dvdx = (m[3] - v * m[6]) * inverseW;
        const double dudy = (m[1] - u * m[7]) * inverseW;
        const double dvdy = (m[4] - v * m[7]) * inverseW;
        const double squared = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
        if (squared > kPrefilterFrom * kPrefilterFrom) {
            // Level 0 up to kPrefilterFrom, then blending smoothly into the usual log2
            // (reached at 2 source pixels per destination pixel).
            const double lod = 0.5 * std::log2(squared);
            point.lod = lod >= 1.0 ? std::min(lod, 64.0)
                                   : (lod - kPrefilterFromLog2) / (1.0 - kPrefilterFromLog2);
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

TSN_IMAGING_VECTOR_CLONES
void sampleRow(const Pyramid& pyramid, const Homography& m, int y, int width, float* out) {
    const bool useLod = pyramid.count > 1;
    const double py = y + 0.5;
    for (int x = 0; x < width; ++x) {
        float* o = out + 4 * static_cast<std::size_t>(x);
        const MappedPoint p = mapPoint(m, x + 0.5, py, useLod);
        if (!p.valid) {
            o[0] = o[1] = o[2] = o[3] = 0.0f;
            continue;
        }
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        if (!useLod) {
            accumulateBilinear(*pyramid.source, p.u, p.v, 1.0, sum);
        } else {
            const double lod = std::min(p.lod, static_cast<double>(pyramid.count - 1));
            const int lower = static_cast<int>(lod);
            const double blend = lod - lower;
            const double scale = 1.0 / static_cast<double>(1u << lower);
            accumulateBilinear(pyramid.level(lower), p.u * scale, p.v * scale, 1.0 - blend, sum);
            if (blend > 0.0) {
                accumulateBilinear(pyramid.level(lower + 1), p.u * scale * 0.5, p.v * scale * 0.5,
                                   blend, sum);
            }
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
    double deepest = 0.0;
    const auto visit = [&](int x, int y) {
        const MappedPoint p = mapPoint(m, x + 0.5, y + 0.5, true);
        if (p.valid) {
            deepest = std::max(deepest, p.lod);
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
    return static_cast<int>(std::ceil(deepest));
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
    if (prefilter == Prefilter::Automatic) {
        int maxLevels = 0;
        for (int size = std::max(source.width(), source.height()); size > 1;
             size = (size + 1) / 2) {
            ++maxLevels;
        }
        pyramid.count = 1 + std::min(deepestLevel(m, width, height), maxLevels);
    }
    pyramid.levels.reserve(static_cast<std::size_t>(pyramid.count - 1));
    for (int level = 1; level < pyramid.count; ++level) {
        pyramid.levels.push_back(halve(pyramid.level(level - 1)));
    }
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                sampleRow(pyramid, m, static_cast<int>(y), width, out.row(static_cast<int>(y)));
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
    base::parallelFor(
        static_cast<std::size_t>(out.height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                const int sy = static_cast<int>(2 * y);
                for (int x = 0; x < out.width; ++x) {
                    const int sx = 2 * x;
                    const std::uint64_t sum = expand(in.at(sx, sy)) + expand(in.at(sx + 1, sy)) +
                                              expand(in.at(sx, sy + 1)) +
                                              expand(in.at(sx + 1, sy + 1));
                    o[y * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
                        pack((sum + 0x0002000200020002ull) >> 2);
                }
            }
        },
        std::max<std::size_t>(1, kSamplerPixelsPerTask / static_cast<std::size_t>(out.width)));
    return out;
}

/// Bilinear sample of `level` at (u, v) (its own pixel coordinates), as expanded lanes;
/// transparent outside.
[[gnu::always_inline]] inline std::uint64_t bilinear8(const Level8& level, double u, double v) {
    const double fx = u - 0.5;
    const double fy = v - 0.5;
    if (!(fx > -1.0 && fy > -1.0 && fx < level.width && fy < level.height)) {
        return 0;
    }
    // fx + 1 > 0, so truncation is floor.
    int x0 = static_cast<int>(fx + 1.0) - 1;
    int y0 = static_cast<int>(fy + 1.0) - 1;
    auto qx = static_cast<std::uint32_t>((fx - x0) * 256.0 + 0.5);
    auto qy = static_cast<std::uint32_t>((fy - y0) * 256.0 + 0.5);
    if (qx == 256) {
        ++x0;
        qx = 0;
    }
    if (qy == 256) {
        ++y0;
        qy = 0;
    }
    std::uint32_t p00;
    std::uint32_t p10;
    std::uint32_t p01;
    std::uint32_t p11;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < level.width && y0 + 1 < level.height) {
        const std::uint32_t* top = level.words +
                                   static_cast<std::size_t>(y0) * static_cast<std::size_t>(level.width) +
                                   static_cast<std::size_t>(x0);
        const std::uint32_t* bottom = top + level.width;
        p00 = top[0];
        p10 = top[1];
        p01 = bottom[0];
        p11 = bottom[1];
    } else {
        p00 = level.at(x0, y0);
        p10 = level.at(x0 + 1, y0);
        p01 = level.at(x0, y0 + 1);
        p11 = level.at(x0 + 1, y0 + 1);
    }
    if (qy == 0) {
        return qx == 0 ? expand(p00) : lerpLanes(expand(p00), expand(p10), qx);
    }
    return lerpLanes(lerpLanes(expand(p00), expand(p10), qx),
                     lerpLanes(expand(p01), expand(p11), qx), qy);
}

// Source positions of one destination row in 1/256 pixel steps (pixel centres at +128), as
// whole numbers: position = round((u - 0.5) x 256). Written to vectorise: the divide and the
// conversion run four or eight pixels at a time. Points behind the eye or far outside get a
// position outside every level.
constexpr double kSubpixel = 256.0;
constexpr double kPositionLimit = 1 << 20; // pixels; any level is far smaller
constexpr int kPositionBias = 1 << 29;

TSN_IMAGING_VECTOR_CLONES
void rowPositions(const Homography& m, double py, int width, std::int32_t* xs, std::int32_t* ys) {
    const double bu = m[1] * py + m[2];
    const double bv = m[4] * py + m[5];
    const double bw = m[7] * py + m[8];
    for (int x = 0; x < width; ++x) {
        const double px = x + 0.5;
        const double w = m[6] * px + bw;
        const double inverseW = 1.0 / w;
        double u = (m[0] * px + bu) * inverseW;
        double v = (m[3] * px + bv) * inverseW;
        const bool valid = w > 0.0 && u > -kPositionLimit && u < kPositionLimit &&
                           v > -kPositionLimit && v < kPositionLimit;
        u = valid ? u : -kPositionLimit;
        v = valid ? v : -kPositionLimit;
        // The bias keeps the value positive, so truncation is floor.
        xs[x] = static_cast<std::int32_t>((u - 0.5) * kSubpixel + (0.5 + kPositionBias)) -
                kPositionBias;
        ys[x] = static_cast<std::int32_t>((v - 0.5) * kSubpixel + (0.5 + kPositionBias)) -
                kPositionBias;
    }
}

/// Bilinear sample at a 1/256-pixel position (see rowPositions); transparent outside.
[[gnu::always_inline]] inline std::uint32_t bilinearAt(const Level8& level, std::int32_t px,
                                                       std::int32_t py) {
    const int x0 = px >> 8;
    const int y0 = py >> 8;
    if (x0 < -1 || y0 < -1 || x0 >= level.width || y0 >= level.height) {
        return 0;
    }
    const auto qx = static_cast<std::uint32_t>(px & 255);
    const auto qy = static_cast<std::uint32_t>(py & 255);
    std::uint32_t p00;
    std::uint32_t p10;
    std::uint32_t p01;
    std::uint32_t p11;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < level.width && y0 + 1 < level.height) {
        const std::uint32_t* top = level.words +
                                   static_cast<std::size_t>(y0) * static_cast<std::size_t>(level.width) +
                                   static_cast<std::size_t>(x0);
        const std::uint32_t* bottom = top + level.width;
        p00 = top[0];
        p10 = top[1];
        p01 = bottom[0];
        p11 = bottom[1];
    } else {
        p00 = level.at(x0, y0);
        p10 = level.at(x0 + 1, y0);
        p01 = level.at(x0, y0 + 1);
        p11 = level.at(x0 + 1, y0 + 1);
    }
    if ((qx | qy) == 0) {
        return p00;
    }
#if defined(__SSE2__)
    // The same arithmetic as lerpLanes, four channels and two pixels per register.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const auto weights = [](std::uint32_t f) {
        const auto low = static_cast<short>(256 - f);
        const auto high = static_cast<short>(f);
        return _mm_set_epi16(high, high, high, high, low, low, low, low);
    };
    const auto blend = [&](__m128i pair, __m128i w) {
        const __m128i t = _mm_mullo_epi16(pair, w);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), half), 8);
    };
    const __m128i wx = weights(qx);
    const __m128i top = blend(
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(p10), static_cast<int>(p00)), zero),
        wx);
    const __m128i bottom = blend(
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(p11), static_cast<int>(p01)), zero),
        wx);
    const __m128i result = blend(_mm_unpacklo_epi64(top, bottom), weights(qy));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(result, result)));
#else
    return pack(lerpLanes(lerpLanes(expand(p00), expand(p10), qx),
                          lerpLanes(expand(p01), expand(p11), qx), qy));
#endif
}

void sampleRow8(const std::vector<const Level8*>& levels, const Homography& m, int y, int width,
                std::uint32_t* out) {
    const int count = static_cast<int>(levels.size());
    const bool useLod = count > 1;
    const Level8& base = *levels[0];
    const double py = y + 0.5;
    if (!useLod) {
        thread_local std::vector<std::int32_t> positions;
        positions.resize(2 * static_cast<std::size_t>(width));
        std::int32_t* xs = positions.data();
        std::int32_t* ys = xs + width;
        rowPositions(m, py, width, xs, ys);
        for (int x = 0; x < width; ++x) {
            out[x] = bilinearAt(base, xs[x], ys[x]);
        }
        return;
    }
    // The numerators and the divisor are linear along the row.
    const double x0 = 0.5;
    double nu = m[0] * x0 + m[1] * py + m[2];
    double nv = m[3] * x0 + m[4] * py + m[5];
    double w = m[6] * x0 + m[7] * py + m[8];
    for (int x = 0; x < width; ++x, nu += m[0], nv += m[3], w += m[6]) {
        if (!(w > 0.0)) {
            out[x] = 0;
            continue;
        }
        const double inverseW = 1.0 / w;
        const double u = nu * inverseW;
        const double v = nv * inverseW;
        if (!(std::abs(u) < kCoordinateLimit && std::abs(v) < kCoordinateLimit)) {
            out[x] = 0;
            continue;
        }
        double lod = 0.0;
        const double dudx = (m[0] - u * m[6]) * inverseW;
        const double dvdx = (m[3] - v * m[6]) * inverseW;
        const double dudy = (m[1] - u * m[7]) * inverseW;
        const double dvdy = (m[4] - v * m[7]) * inverseW;
        const double squared = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
        if (squared > kPrefilterFrom * kPrefilterFrom) {
            const double raw = 0.5 * std::log2(squared);
            lod = raw >= 1.0 ? raw : (raw - kPrefilterFromLog2) / (1.0 - kPrefilterFromLog2);
        }
        lod = std::min(lod, static_cast<double>(count - 1));
        const int lower = static_cast<int>(lod);
        const auto blend = static_cast<std::uint32_t>((lod - lower) * 256.0 + 0.5);
        const double scale = 1.0 / static_cast<double>(1u << lower);
        const std::uint64_t a = bilinear8(*levels[static_cast<std::size_t>(lower)], u * scale,
                                          v * scale);
        if (blend == 0 || lower + 1 >= count) {
            out[x] = pack(a);
            continue;
        }
        const std::uint64_t b = bilinear8(*levels[static_cast<std::size_t>(lower + 1)],
                                          u * scale * 0.5, v * scale * 0.5);
        out[x] = pack(lerpLanes(a, b, blend));
    }
}

} // namespace

void HomographySampler::sampleWords(const std::uint32_t* source, int sourceWidth,
                                    int sourceHeight, std::uint32_t* destination, int width,
                                    int height, std::size_t destinationStride,
                                    const Homography& destinationToSource, Prefilter prefilter) {
    if (destination == nullptr || width <= 0 || height <= 0) {
        return;
    }
    if (source == nullptr || sourceWidth <= 0 || sourceHeight <= 0 ||
        !isFinite(destinationToSource)) {
        for (int y = 0; y < height; ++y) {
            std::fill_n(destination + static_cast<std::size_t>(y) * destinationStride, width, 0u);
        }
        return;
    }
    const Homography& m = destinationToSource;
    Level8 base;
    base.words = source;
    base.width = sourceWidth;
    base.height = sourceHeight;
    std::vector<Level8> extra;
    if (prefilter == Prefilter::Automatic) {
        int maxLevels = 0;
        for (int size = std::max(base.width, base.height); size > 1; size = (size + 1) / 2) {
            ++maxLevels;
        }
        const int count = std::min(deepestLevel(m, width, height), maxLevels);
        extra.reserve(static_cast<std::size_t>(count));
        for (int level = 0; level < count; ++level) {
            extra.push_back(halve8(level == 0 ? base : extra.back()));
        }
    }
    std::vector<const Level8*> levels{&base};
    for (const auto& level : extra) {
        levels.push_back(&level);
    }
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                sampleRow8(levels, m, static_cast<int>(y), width,
                           destination + y * destinationStride);
            }
        },
        std::max<std::size_t>(1, kSamplerPixelsPerTask / static_cast<std::size_t>(width)));
}

gfx::Image HomographySampler::sampleImage(const gfx::Image& source, int width, int height,
                                          const Homography& destinationToSource, double scale,
                                          Prefilter prefilter) {
    if (source.isNull() || width <= 0 || height <= 0) {
        return {};
    }
    const gfx::Image upright =
        source.orientation() == gfx::Orientation::Up ? source : source.normalizedUp();
    const gfx::PixelBuffer* pixels = upright.pixels();
    auto buffer = gfx::PixelBuffer::create(width, height, gfx::Opacity::Translucent,
                                           gfx::PixelBuffer::Fill::Uninitialized);
    if (!buffer) {
        return {};
    }
    const bool usable = pixels != nullptr && !pixels->isEmpty();
    sampleWords(usable ? pixels->words() : nullptr, usable ? pixels->width() : 0,
                usable ? pixels->height() : 0, buffer->words(), width, height,
                static_cast<std::size_t>(width), destinationToSource, prefilter);
    return gfx::Image(std::move(*buffer), scale);
}

} // namespace imaging
