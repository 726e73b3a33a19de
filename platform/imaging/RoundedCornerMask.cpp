/*
 * Clips a buffer of four-float pixels to a rounded rectangle. coverage turns the signed distance
 * from a pixel centre to the outline into a factor from 0 to 1. apply multiplies every channel of
 * every pixel by that factor and spreads the rows over the worker pool. The overload without a
 * rectangle uses the buffer's own bounds.
 */
#include "platform/imaging/RoundedCornerMask.h"

#include "platform/base/Parallel.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

constexpr std::size_t kMaskPixelsPerTask = 32 * 1024;

} // namespace

float RoundedCornerMask::coverage(const Rect& rect, double radius, double px, double py) {
    // An empty, negative or NaN size covers nothing.
    if (!(rect.width > 0.0 && rect.height > 0.0)) {
        return 0.0f;
    }
    const double halfWidth = rect.width / 2.0;
    const double halfHeight = rect.height / 2.0;
    // A NaN or infinite radius gives square corners; any other radius is clamped to [0, half the
    // shorter side].
    const double r =
        std::clamp(std::isfinite(radius) ? radius : 0.0, 0.0, std::min(halfWidth, halfHeight));
    // Signed distance to a rounded box centred at the origin.
    const double qx = std::abs(px - (rect.x + halfWidth)) - (halfWidth - r);
    const double qy = std::abs(py - (rect.y + halfHeight)) - (halfHeight - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double inside = std::min(std::max(qx, qy), 0.0);
    // Negative inside, zero on the outline: a centre 0.2 px inside a straight edge gives -0.2, so
    // coverage is 0.7.
    const double distance = outside + inside - r;
    return static_cast<float>(std::clamp(0.5 - distance, 0.0, 1.0));
}

void RoundedCornerMask::apply(PixelBuffer& buffer, const Rect& rect, double radius) {
    if (buffer.isEmpty()) {
        return;
    }
    const int width = buffer.width();
    base::parallelFor(
        static_cast<std::size_t>(buffer.height()),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                float* p = buffer.row(static_cast<int>(y));
                const double py = static_cast<double>(y) + 0.5;
                for (int x = 0; x < width; ++x) {
                    const float c = coverage(rect, radius, x + 0.5, py);
                    // Fully covered pixels are skipped, so the interior is never written.
                    if (c == 1.0f) {
                        continue;
                    }
                    for (int k = 0; k < 4; ++k) {
                        p[4 * x + k] *= c;
                    }
                }
            }
        },
        std::max<std::size_t>(1, kMaskPixelsPerTask / static_cast<std::size_t>(width)));
}

void RoundedCornerMask::apply(PixelBuffer& buffer, double radius) {
    apply(buffer,
          Rect{0.0, 0.0, static_cast<double>(buffer.width()), static_cast<double>(buffer.height())},
          radius);
}

} // namespace imaging
