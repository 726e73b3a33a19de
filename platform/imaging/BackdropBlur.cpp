/*
 * Blurs a backdrop with three box passes sized for the style's sigma, then composites the
 * premultiplied tint source-over, bands of rows in parallel. A tint whose alpha is not positive
 * leaves the blur alone.
 */
#include "platform/imaging/BackdropBlur.h"

#include "platform/base/Parallel.h"
#include "platform/imaging/Blur.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

constexpr std::size_t kBackdropPixelsPerTask = 32 * 1024;

} // namespace

BackdropBlur::Style BackdropBlur::dark(double scale) {
    Style style;
    // A scale that is not positive or not finite counts as 1; scale 3 gives sigma 45.
    style.sigma = 15.0 * (std::isfinite(scale) && scale > 0.0 ? scale : 1.0);
    style.tint = Rgba::fromStraight(0.11f, 0.11f, 0.11f, 0.73f);
    return style;
}

void BackdropBlur::apply(PixelBuffer& backdrop, const Style& style) {
    if (backdrop.isEmpty()) {
        return;
    }
    Blur::boxes(backdrop, Blur::boxRadiiForSigma(style.sigma));
    const Rgba tint = style.tint;
    if (!(tint.a > 0.0f)) {
        return;
    }
    // Each channel becomes tint + (1 - a)·backdrop. An alpha above 1 counts as 1, so keep is never
    // negative; a = 0.73 keeps 27 %.
    const float keep = 1.0f - std::min(tint.a, 1.0f);
    const std::size_t floatsPerRow = backdrop.rowFloats();
    // Each task takes about 32K pixels of rows: a 1024-pixel width gives 32 rows, and a wider row
    // still gets one.
    base::parallelFor(
        static_cast<std::size_t>(backdrop.height()),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) {
                float* __restrict p = backdrop.row(static_cast<int>(y));
                for (std::size_t i = 0; i < floatsPerRow; i += 4) {
                    p[i] = tint.r + keep * p[i];
                    p[i + 1] = tint.g + keep * p[i + 1];
                    p[i + 2] = tint.b + keep * p[i + 2];
                    p[i + 3] = tint.a + keep * p[i + 3];
                }
            }
        },
        std::max<std::size_t>(1, kBackdropPixelsPerTask / static_cast<std::size_t>(backdrop.width())));
}

} // namespace imaging
