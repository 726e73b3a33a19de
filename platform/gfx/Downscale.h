#pragma once

// Shrinking pictures well and fast. A separable Catmull-Rom filter (the kernel Cairo's best
// filter uses) whose support widens with the reduction, so every source pixel counts and fine
// detail averages out instead of aliasing. It works on the premultiplied 8-bit pixels in fixed
// point (14-bit weights, a 16-bit intermediate), rows first and then columns, in bands of
// output rows spread over the thread pool. Edges repeat their last pixel (Cairo's PAD extend).
// Safe to call from any thread, nested in pool work too.

#include "platform/gfx/PixelBuffer.h"

#include <memory>
#include <optional>

namespace gfx {

/// True when `downscalePixels` takes width x height from a source of sourceWidth x
/// sourceHeight: both sides positive and neither larger than the source's.
bool isDownscale(int sourceWidth, int sourceHeight, int width, int height);

/// `source` resampled to width x height (see isDownscale); its opacity is kept. Nothing for a
/// size that is not a downscale, an empty source, or when memory runs out.
std::optional<PixelBuffer> downscalePixels(const PixelBuffer& source, int width, int height);

/// `source` shrunk by a whole `factor` (at least 2) by averaging each factor x factor block (a
/// box filter; the last block of a row or column takes the pixels that remain), to
/// ceil(width / factor) x ceil(height / factor); its opacity is kept. Much cheaper per source
/// pixel than a convolution, and as good for a shrink by that factor. Nothing for a factor
/// below 2 or above kLargestBoxFactor, an empty source, or when memory runs out.
std::optional<PixelBuffer> boxReducedPixels(const PixelBuffer& source, int factor);
/// The largest factor boxReducedPixels takes (a block's sums must fit 32 bits).
inline constexpr int kLargestBoxFactor = 1024;

/// A shrink that runs while its source is still being written from top to bottom (a decoder
/// filling it): each band of output rows is resampled on the thread pool as soon as the source
/// rows it reads are final, so the result is ready soon after the last source row is. The
/// pixels equal downscalePixels' exactly. The writer's thread drives it; the source must outlive
/// it and rows reported final must not change again.
class DownscaleStream {
public:
    /// A stream from `source` (all of its rows still to come) to width x height. Nothing where
    /// downscalePixels would give nothing, where it would shrink in steps (a picture squeezed
    /// to very few rows: use it once the source is whole), or when memory runs out.
    static std::unique_ptr<DownscaleStream> start(const PixelBuffer& source, int width, int height);
    /// Drops the bands not started and waits for those in progress.
    ~DownscaleStream();
    DownscaleStream(const DownscaleStream&) = delete;
    DownscaleStream& operator=(const DownscaleStream&) = delete;

    /// Source rows [0, rows) are final: the bands that read no further go to the pool.
    void sourceRowsDone(int rows);
    /// Every source row is final: the bands still waiting are resampled on the calling thread,
    /// those in progress awaited. The result, or nothing when memory ran out. Once only.
    std::optional<PixelBuffer> finish();

private:
    struct State;

    explicit DownscaleStream(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    /// The first band not yet handed to the pool.
    int m_nextBand = 0;
};

} // namespace gfx
