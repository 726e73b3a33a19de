#include "platform/gfx/ImageContext.h"

#include "platform/gfx/ScreenScale.h"

#include <algorithm>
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

ImageContext::ImageContext(Size size, double scale, PixelBuffer&& pixels)
    : m_size(size), m_scale(scale), m_bitmap(std::move(pixels), scale) {}

namespace {

/// `reused` cleared as a new context starts, when it has the asked size and opacity; else new
/// pixels (empty when they cannot be had).
PixelBuffer contextPixels(int width, int height, Opacity opacity, std::optional<PixelBuffer> reused,
                          PixelBuffer::Storage storage) {
    if (reused && !reused->isEmpty() && reused->width() == width && reused->height() == height &&
        reused->opacity() == opacity) {
        std::fill_n(reused->words(),
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                    opacity == Opacity::Opaque ? 0xFF000000u : 0u);
        return std::move(*reused);
    }
    reused.reset(); // its memory goes before the new pixels are taken
    auto fresh = PixelBuffer::create(width, height, opacity, PixelBuffer::Fill::Zero, storage);
    return fresh ? std::move(*fresh) : PixelBuffer();
}

} // namespace

ImageContext::ImageContext(Size size, Opacity opacity, double scale,
                           std::optional<PixelBuffer> reused, PixelBuffer::Storage storage)
    : ImageContext(size, effectiveScale(scale),
                   contextPixels(pixelsFor(size.width, effectiveScale(scale)),
                                 pixelsFor(size.height, effectiveScale(scale)), opacity,
                                 std::move(reused), storage)) {}

} // namespace gfx
