#pragma once

// Runs a one-dimensional filter along every row and then every column of a pixel buffer.
//
// A filter sees "lanes": independent float sequences laid side by side, so that its inner
// loop runs over contiguous floats and vectorises. Along columns the lanes are a strip of a row
// (up to kMaxLanes floats). Along rows, a few rows are gathered into a transposed tile first
// (lane = row x channel), filtered the same way, and scattered back. Tiles and strips are
// spread over the worker pool. Pixels beyond the edges repeat the edge pixels.

#include "platform/imaging/PixelBuffer.h"

#include <cstddef>

namespace imaging {

class LineFilter {
public:
    virtual ~LineFilter() = default;

    /// Filters `lanes` sequences of `count` values. Value n of lane i is
    /// in[n * inStride + i]; results go to out[n * outStride + i] (never overlapping `in`).
    /// Values before 0 and after count - 1 repeat the first and last value.
    virtual void run(const float* in, std::size_t inStride, float* out, std::size_t outStride,
                     std::size_t count, std::size_t lanes) const = 0;
};

class SeparableFilter {
public:
    /// Widest set of lanes handed to a LineFilter.
    static constexpr std::size_t kMaxLanes = 256;
    /// Rows gathered into one tile for the pass along rows.
    static constexpr std::size_t kTileRows = 8;

    /// Filters every row with `alongRows`, then every column with `alongColumns`, in place.
    static void apply(PixelBuffer& buffer, const LineFilter& alongRows,
                      const LineFilter& alongColumns);

    /// Floats of scratch space filterRowTile needs for rows `width` pixels wide.
    static std::size_t rowTileScratchFloats(std::size_t width) {
        return 2 * width * kTileRows * PixelBuffer::kChannels;
    }
    /// Filters `count` (1 to kTileRows) rows of `width` pixels along the rows: row k is read
    /// from in + k x inStride and written to out + k x outStride (floats; in and out may be the
    /// same rows). `scratch` holds rowTileScratchFloats(width) floats. One thread.
    static void filterRowTile(const float* in, std::size_t inStride, float* out,
                              std::size_t outStride, std::size_t width, std::size_t count,
                              const LineFilter& alongRows, float* scratch);
};

} // namespace imaging
