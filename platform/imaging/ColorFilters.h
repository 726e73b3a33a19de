#pragma once

// The per-pixel operations (colour controls, colour matrix, exposure, gamma, tone curve, sepia,
// vignette, colour cube) run over a pixel buffer. Large areas are split over the worker pool.

#include "platform/imaging/Operation.h"
#include "platform/imaging/PixelBuffer.h"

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
};

} // namespace imaging
