#include "platform/imaging/Blur.h"

#include "platform/base/Parallel.h"
#include "platform/imaging/SeparableFilter.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr std::size_t kMaxLanes = SeparableFilter::kMaxLanes;

// Lanes filtered together with their running values in registers.
constexpr std::size_t kBlock = 16;

// The sums of a symmetric kernel k[0], k[1] = k[-1], ... k[radius] over `count` values:
// out[i] = k0 centre[i] + sum_j kj (before(j)[i] + after(j)[i]), where before(j) and after(j)
// point to the values j steps back and ahead, lined up with centre. Blocks of kWidth values
// keep their sums in registers; the rest go one by one.
template <std::size_t kWidth, typename Before, typename After>
[[gnu::always_inline]] inline void symmetricSums(const float* centre, float* __restrict out,
                                                 std::size_t count, const float* kernel,
                                                 std::size_t radius, Before before, After after) {
    std::size_t i0 = 0;
    for (; i0 + kWidth <= count; i0 += kWidth) {
        float sum[kWidth];
        for (std::size_t t = 0; t < kWidth; ++t) {
            sum[t] = kernel[0] * centre[i0 + t];
        }
        for (std::size_t j = 1; j <= radius; ++j) {
            const float* back = before(j) + i0;
            const float* ahead = after(j) + i0;
            const float k = kernel[j];
            for (std::size_t t = 0; t < kWidth; ++t) {
                sum[t] += k * (back[t] + ahead[t]);
            }
        }
        for (std::size_t t = 0; t < kWidth; ++t) {
            out[i0 + t] = sum[t];
        }
    }
    for (std::size_t i = i0; i < count; ++i) {
        float sum = kernel[0] * centre[i];
        for (std::size_t j = 1; j <= radius; ++j) {
            sum += kernel[j] * (before(j)[i] + after(j)[i]);
        }
        out[i] = sum;
    }
}

// Direct convolution with a symmetric kernel k[0], k[1] = k[-1], ... k[radius].
TSN_IMAGING_VECTOR_CLONES
void directKernel(const float* in, std::size_t inStride, float* out, std::size_t outStride,
                  std::size_t count, std::size_t lanes, const float* kernel, std::size_t radius) {
    for (std::size_t n = 0; n < count; ++n) {
        symmetricSums<kBlock>(
            in + n * inStride, out + n * outStride, lanes, kernel, radius,
            [&](std::size_t j) { return in + (n >= j ? n - j : 0) * inStride; },
            [&](std::size_t j) { return in + std::min(n + j, count - 1) * inStride; });
    }
}

// The fused direct blur: lanes of one row worked on together, their sums in registers.
constexpr std::size_t kFusedBlock = 32;
// Output rows per task of the fused blur: each task reads the kernel's reach of rows above and
// below its own once more.
constexpr std::size_t kFusedPixelsPerTask = 64 * 1024;

// One row of the pass along columns for `floats` values: rows[radius] is the centre row and
// rows[radius -+ j] the rows j above and below it (edge rows repeated by the caller).
TSN_IMAGING_WIDE_VECTOR_CLONES
void directColumnsOfRow(const float* const* rows, float* __restrict out, std::size_t floats,
                        const float* kernel, std::size_t radius) {
    symmetricSums<kFusedBlock>(
        rows[radius], out, floats, kernel, radius,
        [rows, radius](std::size_t j) { return rows[radius - j]; },
        [rows, radius](std::size_t j) { return rows[radius + j]; });
}

// One row of the pass along the row: `padded` holds the row with `radius` copies of its edge
// pixels on either side (4 floats a pixel); out[i] sums the pixels j to the left and right of
// pixel i, channel by channel.
TSN_IMAGING_WIDE_VECTOR_CLONES
void directAlongRow(const float* padded, float* __restrict out, std::size_t floats,
                    const float* kernel, std::size_t radius) {
    constexpr std::size_t kStep = PixelBuffer::kChannels;
    const float* centre = padded + radius * kStep;
    symmetricSums<kFusedBlock>(
        centre, out, floats, kernel, radius, [centre](std::size_t j) { return centre - j * kStep; },
        [centre](std::size_t j) { return centre + j * kStep; });
}

// The direct Gaussian of a whole buffer with both passes fused a row at a time: each output row
// is the pass along columns over the rows around it (into a padded scratch row that stays in
// the cache), then the pass along that row straight into the target. Each task reads its rows
// (and the kernel's reach above and below) from memory about once and writes the target once,
// with no transposition and no full-size intermediate.
void directGaussian(PixelBuffer& buffer, const std::vector<float>& kernel) {
    const std::size_t radius = kernel.size() - 1;
    const std::size_t width = static_cast<std::size_t>(buffer.width());
    const int height = buffer.height();
    const std::size_t floats = buffer.rowFloats();
    constexpr std::size_t kStep = PixelBuffer::kChannels;
    PixelBuffer target = PixelBuffer::uninitialized(buffer.width(), buffer.height());
    if (target.isEmpty()) {
        return;
    }
    const PixelBuffer& source = buffer;
    base::parallelFor(
        static_cast<std::size_t>(height),
        [&](std::size_t begin, std::size_t end) {
            std::vector<float> padded(floats + 2 * radius * kStep);
            std::vector<const float*> rows(2 * radius + 1);
            float* row = padded.data() + radius * kStep;
            for (std::size_t y = begin; y < end; ++y) {
                for (std::size_t k = 0; k < rows.size(); ++k) {
                    const long at = static_cast<long>(y + k) - static_cast<long>(radius);
                    rows[k] = source.row(static_cast<int>(std::clamp<long>(at, 0, height - 1)));
                }
                directColumnsOfRow(rows.data(), row, floats, kernel.data(), radius);
                // Beyond the edges the edge pixels repeat.
                for (std::size_t x = 1; x <= radius; ++x) {
                    std::memcpy(row - x * kStep, row, kStep * sizeof(float));
                    std::memcpy(row + (width - 1 + x) * kStep, row + (width - 1) * kStep,
                                kStep * sizeof(float));
                }
                directAlongRow(padded.data(), target.row(static_cast<int>(y)), floats,
                               kernel.data(), radius);
            }
        },
        std::max<std::size_t>(1, kFusedPixelsPerTask / width));
    buffer = std::move(target);
}

class DirectLines final : public LineFilter {
public:
    explicit DirectLines(std::vector<float> kernel) : m_kernel(std::move(kernel)) {}

    void run(const float* in, std::size_t inStride, float* out, std::size_t outStride,
             std::size_t count, std::size_t lanes) const override {
        directKernel(in, inStride, out, outStride, count, lanes, m_kernel.data(),
                     m_kernel.size() - 1);
    }

private:
    std::vector<float> m_kernel;
};

// One conjugate pole pair of the recursive Gaussian: a causal second-order section
//   y[n] = c0 x[n] + c1 x[n-1] - d1 y[n-1] - d2 y[n-2]
// and its anti-causal mirror (without the centre tap)
//   z[n] = e1 x[n+1] + e2 x[n+2] - d1 z[n+1] - d2 z[n+2].
// The gains are the responses to a constant input of 1, which start the recursions at the
// edges (the input repeats its edge value for ever).
struct Section {
    float c0 = 0, c1 = 0, e1 = 0, e2 = 0, d1 = 0, d2 = 0;
    float causalGain = 0, anticausalGain = 0;
};

// One position of both sections over a block of lanes: y = k0 u + k1 v - d1 y[-1] - d2 y[-2]
// for each section (u, v the inputs the direction takes), the sum written to `o` (added to it
// for the second direction).
template <std::size_t kWidth, bool kAdd>
[[gnu::always_inline]] inline void
recursiveStep(const float* u, const float* v, float* o, float ka0, float ka1, float kb0, float kb1,
              const Section& a, const Section& b, float* a1, float* a2, float* b1, float* b2) {
    for (std::size_t t = 0; t < kWidth; ++t) {
        const float ya = ka0 * u[t] + ka1 * v[t] - a.d1 * a1[t] - a.d2 * a2[t];
        const float yb = kb0 * u[t] + kb1 * v[t] - b.d1 * b1[t] - b.d2 * b2[t];
        a2[t] = a1[t];
        a1[t] = ya;
        b2[t] = b1[t];
        b1[t] = yb;
        if constexpr (kAdd) {
            o[t] += ya + yb;
        } else {
            o[t] = ya + yb;
        }
    }
}

// Runs both sections over `width` (at most kBlock) lanes starting at in / out, keeping the
// recursion state of the block in registers from the first value to the last.
template <std::size_t kWidth>
[[gnu::always_inline]] inline void recursiveBlock(const float* in, std::size_t inStride, float* out,
                                                  std::size_t outStride, std::size_t count,
                                                  const Section& a, const Section& b) {
    float a1[kWidth], a2[kWidth], b1[kWidth], b2[kWidth];
    for (std::size_t t = 0; t < kWidth; ++t) {
        a1[t] = a2[t] = in[t] * a.causalGain;
        b1[t] = b2[t] = in[t] * b.causalGain;
    }
    for (std::size_t n = 0; n < count; ++n) {
        const float* x = in + n * inStride;
        const float* previous = in + (n > 0 ? n - 1 : 0) * inStride;
        recursiveStep<kWidth, false>(x, previous, out + n * outStride, a.c0, a.c1, b.c0, b.c1, a, b,
                                     a1, a2, b1, b2);
    }
    const float* last = in + (count - 1) * inStride;
    for (std::size_t t = 0; t < kWidth; ++t) {
        a1[t] = a2[t] = last[t] * a.anticausalGain;
        b1[t] = b2[t] = last[t] * b.anticausalGain;
    }
    for (std::size_t n = count; n-- > 0;) {
        const float* next = in + std::min(n + 1, count - 1) * inStride;
        const float* afterNext = in + std::min(n + 2, count - 1) * inStride;
        recursiveStep<kWidth, true>(next, afterNext, out + n * outStride, a.e1, a.e2, b.e1, b.e2, a,
                                    b, a1, a2, b1, b2);
    }
}

TSN_IMAGING_VECTOR_CLONES
void recursiveKernel(const float* in, std::size_t inStride, float* out, std::size_t outStride,
                     std::size_t count, std::size_t lanes, const Section& a, const Section& b) {
    const FlushDenormals flush;
    std::size_t i0 = 0;
    for (; i0 + kBlock <= lanes; i0 += kBlock) {
        recursiveBlock<kBlock>(in + i0, inStride, out + i0, outStride, count, a, b);
    }
    // Lanes come in whole pixels (4 floats).
    for (; i0 + 4 <= lanes; i0 += 4) {
        recursiveBlock<4>(in + i0, inStride, out + i0, outStride, count, a, b);
    }
}

class RecursiveLines final : public LineFilter {
public:
    explicit RecursiveLines(double sigma) {
        // Deriche's fourth-order fit of exp(-x^2 / 2) for x >= 0 as a sum of complex
        // exponentials: h(x) = sum alpha_k exp(-lambda_k x), over two conjugate pairs.
        const std::complex<double> alpha[2] = {{0.84, 1.8675}, {-0.34015, -0.1299}};
        const std::complex<double> lambda[2] = {{1.783, 0.6318}, {1.723, 1.997}};
        double c0[2], c1[2], e1[2], e2[2], d1[2], d2[2];
        double total = 0.0;
        for (int s = 0; s < 2; ++s) {
            const std::complex<double> beta = std::exp(-lambda[s] / sigma);
            // For large sigma the poles approach 1 and 1 + d1 + d2 becomes small: work with
            // the feedback coefficients as the float recursion will see them, so that the
            // normalisation and the edge responses below are exact for them.
            d1[s] = static_cast<float>(-2.0 * beta.real());
            d2[s] = static_cast<float>(std::norm(beta));
            c0[s] = 2.0 * alpha[s].real();
            c1[s] = -2.0 * (alpha[s] * std::conj(beta)).real();
            e1[s] = c1[s] - c0[s] * d1[s];
            e2[s] = -c0[s] * d2[s];
            total += (c0[s] + c1[s] + e1[s] + e2[s]) / (1.0 + d1[s] + d2[s]);
        }
        // Normalise to a DC gain of exactly 1.
        for (int s = 0; s < 2; ++s) {
            const double scale = 1.0 / total;
            const double denominator = 1.0 + d1[s] + d2[s];
            Section& section = m_sections[s];
            section.c0 = static_cast<float>(c0[s] * scale);
            section.c1 = static_cast<float>(c1[s] * scale);
            section.e1 = static_cast<float>(e1[s] * scale);
            section.e2 = static_cast<float>(e2[s] * scale);
            section.d1 = static_cast<float>(d1[s]);
            section.d2 = static_cast<float>(d2[s]);
            section.causalGain =
                static_cast<float>((static_cast<double>(section.c0) + section.c1) / denominator);
            section.anticausalGain =
                static_cast<float>((static_cast<double>(section.e1) + section.e2) / denominator);
        }
    }

    void run(const float* in, std::size_t inStride, float* out, std::size_t outStride,
             std::size_t count, std::size_t lanes) const override {
        recursiveKernel(in, inStride, out, outStride, count, lanes, m_sections[0], m_sections[1]);
    }

private:
    Section m_sections[2];
};

// One box pass over `count` positions of `lanes` packed lanes: each output averages the
// 2 r + 1 inputs around it (edges repeated), as a running sum.
TSN_IMAGING_VECTOR_CLONES
void boxKernel(const float* in, float* out, std::size_t count, std::size_t lanes,
               std::size_t radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    float sum[kMaxLanes];
    for (std::size_t i = 0; i < lanes; ++i) {
        sum[i] = in[i] * static_cast<float>(radius + 1);
    }
    for (std::size_t m = 1; m <= radius; ++m) {
        const float* __restrict x = in + std::min(m, count - 1) * lanes;
        for (std::size_t i = 0; i < lanes; ++i) {
            sum[i] += x[i];
        }
    }
    for (std::size_t i = 0; i < lanes; ++i) {
        out[i] = sum[i] * scale;
    }
    for (std::size_t n = 1; n < count; ++n) {
        const float* __restrict entering = in + std::min(n + radius, count - 1) * lanes;
        const float* __restrict leaving = in + (n > radius + 1 ? n - radius - 1 : 0) * lanes;
        float* __restrict o = out + n * lanes;
        for (std::size_t i = 0; i < lanes; ++i) {
            sum[i] += entering[i] - leaving[i];
            o[i] = sum[i] * scale;
        }
    }
}

// Box averages in sequence, each over 2 r + 1 values, as running sums. Each line is first
// extended by the passes' total reach with its edge values, so that every pass sees the
// repeated edge of the original line (clamping between passes would not).
class BoxLines final : public LineFilter {
public:
    explicit BoxLines(std::vector<int> radii) : m_radii(std::move(radii)) {
        for (const int r : m_radii) {
            m_reach += static_cast<std::size_t>(r);
        }
    }

    void run(const float* in, std::size_t inStride, float* out, std::size_t outStride,
             std::size_t count, std::size_t lanes) const override {
        const std::size_t padded = count + 2 * m_reach;
        std::vector<float> first(padded * lanes);
        std::vector<float> second(padded * lanes);
        for (std::size_t n = 0; n < padded; ++n) {
            const std::size_t source = std::min(n > m_reach ? n - m_reach : 0, count - 1);
            std::copy_n(in + source * inStride, lanes, first.data() + n * lanes);
        }
        float* source = first.data();
        float* target = second.data();
        for (const int r : m_radii) {
            boxKernel(source, target, padded, lanes, static_cast<std::size_t>(r));
            std::swap(source, target);
        }
        for (std::size_t n = 0; n < count; ++n) {
            std::copy_n(source + (n + m_reach) * lanes, lanes, out + n * outStride);
        }
    }

private:
    std::vector<int> m_radii;
    std::size_t m_reach = 0;
};

std::vector<float> gaussianKernel(double sigma) {
    const std::vector<double> weights = Blur::gaussianWeights(sigma);
    return {weights.begin(), weights.end()};
}

} // namespace

int Blur::gaussianReach(double sigma) {
    if (!(sigma > 0.0)) {
        return 0;
    }
    return static_cast<int>(std::ceil(3.0 * std::min(sigma, kMaxSigma)));
}

std::vector<double> Blur::gaussianWeights(double sigma) {
    if (!(sigma > 0.0)) {
        return {};
    }
    sigma = std::min(sigma, kMaxSigma);
    const int radius = gaussianReach(sigma);
    std::vector<double> weights(static_cast<std::size_t>(radius) + 1);
    double total = 0.0;
    for (int j = 0; j <= radius; ++j) {
        weights[static_cast<std::size_t>(j)] = std::exp(-0.5 * j * j / (sigma * sigma));
        total += (j == 0 ? 1.0 : 2.0) * weights[static_cast<std::size_t>(j)];
    }
    for (double& w : weights) {
        w /= total;
    }
    return weights;
}

std::unique_ptr<const LineFilter> Blur::gaussianLines(double sigma, Method method) {
    if (!(sigma > 0.0)) {
        return nullptr;
    }
    sigma = std::min(sigma, kMaxSigma);
    const bool recursive = method == Method::Recursive ||
                           (method == Method::Automatic && sigma >= kRecursiveFromSigma);
    if (recursive) {
        return std::make_unique<const RecursiveLines>(sigma);
    }
    return std::make_unique<const DirectLines>(gaussianKernel(sigma));
}

void Blur::gaussian(PixelBuffer& buffer, double sigma, Method method) {
    if (buffer.isEmpty()) {
        return;
    }
    if (!(sigma > 0.0)) {
        return;
    }
    sigma = std::min(sigma, kMaxSigma);
    if (method == Method::Direct || (method == Method::Automatic && sigma < kRecursiveFromSigma)) {
        directGaussian(buffer, gaussianKernel(sigma));
        return;
    }
    if (const auto filter = gaussianLines(sigma, method)) {
        SeparableFilter::apply(buffer, *filter, *filter);
    }
}

void Blur::boxes(PixelBuffer& buffer, const std::array<int, 3>& radii) {
    std::vector<int> passes;
    for (int r : radii) {
        if (r > 0) {
            passes.push_back(std::min(r, PixelBuffer::kMaxDimension));
        }
    }
    if (passes.empty() || buffer.isEmpty()) {
        return;
    }
    const BoxLines filter(std::move(passes));
    SeparableFilter::apply(buffer, filter, filter);
}

std::array<int, 3> Blur::boxRadiiForSigma(double sigma) {
    if (!(sigma > 0.0)) {
        return {0, 0, 0};
    }
    sigma = std::min(sigma, kMaxSigma);
    // Three boxes of odd widths wl and wl + 2 (m of the narrower), as close to the variance
    // sigma^2 as whole widths allow: a box of width w has variance (w^2 - 1) / 12.
    constexpr int n = 3;
    const double variance = sigma * sigma;
    int lower = static_cast<int>(std::floor(std::sqrt(12.0 * variance / n + 1.0)));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const double m = std::round((12.0 * variance - n * lower * lower - 4.0 * n * lower - 3.0 * n) /
                                (-4.0 * lower - 4.0));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) {
        const int width = i < m ? lower : lower + 2;
        radii[static_cast<std::size_t>(i)] = (width - 1) / 2;
    }
    return radii;
}

} // namespace imaging
