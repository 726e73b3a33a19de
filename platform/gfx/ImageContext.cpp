#include "platform/gfx/ImageContext.h"

#include "platform/gfx/ScreenScale.h"

#include <cmath>

namespace gfx {

namespace {

double effectiveScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : mainScreenScale();
}

/// Pixels for a side in points: rounded up, forgiving floating-point noise (100.0000001 -> 100).
int pixelsFor(double points, double scale) {
    const double pixels = points * scale;
    if (!std::isfinite(pixels) || pixels <= 0 || pixels > kMaxPixelSide) {
        return 0;
    }
    return static_cast<int>(std::ceil(pixels - 1e-6));
}

} // namespace

ImageContext::ImageContext(Size size, Opacity opacity, double scale)
    : ImageContext(size, opacity, effectiveScale(scale),
                   pixelsFor(size.width, effectiveScale(scale)),
                   pixelsFor(size.height, effectiveScale(scale))) {}

ImageContext::ImageContext(Size size, Opacity opacity, double scale, int pixelWidth,
                           int pixelHeight)
    : m_size(size), m_scale(scale), m_bitmap(pixelWidth, pixelHeight, opacity, scale) {}

} // namespace gfx
