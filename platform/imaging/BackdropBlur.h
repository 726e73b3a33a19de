#pragma once

// The blurred, tinted backdrop behind translucent panels (the dark blur effect): three box
// passes approximating a Gaussian (cost independent of the radius), then a tint composited
// over the result. Edges repeat, so the panel's border does not darken.

#include "platform/imaging/PixelBuffer.h"

namespace imaging {

class BackdropBlur {
public:
    struct Style {
        /// Standard deviation of the blur, in pixels.
        double sigma = 0.0;
        /// Premultiplied colour drawn over the blurred backdrop (source-over).
        Rgba tint;
    };

    /// The dark panel look at a given screen scale (pixels per point): a 15-point blur under a
    /// 11 % grey at 73 % opacity.
    static Style dark(double scale);

    /// Blurs `backdrop` in place and composites the style's tint over it.
    static void apply(PixelBuffer& backdrop, const Style& style);
};

} // namespace imaging
