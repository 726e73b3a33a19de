#include "platform/gfx/Downscale.h"

#include "platform/base/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

/// Fixed-point weights: 1.0 is 1 << 14, so a weight (at most 1) fits 16 bits with its sign.
constexpr int kDownscaleWeightBits = 14;
/// The intermediate keeps 6 bits below the 8-bit value: 255 << 6 and the filter's overshoot
/// stay well inside 16 bits.
constexpr int kDownscaleFractionBits = 6;
constexpr int kDownscaleRowShift = kDownscaleWeightBits - kDownscaleFractionBits;
constexpr int kDownscaleColumnShift = kDownscaleWeightBits + kDownscaleFractionBits;
/// The most memory one thread's filtered rows may take (see downscalePixels).
constexpr double kDownscaleMaxRingBytes = 16.0 * 1024 * 1024;
/// Output rows of one band (the pool's threads take runs of bands).
constexpr int kDownscaleBandRows = 32;
/// Output rows of one band of a stream. Each band filters the source rows it shares with the
/// band above again: larger bands waste less, smaller ones leave less for the end.
constexpr int kDownscaleStreamBandRows = 64;

/// Catmull-Rom (Keys, a = -1/2): sharp, with small negative lobes, radius 2.
double catmullRom(double x) {
    x = std::abs(x);
    if (x < 1) {
        return (1.5 * x - 2.5) * x * x + 1;
    }
    if (x < 2) {
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    }
    return 0;
}

/// The filter along one axis: for each output index, `taps` weights (summing to 1 << 14) of the
/// source indices first[i] ... first[i] + taps - 1, all inside the source.
struct DownscaleAxis {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::int16_t> weights;
    /// The weights again as pairs (w[2k] low, w[2k+1] high; a zero after an odd last one), as
    /// the vector code multiplies them.
    std::vector<std::int32_t> pairs;
    int pairCount() const { return (taps + 1) / 2; }
};

DownscaleAxis downscaleAxis(int from, int to) {
    DownscaleAxis axis;
    const double scale = static_cast<double>(from) / to;
    // The kernel stretched by the reduction: each output pixel gathers what its own footprint
    // and the kernel's reach around it cover (at scale 1 this is plain interpolation).
    const double stretch = std::max(1.0, scale);
    const double radius = 2 * stretch;
    axis.taps = std::min(from, static_cast<int>(std::floor(2 * radius)) + 2);
    axis.first.resize(static_cast<std::size_t>(to));
    axis.weights.assign(static_cast<std::size_t>(to) * axis.taps, 0);
    std::vector<double> raw;
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int low = static_cast<int>(std::ceil(centre - radius));
        const int high = static_cast<int>(std::floor(centre + radius));
        const int first = std::min(std::max(0, low), from - axis.taps);
        raw.assign(static_cast<std::size_t>(axis.taps), 0.0);
        double sum = 0;
        for (int j = low; j <= high; ++j) {
            const double w = catmullRom((j - centre) / stretch);
            // Outside the source the edge pixel repeats: its weight goes to the edge.
            const int at = std::clamp(j, 0, from - 1) - first;
            raw[static_cast<std::size_t>(at)] += w;
            sum += w;
        }
        std::int16_t* out = axis.weights.data() + static_cast<std::size_t>(i) * axis.taps;
        int total = 0;
        int largest = 0;
        for (int k = 0; k < axis.taps; ++k) {
            const double w = sum != 0 ? raw[static_cast<std::size_t>(k)] / sum : (k == 0);
            out[k] = static_cast<std::int16_t>(std::lround(w * (1 << kDownscaleWeightBits)));
            total += out[k];
            if (out[k] > out[largest]) {
                largest = k;
            }
        }
        // Rounding must not brighten or darken a flat area: the weights sum to exactly one.
        out[largest] =
            static_cast<std::int16_t>(out[largest] + (1 << kDownscaleWeightBits) - total);
        axis.first[static_cast<std::size_t>(i)] = first;
    }
    const int pairs = axis.pairCount();
    axis.pairs.resize(static_cast<std::size_t>(to) * pairs);
    for (int i = 0; i < to; ++i) {
        const std::int16_t* w = axis.weights.data() + static_cast<std::size_t>(i) * axis.taps;
        for (int k = 0; k < pairs; ++k) {
            const auto lowWeight = static_cast<std::uint16_t>(w[2 * k]);
            const auto highWeight =
                static_cast<std::uint16_t>(2 * k + 1 < axis.taps ? w[2 * k + 1] : 0);
            axis.pairs[static_cast<std::size_t>(i) * pairs + k] = static_cast<std::int32_t>(
                lowWeight | (static_cast<std::uint32_t>(highWeight) << 16));
        }
    }
    return axis;
}

std::int16_t saturatedSample(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

/// One source row filtered along x into `out` (4 samples per output pixel, 6 fraction bits).
void downscaleRow(const std::uint32_t* src, std::int16_t* out, const DownscaleAxis& axis,
                  int width) {
    const int taps = axis.taps;
    int x = 0;
#if defined(__SSE2__)
    const int pairs = axis.pairCount();
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kDownscaleRowShift - 1));
    for (; x < width; ++x) {
        const std::uint32_t* s = src + axis.first[static_cast<std::size_t>(x)];
        const std::int32_t* w = axis.pairs.data() + static_cast<std::size_t>(x) * pairs;
        __m128i sum = zero;
        int k = 0;
        for (; k + 1 < taps; k += 2) {
            // Two pixels: b0 g0 r0 a0 b1 g1 r1 a1 as 16-bit, then channel by channel in pairs.
            __m128i both =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k)), zero);
            both = _mm_unpacklo_epi16(both, _mm_unpackhi_epi64(both, both));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(both, _mm_set1_epi32(w[k / 2])));
        }
        if (k < taps) {
            __m128i one = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(s[k])), zero);
            one = _mm_unpacklo_epi16(one, zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(w[k / 2])));
        }
        sum = _mm_srai_epi32(_mm_add_epi32(sum, round), kDownscaleRowShift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packs_epi32(sum, sum));
    }
#endif
    for (; x < width; ++x) {
        const std::uint32_t* s = src + axis.first[static_cast<std::size_t>(x)];
        const std::int16_t* w = axis.weights.data() + static_cast<std::size_t>(x) * taps;
        std::int32_t sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += static_cast<std::int32_t>((s[k] >> (8 * c)) & 0xFF) * w[k];
            }
        }
        for (int c = 0; c < 4; ++c) {
            out[4 * x + c] =
                saturatedSample((sum[c] + (1 << (kDownscaleRowShift - 1))) >> kDownscaleRowShift);
        }
    }
}

std::uint32_t downscaleFinishPixel(const std::int32_t sum[4], bool opaque) {
    std::uint32_t channel[4];
    for (int c = 0; c < 4; ++c) {
        const std::int32_t v =
            (sum[c] + (1 << (kDownscaleColumnShift - 1))) >> kDownscaleColumnShift;
        channel[c] = static_cast<std::uint32_t>(std::clamp(v, 0, 255));
    }
    // Premultiplied: a colour never exceeds its alpha (the lobes can push it past).
    const std::uint32_t alpha = opaque ? 255 : channel[3];
    return std::min(channel[0], alpha) | (std::min(channel[1], alpha) << 8) |
           (std::min(channel[2], alpha) << 16) | (alpha << 24);
}

/// One output row from the filtered rows `rows` (the axis's taps for `y`, in order).
void downscaleColumn(const std::int16_t* const* rows, std::uint32_t* out, const DownscaleAxis& axis,
                     int y, int width, bool opaque) {
    const int taps = axis.taps;
    const std::int16_t* w = axis.weights.data() + static_cast<std::size_t>(y) * taps;
    int x = 0;
#if defined(__SSE2__)
    const int pairs = axis.pairCount();
    const std::int32_t* wp = axis.pairs.data() + static_cast<std::size_t>(y) * pairs;
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kDownscaleColumnShift - 1));
    const __m128i opaqueAlpha = _mm_set1_epi32(opaque ? static_cast<int>(0xFF000000u) : 0);
    for (; x + 2 <= width; x += 2) {
        // Two pixels (8 samples) at a time, rows taken in pairs.
        __m128i low = zero;
        __m128i high = zero;
        const std::size_t at = 4 * static_cast<std::size_t>(x);
        int k = 0;
        for (; k + 1 < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + at));
            const __m128i weight = _mm_set1_epi32(wp[k / 2]);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weight));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weight));
        }
        if (k < taps) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at));
            const __m128i weight = _mm_set1_epi32(wp[k / 2]);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), weight));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), weight));
        }
        low = _mm_srai_epi32(_mm_add_epi32(low, round), kDownscaleColumnShift);
        high = _mm_srai_epi32(_mm_add_epi32(high, round), kDownscaleColumnShift);
        const __m128i words = _mm_packs_epi32(low, high);
        __m128i pixels = _mm_or_si128(_mm_packus_epi16(words, words), opaqueAlpha);
        // Premultiplied: a colour never exceeds its alpha (the lobes can push it past).
        __m128i alpha = _mm_srli_epi32(pixels, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        pixels = _mm_min_epu8(pixels, alpha);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), pixels);
    }
#endif
    for (; x < width; ++x) {
        std::int32_t sum[4] = {0, 0, 0, 0};
        const std::size_t at = 4 * static_cast<std::size_t>(x);
        for (int k = 0; k < taps; ++k) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += static_cast<std::int32_t>(rows[k][at + c]) * w[k];
            }
        }
        out[x] = downscaleFinishPixel(sum, opaque);
    }
}

/// Both axes of one resample.
struct DownscalePlan {
    DownscaleAxis across;
    DownscaleAxis down;
    bool opaque = true;
};

DownscalePlan downscalePlan(const PixelBuffer& source, int width, int height) {
    return {downscaleAxis(source.width(), width), downscaleAxis(source.height(), height),
            source.isOpaque()};
}

/// The first source row after those that output rows [top, bottom) read.
int downscaleRowsNeeded(const DownscalePlan& plan, int bottom) {
    return plan.down.first[static_cast<std::size_t>(bottom - 1)] + plan.down.taps;
}

/// Output rows [top, bottom) of `out` from `source`. Each output row depends only on the plan
/// and the source, so any split into runs of rows gives the same pixels.
void downscaleRunOfRows(const PixelBuffer& source, PixelBuffer& out, const DownscalePlan& plan,
                        int top, int bottom) {
    // The source rows filtered along x, kept in a ring of as many rows as an output row reads
    // (small enough to stay in the cache): the rows an output row needs only move down, so
    // each is filtered once for this run of rows.
    const int width = out.width();
    const std::size_t stride = 4 * static_cast<std::size_t>(width);
    const int taps = plan.down.taps;
    const std::unique_ptr<std::int16_t[]> ring(
        new std::int16_t[static_cast<std::size_t>(taps) * stride]);
    std::vector<const std::int16_t*> rows(static_cast<std::size_t>(taps));
    int nextRow = 0;
    for (int y = top; y < bottom; ++y) {
        const int first = plan.down.first[static_cast<std::size_t>(y)];
        for (int r = std::max(nextRow, first); r < first + taps; ++r) {
            downscaleRow(source.row(r), ring.get() + static_cast<std::size_t>(r % taps) * stride,
                         plan.across, width);
        }
        nextRow = first + taps;
        for (int k = 0; k < taps; ++k) {
            rows[static_cast<std::size_t>(k)] =
                ring.get() + static_cast<std::size_t>((first + k) % taps) * stride;
        }
        downscaleColumn(rows.data(), out.row(y), plan.down, y, width, plan.opaque);
    }
}

/// The height of the step between when shrinking `source` straight to width x height would keep
/// too many filtered rows per thread (see downscalePixels); 0 when no step is needed.
int downscaleStepHeight(const PixelBuffer& source, int width, int height) {
    // Each thread keeps as many filtered rows as an output row reads: about four per source
    // row an output row covers. A wide picture squeezed to a few rows would need gigabytes;
    // it is squeezed in steps instead, each within the bound.
    const double ringBytes = (4.0 * source.height() / height + 2) * width * 8;
    if (ringBytes > kDownscaleMaxRingBytes) {
        const double rowsWithin = kDownscaleMaxRingBytes / (8.0 * width) - 2;
        const int between = static_cast<int>(std::ceil(4.0 * source.height() / rowsWithin));
        if (between > height && between < source.height()) {
            return between;
        }
    }
    return 0;
}

} // namespace

bool isDownscale(int sourceWidth, int sourceHeight, int width, int height) {
    return width >= 1 && height >= 1 && width <= sourceWidth && height <= sourceHeight;
}

std::optional<PixelBuffer> boxReducedPixels(const PixelBuffer& source, int factor) {
    if (source.isEmpty() || factor < 2 || factor > kLargestBoxFactor) {
        return std::nullopt;
    }
    const int width = (source.width() + factor - 1) / factor;
    const int height = (source.height() + factor - 1) / factor;
    auto out =
        PixelBuffer::create(width, height, source.opacity(), PixelBuffer::Fill::Uninitialized);
    if (!out) {
        return std::nullopt;
    }
    // A block's sum times round(2^32 / count), shifted down by 32: the rounded mean. The sums
    // (at most 255 x 1024^2 per channel) fit 32 bits.
    const auto reciprocal = [](std::uint64_t count) {
        return ((std::uint64_t{1} << 32) + count / 2) / count;
    };
    std::vector<std::uint32_t> sums;
    try {
        sums.resize(static_cast<std::size_t>(width) * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const int fullColumns = source.width() / factor;
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int top = y * factor;
        const int rows = std::min(factor, source.height() - top);
        for (int r = 0; r < rows; ++r) {
            const std::uint32_t* in = source.row(top + r);
            std::uint32_t* sum = sums.data();
            for (int x = 0; x < width; ++x, sum += 4) {
                const int columns = x < fullColumns ? factor : source.width() - x * factor;
                for (int c = 0; c < columns; ++c) {
                    const std::uint32_t pixel = *in++;
                    sum[0] += pixel & 0xFF;
                    sum[1] += (pixel >> 8) & 0xFF;
                    sum[2] += (pixel >> 16) & 0xFF;
                    sum[3] += pixel >> 24;
                }
            }
        }
        const std::uint64_t full = reciprocal(static_cast<std::uint64_t>(factor) * rows);
        std::uint32_t* target = out->row(y);
        const std::uint32_t* sum = sums.data();
        for (int x = 0; x < width; ++x, sum += 4) {
            const int columns = x < fullColumns ? factor : source.width() - x * factor;
            const std::uint64_t scale =
                columns == factor ? full : reciprocal(static_cast<std::uint64_t>(columns) * rows);
            const auto mean = [&](int channel) {
                return static_cast<std::uint32_t>((sum[channel] * scale + (1ull << 31)) >> 32);
            };
            target[x] = mean(0) | (mean(1) << 8) | (mean(2) << 16) | (mean(3) << 24);
        }
    }
    return out;
}

std::optional<PixelBuffer> downscalePixels(const PixelBuffer& source, int width, int height) {
    if (source.isEmpty() || !isDownscale(source.width(), source.height(), width, height)) {
        return std::nullopt;
    }
    if (const int between = downscaleStepHeight(source, width, height)) {
        const auto halfway = downscalePixels(source, width, between);
        return halfway ? downscalePixels(*halfway, width, height) : std::nullopt;
    }
    auto out =
        PixelBuffer::create(width, height, source.opacity(), PixelBuffer::Fill::Uninitialized);
    if (!out) {
        return std::nullopt;
    }
    try {
        const DownscalePlan plan = downscalePlan(source, width, height);
        const std::size_t bands =
            (static_cast<std::size_t>(height) + kDownscaleBandRows - 1) / kDownscaleBandRows;
        base::parallelFor(bands, [&](std::size_t begin, std::size_t end) {
            downscaleRunOfRows(source, *out, plan, static_cast<int>(begin) * kDownscaleBandRows,
                               std::min(height, static_cast<int>(end) * kDownscaleBandRows));
        });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return out;
}

// A band is resampled by whoever claims it first: the pool's helper job once the band's rows
// are final, or the writer's thread in finish() (so a pool busy elsewhere, or a writer that is
// itself a pool job, never waits for a job that cannot start). One helper at a time: the
// shrink costs a tenth of the decode, and more helpers would only take turns with the decoding
// thread on a small machine. The helper touches the source and the output only after claiming
// a band, and the stream's end claims every band left, so a helper that starts after the
// stream is gone finds nothing to do and leaves.
struct DownscaleStream::State {
    const PixelBuffer* source = nullptr;
    std::optional<PixelBuffer> out;
    DownscalePlan plan;
    int bands = 0;
    std::unique_ptr<std::atomic<bool>[]> claimed;
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;             // bands resampled or dropped
    bool outOfMemory = false; // a band could not take its filter rows
    int ready = 0;            // bands whose source rows are final
    bool helping = false;     // a helper job is queued or running

    int top(int band) const { return band * kDownscaleStreamBandRows; }
    int bottom(int band) const {
        return std::min(out->height(), (band + 1) * kDownscaleStreamBandRows);
    }
    bool claim(int band) { return !claimed[band].exchange(true, std::memory_order_acq_rel); }
    void run(int band) {
        bool failed = false;
        try {
            downscaleRunOfRows(*source, *out, plan, top(band), bottom(band));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        markDone(failed);
    }
    void markDone(bool failed) {
        std::lock_guard lock(mutex);
        outOfMemory = outOfMemory || failed;
        if (++done == bands) {
            allDone.notify_all();
        }
    }
    /// The helper job: resamples the ready bands nobody has claimed, until none is left.
    static void help(const std::shared_ptr<State>& state) {
        int band = 0;
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                while (band < state->ready && !state->claim(band)) {
                    ++band;
                }
                if (band >= state->ready) {
                    state->helping = false;
                    return;
                }
            }
            state->run(band);
        }
    }
    void claimRestAndWait(bool resample) {
        for (int band = 0; band < bands; ++band) {
            if (claim(band)) {
                if (resample) {
                    run(band);
                } else {
                    markDone(false);
                }
            }
        }
        std::unique_lock lock(mutex);
        allDone.wait(lock, [&] { return done == bands; });
    }
};

DownscaleStream::DownscaleStream(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<DownscaleStream> DownscaleStream::start(const PixelBuffer& source, int width,
                                                        int height) {
    if (source.isEmpty() || !isDownscale(source.width(), source.height(), width, height) ||
        downscaleStepHeight(source, width, height) != 0) {
        return nullptr;
    }
    try {
        auto state = std::make_shared<State>();
        state->out =
            PixelBuffer::create(width, height, source.opacity(), PixelBuffer::Fill::Uninitialized);
        if (!state->out) {
            return nullptr;
        }
        state->source = &source;
        state->plan = downscalePlan(source, width, height);
        state->bands = (height + kDownscaleStreamBandRows - 1) / kDownscaleStreamBandRows;
        state->claimed =
            std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(state->bands));
        return std::unique_ptr<DownscaleStream>(new DownscaleStream(std::move(state)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

DownscaleStream::~DownscaleStream() {
    if (m_state) {
        m_state->claimRestAndWait(false);
    }
}

void DownscaleStream::sourceRowsDone(int rows) {
    State& state = *m_state;
    int ready = m_nextBand;
    while (ready < state.bands && downscaleRowsNeeded(state.plan, state.bottom(ready)) <= rows) {
        ++ready;
    }
    if (ready == m_nextBand) {
        return;
    }
    m_nextBand = ready;
    std::lock_guard lock(state.mutex);
    state.ready = ready;
    if (!state.helping) {
        try {
            base::helpAsync([state = m_state] { State::help(state); });
            state.helping = true;
        } catch (const std::bad_alloc&) {
            // finish() resamples the bands itself
        }
    }
}

std::optional<PixelBuffer> DownscaleStream::finish() {
    if (!m_state) {
        return std::nullopt;
    }
    const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
    state->claimRestAndWait(true);
    if (state->outOfMemory) {
        return std::nullopt;
    }
    return std::move(state->out);
}

} // namespace gfx
