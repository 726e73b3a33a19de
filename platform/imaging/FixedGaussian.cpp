#include "platform/imaging/FixedGaussian.h"

#include "platform/imaging/Blur.h"
#include "platform/imaging/SimdSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TSN_FIXED_GAUSSIAN_AVX2 1
#else
#define TSN_FIXED_GAUSSIAN_AVX2 0
#endif

namespace imaging {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are written as words");

constexpr std::size_t kFixedGaussianStep = PixelBuffer::kChannels;
// Rounding of the pass along rows (back to fixed-point values) and of the pass down the
// columns (to 8-bit levels: the weights' bits and the 16 steps of a level).
constexpr std::int32_t kFixedGaussianRowHalf = 1 << (FixedGaussian::kWeightBits - 1);
constexpr int kFixedGaussianLevelShift = FixedGaussian::kWeightBits + 4;
constexpr std::int32_t kFixedGaussianLevelHalf = 1 << (kFixedGaussianLevelShift - 1);

// Float values to fixed point, rounded to nearest and clamped to the 16-bit range.
TSN_IMAGING_WIDE_VECTOR_CLONES
void fixedGaussianToFixed(const float* __restrict in, std::int16_t* __restrict out,
                          std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float v = in[i] * static_cast<float>(FixedGaussian::kUnit);
        v = v < 32767.0f ? v : 32767.0f;
        v = v > -32768.0f ? v : -32768.0f;
        // Shifted to be positive, truncation rounds half up.
        out[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(v + 32768.5f) - 32768);
    }
}

// Premultiplied bytes to fixed point (a level is 16 steps: v / 255 x kUnit exactly), pixels
// `from` to `to`, in R, G, B, A order.
template <bool kBgr>
void fixedGaussianBytesToFixed(const std::uint8_t* __restrict in, std::int16_t* __restrict out,
                               std::size_t from, std::size_t to) {
    static_assert(FixedGaussian::kUnit == 255 * 16, "a level is 16 steps");
    constexpr std::size_t red = kBgr ? 2 : 0;
    constexpr std::size_t blue = kBgr ? 0 : 2;
    for (std::size_t x = from; x < to; ++x) {
        const std::uint8_t* p = in + 4 * x;
        std::int16_t* q = out + 4 * x;
        q[0] = static_cast<std::int16_t>(p[red] << 4);
        q[1] = static_cast<std::int16_t>(p[1] << 4);
        q[2] = static_cast<std::int16_t>(p[blue] << 4);
        q[3] = static_cast<std::int16_t>(p[3] << 4);
    }
}

// Sixteen 32-bit sums, and the sixteen 16-bit values they are made of. Written as vectors (one
// to four machine registers, depending on the copy the loader picked), the passes below do not
// depend on what the compiler can prove about the rows' pointers.
using FixedGaussianSums = std::int32_t __attribute__((vector_size(64)));
using FixedGaussianValues = std::int16_t __attribute__((vector_size(32)));
using FixedGaussianWords = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t kFixedGaussianLanes = 16;
// Vectors summed together in the main loops.
constexpr std::size_t kFixedGaussianWide = 4;
// Values (whole pixels) in one strip of columns of the pass down the columns: the strip of all
// the rows a batch of output rows reads stays in the first-level cache.
constexpr std::size_t kFixedGaussianStripValues = 256;

// Sixteen values widened to 32 bits. (Vectors go by reference, never by value: the helpers are
// inlined into each instruction set's copy, and passing them by value would not be portable
// between those copies.)
[[gnu::always_inline]] inline void fixedGaussianLoad(FixedGaussianSums& to,
                                                     const std::int16_t* from) {
    FixedGaussianValues values;
    std::memcpy(&values, from, sizeof(values));
    to = __builtin_convertvector(values, FixedGaussianSums);
}

// The sums w0 c[i] + sum_j w_j (before(j)[i] + after(j)[i]) + `half` for the 16 kVectors
// values from `centre` on; before(j) and after(j) point to the values j steps back and ahead,
// lined up with centre. Several vectors at once share each step's pointers and keep
// independent sums in flight.
template <std::size_t kVectors, typename Before, typename After>
[[gnu::always_inline]] inline void
fixedGaussianSums(FixedGaussianSums* sums, const std::int16_t* centre, const std::int32_t* weights,
                  std::size_t reach, std::int32_t half, Before before, After after) {
    for (std::size_t v = 0; v < kVectors; ++v) {
        fixedGaussianLoad(sums[v], centre + v * kFixedGaussianLanes);
        sums[v] = weights[0] * sums[v] + half;
    }
    for (std::size_t j = 1; j <= reach; ++j) {
        const std::int16_t* back = before(j);
        const std::int16_t* ahead = after(j);
        const std::int32_t w = weights[j];
        for (std::size_t v = 0; v < kVectors; ++v) {
            FixedGaussianSums first;
            FixedGaussianSums second;
            fixedGaussianLoad(first, back + v * kFixedGaussianLanes);
            fixedGaussianLoad(second, ahead + v * kFixedGaussianLanes);
            sums[v] += w * (first + second);
        }
    }
}

// The same for one value (the ends of a row).
template <typename Before, typename After>
[[gnu::always_inline]] inline std::int32_t
fixedGaussianSum(const std::int16_t* centre, const std::int32_t* weights, std::size_t reach,
                 std::int32_t half, Before before, After after) {
    std::int32_t sum = weights[0] * centre[0] + half;
    for (std::size_t j = 1; j <= reach; ++j) {
        sum += weights[j] * (std::int32_t{*before(j)} + *after(j));
    }
    return sum;
}

// out[i] = (w0 c[i] + sum_j w_j (c[i - 4 j] + c[i + 4 j])) / 2^kWeightBits, rounded: the pass
// along a row whose pixels (4 values each) extend `reach` pixels either side of `centre`.
TSN_IMAGING_WIDE_VECTOR_CLONES
void fixedGaussianAlongRow(const std::int16_t* centre, std::int16_t* __restrict out,
                           std::size_t count, const std::int32_t* weights, std::size_t reach) {
    std::size_t i = 0;
    const auto pass = [&]<std::size_t kVectors>() {
        const std::int16_t* c = centre + i;
        FixedGaussianSums sums[kVectors];
        fixedGaussianSums<kVectors>(
            sums, c, weights, reach, kFixedGaussianRowHalf,
            [c](std::size_t j) { return c - j * kFixedGaussianStep; },
            [c](std::size_t j) { return c + j * kFixedGaussianStep; });
        for (std::size_t v = 0; v < kVectors; ++v) {
            const FixedGaussianValues values =
                __builtin_convertvector(sums[v] >> FixedGaussian::kWeightBits, FixedGaussianValues);
            std::memcpy(out + i + v * kFixedGaussianLanes, &values, sizeof(values));
        }
        i += kVectors * kFixedGaussianLanes;
    };
    while (i + kFixedGaussianWide * kFixedGaussianLanes <= count) {
        pass.template operator()<kFixedGaussianWide>();
    }
    while (i + kFixedGaussianLanes <= count) {
        pass.template operator()<1>();
    }
    for (; i < count; ++i) {
        const std::int16_t* c = centre + i;
        out[i] = static_cast<std::int16_t>(
            fixedGaussianSum(
                c, weights, reach, kFixedGaussianRowHalf,
                [c](std::size_t j) { return c - j * kFixedGaussianStep; },
                [c](std::size_t j) { return c + j * kFixedGaussianStep; }) >>
            FixedGaussian::kWeightBits);
    }
}

// The pass down the columns over `count` values (whole pixels) into premultiplied 8-bit pixels:
// levels clamped to 0 ... 255, colour at most alpha, red and blue swapped for B, G, R, A bytes.
template <bool kBgr>
[[gnu::always_inline]] inline void
fixedGaussianDown(const std::int16_t* const* rows, std::uint8_t* __restrict out, std::size_t from,
                  std::size_t count, const std::int32_t* weights, std::size_t reach) {
    std::size_t i = from;
    const auto pass = [&]<std::size_t kVectors>() {
        FixedGaussianSums sums[kVectors];
        fixedGaussianSums<kVectors>(
            sums, rows[reach] + i, weights, reach, kFixedGaussianLevelHalf,
            [rows, reach, i](std::size_t j) { return rows[reach - j] + i; },
            [rows, reach, i](std::size_t j) { return rows[reach + j] + i; });
        for (std::size_t v = 0; v < kVectors; ++v) {
            FixedGaussianSums level = sums[v] >> kFixedGaussianLevelShift;
            level = level > 0 ? level : 0;
            level = level < 255 ? level : 255;
            // Four pixels: each channel of the four as one vector, colour at most alpha, then
            // one little-endian word a pixel.
            const FixedGaussianWords a = __builtin_shufflevector(level, level, 3, 7, 11, 15);
            FixedGaussianWords r = __builtin_shufflevector(level, level, 0, 4, 8, 12);
            FixedGaussianWords g = __builtin_shufflevector(level, level, 1, 5, 9, 13);
            FixedGaussianWords b = __builtin_shufflevector(level, level, 2, 6, 10, 14);
            r = r < a ? r : a;
            g = g < a ? g : a;
            b = b < a ? b : a;
            const FixedGaussianWords words =
                (kBgr ? b : r) | (g << 8) | ((kBgr ? r : b) << 16) | (a << 24);
            std::memcpy(out + i + v * kFixedGaussianLanes, &words, sizeof(words));
        }
        i += kVectors * kFixedGaussianLanes;
    };
    while (i + kFixedGaussianWide * kFixedGaussianLanes <= count) {
        pass.template operator()<kFixedGaussianWide>();
    }
    while (i + kFixedGaussianLanes <= count) {
        pass.template operator()<1>();
    }
    constexpr std::size_t red = kBgr ? 2 : 0;
    constexpr std::size_t blue = kBgr ? 0 : 2;
    for (; i < count; i += kFixedGaussianStep) {
        std::int32_t level[kFixedGaussianStep];
        for (std::size_t c = 0; c < kFixedGaussianStep; ++c) {
            const std::size_t at = i + c;
            level[c] =
                std::clamp(fixedGaussianSum(
                               rows[reach] + at, weights, reach, kFixedGaussianLevelHalf,
                               [rows, reach, at](std::size_t j) { return rows[reach - j] + at; },
                               [rows, reach, at](std::size_t j) { return rows[reach + j] + at; }) >>
                               kFixedGaussianLevelShift,
                           0, 255);
        }
        const std::int32_t a = level[3];
        out[i + red] = static_cast<std::uint8_t>(std::min(level[0], a));
        out[i + 1] = static_cast<std::uint8_t>(std::min(level[1], a));
        out[i + blue] = static_cast<std::uint8_t>(std::min(level[2], a));
        out[i + 3] = static_cast<std::uint8_t>(a);
    }
}

TSN_IMAGING_WIDE_VECTOR_CLONES
void fixedGaussianDownToBgra(const std::int16_t* const* rows, std::uint8_t* __restrict out,
                             std::size_t from, std::size_t count, const std::int32_t* weights,
                             std::size_t reach) {
    fixedGaussianDown<true>(rows, out, from, count, weights, reach);
}

TSN_IMAGING_WIDE_VECTOR_CLONES
void fixedGaussianDownToRgba(const std::int16_t* const* rows, std::uint8_t* __restrict out,
                             std::size_t from, std::size_t count, const std::int32_t* weights,
                             std::size_t reach) {
    fixedGaussianDown<false>(rows, out, from, count, weights, reach);
}

#if TSN_FIXED_GAUSSIAN_AVX2
// The same passes with AVX2's 16-bit multiply-adds: each step pairs the value j back with the
// value j ahead (and the centre with 0), so one vpmaddwd gives w_j (before + after) for eight
// values in 32 bits, with no widening of the values first. The sums are the generic passes'
// sums exactly. Each returns how many values it did (whole vectors); the generic code does the
// rest.

// The weight pairs of a kernel reaching kReach pixels, each spread over a vector.
template <std::size_t kReach> struct FixedGaussianMaddWeights { __m256i w[kReach + 1]; };

template <std::size_t kReach>
[[gnu::target("avx2"), gnu::always_inline]] inline FixedGaussianMaddWeights<kReach>
fixedGaussianMaddWeights(const std::int32_t* pairs) {
    FixedGaussianMaddWeights<kReach> weights;
    for (std::size_t j = 0; j <= kReach; ++j) {
        weights.w[j] = _mm256_set1_epi32(pairs[j]);
    }
    return weights;
}

// The sums of the sixteen values from `centre` on, in two halves as vpunpck{l,h}wd order them
// (values 0-3 and 8-11, then 4-7 and 12-15), plus `half`. The reach is a constant, so the steps
// unroll and the weights stay in registers.
//
// kPaired: the values are at most 255 x 16 (rows of bytes), so the two values of a step fit 16
// bits when added first: each vpmaddwd then takes two steps, w_j (before + after) and
// w_k (before + after) (the centre paired with step 1), with the weights of FixedGaussian's
// m_sumPairs. Half the multiply-adds and interleavings, the same sums.
template <std::size_t kReach, bool kPaired, typename Before, typename After>
[[gnu::target("avx2"), gnu::always_inline]] inline void
fixedGaussianMaddSums(__m256i& low, __m256i& high, const std::int16_t* centre,
                      const FixedGaussianMaddWeights<kReach>& weights, std::int32_t half,
                      Before before, After after) {
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (kPaired) {
        __m256i terms[kReach + 2];
        terms[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre));
        for (std::size_t j = 1; j <= kReach; ++j) {
            terms[j] =
                _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(before(j))),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(after(j))));
        }
        terms[kReach + 1] = zero;
        low = _mm256_set1_epi32(half);
        high = low;
        for (std::size_t k = 0; 2 * k <= kReach; ++k) {
            const __m256i& first = terms[2 * k];
            const __m256i& second = terms[2 * k + 1];
            low = _mm256_add_epi32(
                low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights.w[k]));
            high = _mm256_add_epi32(
                high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights.w[k]));
        }
        return;
    }
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre));
    low = _mm256_add_epi32(_mm256_set1_epi32(half),
                           _mm256_madd_epi16(_mm256_unpacklo_epi16(c, zero), weights.w[0]));
    high = _mm256_add_epi32(_mm256_set1_epi32(half),
                            _mm256_madd_epi16(_mm256_unpackhi_epi16(c, zero), weights.w[0]));
    for (std::size_t j = 1; j <= kReach; ++j) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before(j)));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(after(j)));
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(b, a), weights.w[j]));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(b, a), weights.w[j]));
    }
}

// Calls fn(std::integral_constant<std::size_t, reach>) for the reaches of the narrow blur (1 to
// kFixedGaussianMaddMaxReach); 0 (nothing done) for wider kernels, left to the generic code.
constexpr std::size_t kFixedGaussianMaddMaxReach = 8;
template <typename Fn, std::size_t... kBelow>
std::size_t fixedGaussianWithReach(std::size_t reach, const Fn& fn,
                                   std::index_sequence<kBelow...> /*reaches - 1*/) {
    std::size_t done = 0;
    static_cast<void>(((reach == kBelow + 1 &&
                        ((done = fn(std::integral_constant<std::size_t, kBelow + 1>{})), true)) ||
                       ...));
    return done;
}
template <typename Fn> std::size_t fixedGaussianWithReach(std::size_t reach, const Fn& fn) {
    return fixedGaussianWithReach(reach, fn,
                                  std::make_index_sequence<kFixedGaussianMaddMaxReach>{});
}

template <std::size_t kReach, bool kPaired>
[[gnu::target("avx2")]] std::size_t fixedGaussianAlongRowAvx2(const std::int16_t* centre,
                                                              std::int16_t* out, std::size_t count,
                                                              const std::int32_t* pairs) {
    const FixedGaussianMaddWeights<kReach> weights = fixedGaussianMaddWeights<kReach>(pairs);
    std::size_t i = 0;
    for (; i + kFixedGaussianLanes <= count; i += kFixedGaussianLanes) {
        const std::int16_t* c = centre + i;
        __m256i low;
        __m256i high;
        fixedGaussianMaddSums<kReach, kPaired>(
            low, high, c, weights, kFixedGaussianRowHalf,
            [c](std::size_t j) { return c - j * kFixedGaussianStep; },
            [c](std::size_t j) { return c + j * kFixedGaussianStep; });
        // Packing puts the halves back in order.
        const __m256i values =
            _mm256_packs_epi32(_mm256_srai_epi32(low, FixedGaussian::kWeightBits),
                               _mm256_srai_epi32(high, FixedGaussian::kWeightBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), values);
    }
    return i;
}

// Sixteen values summed down the columns as 16-bit levels (saturated, in order).
template <std::size_t kReach, bool kPaired>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
fixedGaussianMaddLevels(const std::int16_t* const* rows, std::size_t at,
                        const FixedGaussianMaddWeights<kReach>& weights) {
    __m256i low;
    __m256i high;
    fixedGaussianMaddSums<kReach, kPaired>(
        low, high, rows[kReach] + at, weights, kFixedGaussianLevelHalf,
        [rows, at](std::size_t j) { return rows[kReach - j] + at; },
        [rows, at](std::size_t j) { return rows[kReach + j] + at; });
    return _mm256_packs_epi32(_mm256_srai_epi32(low, kFixedGaussianLevelShift),
                              _mm256_srai_epi32(high, kFixedGaussianLevelShift));
}

template <std::size_t kReach, bool kPaired>
[[gnu::target("avx2")]] std::size_t
fixedGaussianDownAvx2(const std::int16_t* const* rows, std::uint8_t* out, std::size_t from,
                      std::size_t count, const std::int32_t* pairs, bool bgr) {
    const FixedGaussianMaddWeights<kReach> weights = fixedGaussianMaddWeights<kReach>(pairs);
    // Within each pixel: red and blue swapped (or not), and alpha spread over the four bytes.
    const __m256i order =
        bgr ? _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                               5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
            : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                               5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i alpha = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,
                                           3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    constexpr std::size_t kValues = 2 * kFixedGaussianLanes;
    std::size_t i = from;
    for (; i + kValues <= count; i += kValues) {
        const __m256i first = fixedGaussianMaddLevels<kReach, kPaired>(rows, i, weights);
        const __m256i second =
            fixedGaussianMaddLevels<kReach, kPaired>(rows, i + kFixedGaussianLanes, weights);
        // Levels clamped to 0 ... 255 by the packing, which interleaves the two halves by
        // 128-bit lanes; the permutation puts the eight pixels back in order.
        __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
        bytes = _mm256_shuffle_epi8(bytes, order);
        bytes = _mm256_min_epu8(bytes, _mm256_shuffle_epi8(bytes, alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    return i;
}

// Bytes to fixed point four pixels at a time; returns the pixels done.
[[gnu::target("avx2")]] std::size_t fixedGaussianBytesToFixedAvx2(const std::uint8_t* in,
                                                                  std::int16_t* out,
                                                                  std::size_t pixels, bool bgr) {
    const __m128i order = bgr ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                              : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::size_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x)), order);
        const __m256i values = _mm256_slli_epi16(_mm256_cvtepu8_epi16(bytes), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), values);
    }
    return x;
}
#endif
} // namespace

bool FixedGaussian::suits(double sigma, PixelFormat format) {
    return sigma > 0.0 && sigma < Blur::kRecursiveFromSigma &&
           (format == PixelFormat::Rgba8Premultiplied || format == PixelFormat::Bgra8Premultiplied);
}

FixedGaussian::FixedGaussian(double sigma) {
    const std::vector<double> kernel = Blur::gaussianWeights(sigma);
    constexpr double kTotal = 1 << kWeightBits;
    m_weights.resize(std::max<std::size_t>(kernel.size(), 1));
    std::int32_t sides = 0;
    for (std::size_t j = 1; j < kernel.size(); ++j) {
        m_weights[j] = static_cast<std::int32_t>(std::lround(kernel[j] * kTotal));
        sides += 2 * m_weights[j];
    }
    // The centre takes what rounding left, so the weights sum to exactly one.
    m_weights[0] = static_cast<std::int32_t>(kTotal) - sides;
    // Each weight fits 16 bits (at most 1 << kWeightBits); the centre pairs with 0.
    m_pairs.resize(m_weights.size());
    for (std::size_t j = 0; j < m_weights.size(); ++j) {
        const auto w = static_cast<std::uint32_t>(m_weights[j]);
        m_pairs[j] = static_cast<std::int32_t>(j == 0 ? w : w | (w << 16));
    }
    m_sumPairs.assign(m_weights.size(), 0);
    for (std::size_t k = 0; 2 * k < m_weights.size(); ++k) {
        const auto low = static_cast<std::uint32_t>(m_weights[2 * k]);
        const auto high =
            2 * k + 1 < m_weights.size() ? static_cast<std::uint32_t>(m_weights[2 * k + 1]) : 0u;
        m_sumPairs[k] = static_cast<std::int32_t>(low | (high << 16));
    }
}

void FixedGaussian::alongRow(const float* in, std::size_t width, std::size_t first,
                             std::size_t count, std::int16_t* out, std::int16_t* scratch) const {
    fixedGaussianToFixed(in, scratch + static_cast<std::size_t>(reach()) * kFixedGaussianStep,
                         width * kFixedGaussianStep);
    filterRow(scratch, width, first, count, out, false);
}

void FixedGaussian::alongRowBytes(const std::uint8_t* in, bool bgr, std::size_t width,
                                  std::size_t first, std::size_t count, std::int16_t* out,
                                  std::int16_t* scratch) const {
    std::int16_t* row = scratch + static_cast<std::size_t>(reach()) * kFixedGaussianStep;
    std::size_t done = 0;
#if TSN_FIXED_GAUSSIAN_AVX2
    if (hasAvx2()) {
        done = fixedGaussianBytesToFixedAvx2(in, row, width, bgr);
    }
#endif
    if (bgr) {
        fixedGaussianBytesToFixed<true>(in, row, done, width);
    } else {
        fixedGaussianBytesToFixed<false>(in, row, done, width);
    }
    filterRow(scratch, width, first, count, out, true);
}

void FixedGaussian::filterRow(std::int16_t* scratch, std::size_t width, std::size_t first,
                              std::size_t count, std::int16_t* out, bool fromBytes) const {
    const std::size_t radius = static_cast<std::size_t>(reach());
    std::int16_t* row = scratch + radius * kFixedGaussianStep;
    // Beyond the edges the edge pixels repeat.
    for (std::size_t x = 1; x <= radius; ++x) {
        std::memcpy(row - x * kFixedGaussianStep, row, kFixedGaussianStep * sizeof(std::int16_t));
        std::memcpy(row + (width - 1 + x) * kFixedGaussianStep,
                    row + (width - 1) * kFixedGaussianStep,
                    kFixedGaussianStep * sizeof(std::int16_t));
    }
    const std::int16_t* centre = row + first * kFixedGaussianStep;
    const std::size_t values = count * kFixedGaussianStep;
    std::size_t done = 0;
#if TSN_FIXED_GAUSSIAN_AVX2
    if (hasAvx2()) {
        done = fixedGaussianWithReach(radius, [&](auto reach) {
            return fromBytes ? fixedGaussianAlongRowAvx2<reach(), true>(centre, out, values,
                                                                        m_sumPairs.data())
                             : fixedGaussianAlongRowAvx2<reach(), false>(centre, out, values,
                                                                         m_pairs.data());
        });
    }
#endif
    fixedGaussianAlongRow(centre + done, out + done, values - done, m_weights.data(), radius);
}

void FixedGaussian::downColumns(const std::int16_t* const* rows, std::size_t outputs,
                                std::size_t count, std::uint8_t* out, std::size_t stride,
                                PixelFormat format, bool fromBytes) const {
    const std::size_t radius = static_cast<std::size_t>(reach());
    const std::size_t values = count * kFixedGaussianStep;
    const bool bgr = format == PixelFormat::Bgra8Premultiplied;
    for (std::size_t from = 0; from < values; from += kFixedGaussianStripValues) {
        const std::size_t to = std::min(values, from + kFixedGaussianStripValues);
        for (std::size_t o = 0; o < outputs; ++o) {
            const std::int16_t* const* window = rows + o;
            std::uint8_t* row = out + o * stride;
            std::size_t done = from;
#if TSN_FIXED_GAUSSIAN_AVX2
            if (hasAvx2()) {
                done = std::max(from, fixedGaussianWithReach(radius, [&](auto reach) {
                                    return fromBytes
                                               ? fixedGaussianDownAvx2<reach(), true>(
                                                     window, row, from, to, m_sumPairs.data(), bgr)
                                               : fixedGaussianDownAvx2<reach(), false>(
                                                     window, row, from, to, m_pairs.data(), bgr);
                                }));
            }
#endif
            if (bgr) {
                fixedGaussianDownToBgra(window, row, done, to, m_weights.data(), radius);
            } else {
                fixedGaussianDownToRgba(window, row, done, to, m_weights.data(), radius);
            }
        }
    }
}

} // namespace imaging
