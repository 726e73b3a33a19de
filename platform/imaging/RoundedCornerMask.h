#pragma once

// Clipping pixels to a rounded rectangle with anti-aliased edges.

#include "platform/imaging/PixelBuffer.h"

namespace imaging {

class RoundedCornerMask {
public:
    /// A rectangle in pixel coordinates (fractions allowed).
    struct Rect {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
    };

    /// Multiplies every pixel (all four premultiplied channels) by its coverage of `rect` with
    /// corners of `radius` pixels (clamped to half the shorter side). Coverage is estimated from
    /// the signed distance of the pixel centre to the outline: 1 at half a pixel inside, 0 at
    /// half a pixel outside, linear between. Pixels outside the rectangle become transparent.
    static void apply(PixelBuffer& buffer, const Rect& rect, double radius);

    /// The same with the buffer's own bounds as the rectangle.
    static void apply(PixelBuffer& buffer, double radius);

    /// The coverage (0...1) of the pixel centred at (px, py).
    static float coverage(const Rect& rect, double radius, double px, double py);
};

} // namespace imaging
