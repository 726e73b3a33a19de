#pragma once

// Soft shadows: an alpha mask blurred by a Gaussian and cast in a colour, moved by an offset.
//
// Every soft shadow goes through here (canvas shadows, text and artwork shadows, layer shadows),
// and so does the decision how to blur it. A wide blur is smooth on the scale of several pixels,
// so its mask is drawn straight at a reduced resolution (1 device pixel per mask pixel below a
// standard deviation of 8 pixels, then 2, 4, 8, ... so that the blur spans 4 to 8 mask pixels),
// blurred there by gfx::detail::blurAlphaPlane and cast back with bilinear filtering. The work
// is then bounded for any blur: the mask never exceeds what is visible plus the blur's reach,
// divided by the reduction.
//
// Everything here is in device pixels: callers convert their offsets and blurs (a canvas blur b
// in base space is a standard deviation of b / 2 times the base scale).

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

#include <functional>
#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

/// How far (device pixels) a shadow of standard deviation `sigma` reaches beyond its mask
/// (where its alpha falls below half a level); 0 for a blur too narrow to be drawn.
double shadowReach(double sigma);

/// Device pixels per mask pixel for a blur of standard deviation `sigma` device pixels.
int shadowReduction(double sigma);

/// Draws a shadow's mask on the context it is given: only alpha counts, and the context's user
/// space (identity matrix) is the device space of the target the shadow is cast on.
using ShadowMaskDrawing = std::function<void(cairo_t*)>;

/// A blurred mask, ready to be cast (several times, in several colours or places).
class ShadowMask {
public:
    ShadowMask() = default;

    /// Draws the mask over the device rectangle `area` (rounded out to whole pixels) and blurs
    /// it; what lies outside `area` counts as nothing. Empty when `area` is empty or not
    /// finite, `sigma` is negative or not finite, or the reduced mask would be too large.
    static ShadowMask make(const Rect& area, double sigma, const ShadowMaskDrawing& drawMask);

    bool isEmpty() const { return !m_surface; }
    /// The device rectangle the mask covers (null when empty).
    Rect area() const { return m_area; }
    /// Device pixels per mask pixel.
    int reduction() const { return m_reduction; }

    /// Paints `color` through the mask moved by `offset` device pixels, with the context's
    /// operator and clip (its matrix is not used).
    void cast(cairo_t* cr, Size offset, const Color& color) const;

private:
    std::shared_ptr<cairo_surface_t> m_surface;
    /// A reduced mask scaled back to device pixels, made on the first cast.
    mutable std::shared_ptr<cairo_surface_t> m_enlarged;
    Rect m_area = Rect::null();
    int m_reduction = 1;
};

/// Casts on `cr`'s target the shadow of what `drawMask` draws: blurred by a Gaussian of
/// standard deviation `sigma`, moved by `offset` (both in device pixels), in `color`, wherever
/// the context's clip lets it show. `maskBounds` (device pixels), when not null, is where the
/// mask can be drawn at all: it keeps the mask small when the clip is large.
void castShadow(cairo_t* cr, double sigma, Size offset, const Color& color,
                const ShadowMaskDrawing& drawMask, const Rect& maskBounds = Rect::null());

} // namespace gfx
