#pragma once

// The narrow Gaussian (a direct kernel) for renders that end in 8-bit pixels, in 16-bit fixed
// point: float rows (or the bytes of an 8-bit source, read as they are) are turned into 16-bit
// values, filtered along the row with integer weights,
// and the rows are then summed down the columns straight into 8-bit premultiplied pixels.
//
// Values are kept with 16 steps per 8-bit level (kUnit per 1.0), which leaves headroom for
// values a filter pushed outside [0, 1] (about -8 to +8; beyond that they are clamped before
// the blur). Weights are the sampled Gaussian rounded to 1/16384, summing to exactly 16384, so
// a uniform picture stays uniform. The result is within one 8-bit level of the exact Gaussian
// of the float values rounded to bytes, and within a tenth of a level on average.
//
// The rows between the passes are half the size of float rows, and the arithmetic is integer
// work written as vectors (sums of 16 values at a time). Used for sigmas below
// Blur::kRecursiveFromSigma; wider blurs keep the recursive float filter.

#include "platform/imaging/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

class FixedGaussian {
public:
    /// Fixed-point steps per 1.0 (16 per 8-bit level).
    static constexpr int kUnit = 255 * 16;
    /// Bits of the weights: they sum to 1 << kWeightBits.
    static constexpr int kWeightBits = 14;

    /// True when a blur of `sigma` into `format` takes this road: a direct kernel (sigma > 0 and
    /// below the recursive filter's start) into premultiplied bytes.
    static bool suits(double sigma, PixelFormat format);

    explicit FixedGaussian(double sigma);

    /// Pixels the kernel reaches either side (Blur::gaussianReach).
    int reach() const { return static_cast<int>(m_weights.size()) - 1; }
    const std::vector<std::int32_t>& weights() const { return m_weights; }

    /// Int16 values of scratch space alongRow needs for rows of `width` pixels.
    std::size_t rowScratch(std::size_t width) const {
        return (width + 2 * static_cast<std::size_t>(reach())) * PixelBuffer::kChannels;
    }

    /// Filters one row of `width` float pixels along the row (edge pixels repeat) and writes the
    /// `count` pixels from `first` on as fixed-point values to `out` (4 x count values).
    /// `scratch` holds rowScratch(width) values.
    void alongRow(const float* in, std::size_t width, std::size_t first, std::size_t count,
                  std::int16_t* out, std::int16_t* scratch) const;
    /// The same for a row of 8-bit premultiplied pixels, read straight (a byte is 16 steps):
    /// R, G, B, A bytes, or B, G, R, A when `bgr` (the values come out in R, G, B, A order
    /// either way). Gives the values alongRow gives for the floats of the same bytes.
    void alongRowBytes(const std::uint8_t* in, bool bgr, std::size_t width, std::size_t first,
                       std::size_t count, std::int16_t* out, std::int16_t* scratch) const;

    /// Sums rows down the columns for `outputs` consecutive output rows of `count`
    /// fixed-point pixels: output row o is centred on rows[o + reach] and takes rows[o] ...
    /// rows[o + 2 reach] (the caller repeats edge rows), so `rows` holds outputs + 2 reach
    /// pointers. Writes output row o as `count` 8-bit pixels in `format` (premultiplied: colour
    /// clamped to alpha) at out + o x stride. The work goes in strips of columns, each summed
    /// for every output row while its rows are in the cache.
    /// `fromBytes`: every value in the rows came from alongRowBytes (none above 255 x 16),
    /// which lets the sums take a shorter road to the same result.
    void downColumns(const std::int16_t* const* rows, std::size_t outputs, std::size_t count,
                     std::uint8_t* out, std::size_t stride, PixelFormat format,
                     bool fromBytes = false) const;

private:
    /// The pass along a row whose `width` fixed-point pixels start `reach` pixels into
    /// `scratch` (the edges are filled in here).
    /// `fromBytes`: the values are at most 255 x 16.
    void filterRow(std::int16_t* scratch, std::size_t width, std::size_t first, std::size_t count,
                   std::int16_t* out, bool fromBytes) const;

    /// Weights for offsets 0 ... reach; w0 + 2 (w1 + ... + w_reach) == 1 << kWeightBits.
    std::vector<std::int32_t> m_weights;
    /// The weights as pairs of 16-bit values (w_j, w_j), the centre as (w0, 0).
    std::vector<std::int32_t> m_pairs;
    /// The weights two steps a pair, (w0, w1), (w2, w3), ... (0 past the last), for values
    /// small enough to add up in 16 bits first; as long as m_pairs.
    std::vector<std::int32_t> m_sumPairs;
};

} // namespace imaging
