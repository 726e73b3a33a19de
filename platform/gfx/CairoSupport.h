#pragma once

// Small bridges between gfx values and Cairo, for gfx and the libraries drawing through Cairo
// beside it (typeset, svg, kit backends).

#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Image.h"

#include <cairo.h>

namespace gfx {

inline cairo_matrix_t toCairoMatrix(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

inline AffineTransform fromCairoMatrix(const cairo_matrix_t& m) {
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

inline cairo_filter_t cairoFilter(InterpolationQuality quality) {
    switch (quality) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_BILINEAR;
    case InterpolationQuality::High:
        return CAIRO_FILTER_BEST;
    case InterpolationQuality::Default:
    case InterpolationQuality::Medium:
        break;
    }
    return CAIRO_FILTER_GOOD;
}

/// A Cairo image surface drawing into `buffer` in place (the buffer must outlive it).
inline cairo_surface_t* createCairoSurface(PixelBuffer& buffer) {
    return cairo_image_surface_create_for_data(
        buffer.bytes(), buffer.isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
        buffer.width(), buffer.height(), buffer.stride());
}

} // namespace gfx
