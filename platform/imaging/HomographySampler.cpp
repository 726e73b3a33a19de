#include "platform/imaging/HomographySampler.h"

#include "platform/base/Parallel.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {

namespace {

constexpr std::size_t kMinPixelsPerTask = 16 * 1024;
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
        std::max<std::size_t>(1, kMinPixelsPerTask / static_cast<std::size_t>(width)));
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
        std::max<std::size_t>(1, kMinPixelsPerTask / static_cast<std::size_t>(width)));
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
