#include "platform/imaging/ColorFilters.h"

#include "platform/base/Parallel.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TSN_COLOR_CONTROLS_AVX2 1
#else
#define TSN_COLOR_CONTROLS_AVX2 0
#endif

namespace imaging {

namespace {

constexpr std::size_t kColorFilterPixelsPerTask = 32 * 1024;

constexpr float kLumaRed = 0.2125f;
constexpr float kLumaGreen = 0.7154f;
constexpr float kLumaBlue = 0.0721f;

// Runs fn(pixels, count, imageY, imageX) over each row span of `area`, split over the pool.
template <typename Fn> void forEachSpan(PixelBuffer& buffer, const IntRect& area, const Fn& fn) {
    const std::size_t rowsPerTask =
        std::max<std::size_t>(1, kColorFilterPixelsPerTask / static_cast<std::size_t>(area.width));
    base::parallelFor(
        static_cast<std::size_t>(area.height),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const int y = area.y + static_cast<int>(i);
                fn(buffer.row(y) + static_cast<std::size_t>(area.x) * PixelBuffer::kChannels,
                   static_cast<std::size_t>(area.width), y);
            }
        },
        rowsPerTask);
}

// 1 / a for a > 0, else 0 (a transparent pixel has no colour to un-premultiply).
inline float inverseAlpha(float a) {
    return a > 0.0f ? 1.0f / a : 0.0f;
}

// Contrast, brightness and saturation are together one linear map of premultiplied colour:
// on straight colour c they give S (k c + o) with o = 0.5 (1 - k) + brightness and the
// saturation matrix S = s I + (1 - s) 1 L^T, whose rows sum to 1, so S (k c + o 1) =
// k S c + o 1; times alpha, k S c_p + o a 1. No division by alpha is needed. Several controls in
// a row compose to one of the same form: k = k1 k2, o = k2 o1 + o2, S(s2) S(s1) = S(s1 s2).
struct LinearControls {
    float k = 1.0f;
    float offset = 0.0f;
    float saturation = 1.0f;

    void then(const ColorControls& op) {
        k *= op.contrast;
        offset = op.contrast * offset + 0.5f * (1.0f - op.contrast) + op.brightness;
        saturation *= op.saturation;
    }
};

// One pixel's four channels as one vector.
using ControlsPixel = float __attribute__((vector_size(16)));

// The map as a 4 x 4 matrix of premultiplied RGBA, by columns: the result is the sum of each
// column times its channel. Colour columns k S; the alpha column (o, o, o, 1).
struct ControlsMatrix {
    ControlsPixel columns[4];
};

ControlsMatrix controlsMatrix(const LinearControls& c) {
    const float luma[3] = {kLumaRed, kLumaGreen, kLumaBlue};
    ControlsMatrix m{};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            m.columns[j][i] =
                c.k * ((i == j ? c.saturation : 0.0f) + (1.0f - c.saturation) * luma[j]);
        }
        m.columns[j][3] = 0.0f;
    }
    m.columns[3] = ControlsPixel{c.offset, c.offset, c.offset, 1.0f};
    return m;
}

// `in` and `out` are the same pixels or do not overlap. A pixel with no alpha has no colour to
// keep: its colour is taken as 0, as un-premultiplying it would. Alpha is kept as it was.
TSN_IMAGING_VECTOR_CLONES
void colorControlsGeneric(const float* in, float* out, std::size_t count, const ControlsMatrix& m) {
    for (std::size_t i = 0; i < count; ++i) {
        ControlsPixel p;
        std::memcpy(&p, in + 4 * i, sizeof p);
        const float a = p[3];
        if (!(a > 0.0f)) {
            p = ControlsPixel{0.0f, 0.0f, 0.0f, a};
        }
        ControlsPixel result =
            m.columns[0] * p[0] + m.columns[1] * p[1] + m.columns[2] * p[2] + m.columns[3] * a;
        result[3] = a;
        std::memcpy(out + 4 * i, &result, sizeof result);
    }
}

#if TSN_COLOR_CONTROLS_AVX2
// The same two pixels at a time with AVX2, without a branch: each channel is spread over its
// pixel's four lanes by a shuffle, and the colour of a pixel with no alpha is masked to 0.
// Returns the pixels done (pairs); the caller does the rest.
[[gnu::target("avx2,fma")]] std::size_t
colorControlsAvx2(const float* in, float* out, std::size_t count, const ControlsMatrix& m) {
    __m256 columns[4];
    for (std::size_t j = 0; j < 4; ++j) {
        const __m128 column = m.columns[j];
        columns[j] = _mm256_set_m128(column, column);
    }
    const __m256 zero = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 p = _mm256_loadu_ps(in + 4 * i);
        const __m256 a = _mm256_permute_ps(p, 0xff);
        const __m256 opaque = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
        const __m256 r = _mm256_and_ps(_mm256_permute_ps(p, 0x00), opaque);
        const __m256 g = _mm256_and_ps(_mm256_permute_ps(p, 0x55), opaque);
        const __m256 b = _mm256_and_ps(_mm256_permute_ps(p, 0xaa), opaque);
        // In the order the compiler gives the generic loop for AVX2 (the same roundings).
        __m256 sum = _mm256_mul_ps(columns[1], g);
        sum = _mm256_fmadd_ps(columns[0], r, sum);
        sum = _mm256_fmadd_ps(columns[2], b, sum);
        sum = _mm256_fmadd_ps(columns[3], a, sum);
        _mm256_storeu_ps(out + 4 * i, _mm256_blend_ps(sum, p, 0x88));
    }
    return i;
}
#endif

void colorControlsPixels(const float* in, float* out, std::size_t count, const ControlsMatrix& m) {
    std::size_t done = 0;
#if TSN_COLOR_CONTROLS_AVX2
    if (hasAvx2()) {
        done = colorControlsAvx2(in, out, count, m);
    }
#endif
    colorControlsGeneric(in + 4 * done, out + 4 * done, count - done, m);
}

bool isIdentityControls(const LinearControls& c) {
    return c.k == 1.0f && c.offset == 0.0f && c.saturation == 1.0f;
}

void applyColorControls(PixelBuffer& buffer, const IntRect& area, const LinearControls& c) {
    if (isIdentityControls(c)) {
        return;
    }
    const ControlsMatrix m = controlsMatrix(c);
    forEachSpan(buffer, area,
                [&m](float* p, std::size_t count, int) { colorControlsPixels(p, p, count, m); });
}

LinearControls linearControls(std::span<const ColorControls> sequence) {
    // Neutral stages compose exactly (times 1, plus 0), so neutral controls stay a bit-exact
    // identity: the pass is skipped.
    LinearControls c;
    for (const ColorControls& op : sequence) {
        c.then(op);
    }
    return c;
}

void colorMatrixSpan(float* __restrict p, std::size_t count, const float* __restrict m) {
    for (std::size_t i = 0; i < count; ++i) {
        float* q = p + 4 * i;
        const float a = q[3];
        const float inverse = inverseAlpha(a);
        const float r = q[0] * inverse;
        const float g = q[1] * inverse;
        const float b = q[2] * inverse;
        const float outR = m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4];
        const float outG = m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9];
        const float outB = m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14];
        const float outA = m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19];
        q[0] = outR * outA;
        q[1] = outG * outA;
        q[2] = outB * outA;
        q[3] = outA;
    }
}

// A linear map of the colour commutes with premultiplication: scale the stored values.
void scaleColorSpan(float* __restrict p, std::size_t count, float factor) {
    for (std::size_t i = 0; i < count; ++i) {
        p[4 * i] *= factor;
        p[4 * i + 1] *= factor;
        p[4 * i + 2] *= factor;
    }
}

inline float signedPower(float v, float power) {
    return v < 0.0f ? -std::pow(-v, power) : std::pow(v, power);
}

void gammaSpan(float* p, std::size_t count, float power) {
    for (std::size_t i = 0; i < count; ++i) {
        float* q = p + 4 * i;
        const float a = q[3];
        const float inverse = inverseAlpha(a);
        for (int c = 0; c < 3; ++c) {
            q[c] = signedPower(q[c] * inverse, power) * a;
        }
    }
}

void toneCurveSpan(float* p, std::size_t count, const ToneCurve& curve) {
    for (std::size_t i = 0; i < count; ++i) {
        float* q = p + 4 * i;
        const float a = q[3];
        const float inverse = inverseAlpha(a);
        for (int c = 0; c < 3; ++c) {
            q[c] = curve.lookup(q[c] * inverse) * a;
        }
    }
}

void sepiaSpan(float* __restrict p, std::size_t count, float intensity) {
    const float keep = 1.0f - intensity;
    for (std::size_t i = 0; i < count; ++i) {
        float* q = p + 4 * i;
        const float r = q[0];
        const float g = q[1];
        const float b = q[2];
        const float sr = 0.393f * r + 0.769f * g + 0.189f * b;
        const float sg = 0.349f * r + 0.686f * g + 0.168f * b;
        const float sb = 0.272f * r + 0.534f * g + 0.131f * b;
        q[0] = keep * r + intensity * sr;
        q[1] = keep * g + intensity * sg;
        q[2] = keep * b + intensity * sb;
    }
}

struct VignetteShape {
    double centreX = 0.0;
    double centreY = 0.0;
    float inverseHalfDiagonal = 0.0f;
    float edge0 = 0.0f;
    float inverseWidth = 0.0f;
    float intensity = 0.0f;
};

// `dx0` is the horizontal distance of the first pixel centre from the vignette centre.
void vignetteSpan(float* __restrict p, std::size_t count, float dx0, float dy,
                  const VignetteShape& shape) {
    const float dy2 = dy * dy;
    for (std::size_t i = 0; i < count; ++i) {
        const float dx = dx0 + static_cast<float>(i);
        const float d = std::sqrt(dx * dx + dy2) * shape.inverseHalfDiagonal;
        const float t = std::max(0.0f, std::min((d - shape.edge0) * shape.inverseWidth, 1.0f));
        const float factor = 1.0f - shape.intensity * (t * t * (3.0f - 2.0f * t));
        p[4 * i] *= factor;
        p[4 * i + 1] *= factor;
        p[4 * i + 2] *= factor;
    }
}

void applyVignette(PixelBuffer& buffer, const IntRect& area, const Vignette& op,
                   const ColorFilters::Placement& placement) {
    if (placement.extent.isInfinite() || placement.extent.isEmpty()) {
        return;
    }
    const IntRect& e = placement.extent.rect();
    VignetteShape shape;
    shape.centreX = e.x + e.width / 2.0;
    shape.centreY = e.y + e.height / 2.0;
    const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(e.width), e.height);
    shape.inverseHalfDiagonal = static_cast<float>(1.0 / halfDiagonal);
    shape.edge0 = op.radius * 0.5f;
    const float width = op.radius - shape.edge0;
    // A zero radius is a step at the centre.
    shape.inverseWidth = width > 0.0f ? 1.0f / width : 1e30f;
    shape.intensity = op.intensity;
    forEachSpan(buffer, area, [&](float* p, std::size_t count, int y) {
        const double imageX = placement.originX + area.x + 0.5;
        const double imageY = placement.originY + y + 0.5;
        vignetteSpan(p, count, static_cast<float>(imageX - shape.centreX),
                     static_cast<float>(imageY - shape.centreY), shape);
    });
}

void colorCubeSpan(float* p, std::size_t count, const ColorCube& cube) {
    for (std::size_t i = 0; i < count; ++i) {
        float* q = p + 4 * i;
        const float a = q[3];
        const float inverse = inverseAlpha(a);
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        cube.lookup(q[0] * inverse, q[1] * inverse, q[2] * inverse, r, g, b);
        q[0] = r * a;
        q[1] = g * a;
        q[2] = b * a;
    }
}

} // namespace

bool ColorFilters::isPerPixel(const Operation& operation) {
    return !std::holds_alternative<GaussianBlur>(operation) &&
           !std::holds_alternative<AffineClamp>(operation) &&
           !std::holds_alternative<Crop>(operation);
}

bool ColorFilters::isNeutral(const Operation& operation) {
    return std::visit(
        [](const auto& op) -> bool {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, ColorControls>) {
                return op == ColorControls{};
            } else if constexpr (std::is_same_v<T, ColorMatrix>) {
                return op.isIdentity();
            } else if constexpr (std::is_same_v<T, Exposure>) {
                return op.ev == 0.0f;
            } else if constexpr (std::is_same_v<T, Gamma>) {
                return op.power == 1.0f;
            } else if constexpr (std::is_same_v<T, ToneCurveOperation>) {
                return op.curve.isIdentity();
            } else if constexpr (std::is_same_v<T, Sepia>) {
                return op.intensity == 0.0f;
            } else if constexpr (std::is_same_v<T, Vignette>) {
                return op.intensity == 0.0f;
            } else if constexpr (std::is_same_v<T, GaussianBlur>) {
                return !(op.sigma > 0.0);
            } else {
                return false;
            }
        },
        operation);
}

void ColorFilters::apply(PixelBuffer& buffer, const IntRect& requested, const Operation& operation,
                         const Placement& placement) {
    const IntRect area = requested.intersected(buffer.bounds());
    if (area.isEmpty() || !isPerPixel(operation) || isNeutral(operation)) {
        return;
    }
    std::visit(
        [&](const auto& op) {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, ColorControls>) {
                applyColorControls(buffer, area, linearControls({&op, 1}));
            } else if constexpr (std::is_same_v<T, ColorMatrix>) {
                forEachSpan(buffer, area, [&](float* p, std::size_t count, int) {
                    colorMatrixSpan(p, count, op.m.data());
                });
            } else if constexpr (std::is_same_v<T, Exposure>) {
                const float factor = std::exp2(op.ev);
                forEachSpan(buffer, area, [&](float* p, std::size_t count, int) {
                    scaleColorSpan(p, count, factor);
                });
            } else if constexpr (std::is_same_v<T, Gamma>) {
                forEachSpan(buffer, area, [&](float* p, std::size_t count, int) {
                    gammaSpan(p, count, op.power);
                });
            } else if constexpr (std::is_same_v<T, ToneCurveOperation>) {
                forEachSpan(buffer, area, [&](float* p, std::size_t count, int) {
                    toneCurveSpan(p, count, op.curve);
                });
            } else if constexpr (std::is_same_v<T, Sepia>) {
                forEachSpan(buffer, area, [&](float* p, std::size_t count, int) {
                    sepiaSpan(p, count, op.intensity);
                });
            } else if constexpr (std::is_same_v<T, Vignette>) {
                applyVignette(buffer, area, op, placement);
            } else if constexpr (std::is_same_v<T, ColorCubeOperation>) {
                forEachSpan(buffer, area, [&](float* p, std::size_t count, int) {
                    colorCubeSpan(p, count, op.cube);
                });
            }
        },
        operation);
}

void ColorFilters::apply(PixelBuffer& buffer, const Operation& operation) {
    apply(buffer, buffer.bounds(), operation, Placement{0, 0, Extent(buffer.bounds())});
}

void ColorFilters::applyControls(PixelBuffer& buffer, const IntRect& requested,
                                 std::span<const ColorControls> sequence) {
    const IntRect area = requested.intersected(buffer.bounds());
    if (!area.isEmpty()) {
        applyColorControls(buffer, area, linearControls(sequence));
    }
}

PixelBuffer ColorFilters::controlled(const PixelBuffer& source,
                                     std::span<const ColorControls> sequence) {
    const LinearControls c = linearControls(sequence);
    if (isIdentityControls(c) || source.isEmpty()) {
        return source;
    }
    PixelBuffer out = PixelBuffer::uninitialized(source.width(), source.height());
    if (out.isEmpty()) {
        return out;
    }
    const ControlsMatrix m = controlsMatrix(c);
    const std::size_t width = static_cast<std::size_t>(source.width());
    base::parallelFor(
        static_cast<std::size_t>(source.height()),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                colorControlsPixels(source.row(static_cast<int>(y)), out.row(static_cast<int>(y)),
                                    width, m);
            }
        },
        std::max<std::size_t>(1, kColorFilterPixelsPerTask / width));
    return out;
}

} // namespace imaging
