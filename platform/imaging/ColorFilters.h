#pragma once

// The per-pixel operations (colour controls, colour matrix, exposure, gamma, tone curve, sepia,
// vignette, colour cube) run over a pixel buffer. Large areas are split over the worker pool.

#include "platform/imaging/Operation.h"
#include "platform/imaging/PixelBuffer.h"

#include <span>

namespace imaging {

class ColorFilters {
public:
    /// True for the operations this class runs (everything but blur, clamp and crop).
    static bool isPerPixel(const Operation& operation);

    /// True when the operation would change nothing and is skipped.
    static bool isNeutral(const Operation& operation);

    /// Where the pixels of a buffer sit in the image: `origin` is the image position of the
    /// buffer's pixel (0, 0); `extent` is the extent of the operation's input (the vignette is
    /// centred on it).
    struct Placement {
        int originX = 0;
        int originY = 0;
        Extent extent;
    };

    /// Applies a per-pixel operation to `area` (buffer coordinates, clipped to the buffer).
    /// Other operations are ignored.
    static void apply(PixelBuffer& buffer, const IntRect& area, const Operation& operation,
                      const Placement& placement);

    /// Applies a per-pixel operation to the whole buffer, the buffer being the whole input.
    static void apply(PixelBuffer& buffer, const Operation& operation);

    /// Applies colour controls one after the other to `area` (clipped to the buffer) in one
    /// pass: together they are one linear map of premultiplied colour.
    static void applyControls(PixelBuffer& buffer, const IntRect& area,
                              std::span<const ColorControls> sequence);
    /// The same over a whole buffer into a new one (one read of the source, one write).
    static PixelBuffer controlled(const PixelBuffer& source,
                                  std::span<const ColorControls> sequence);
};

} // namespace imaging
