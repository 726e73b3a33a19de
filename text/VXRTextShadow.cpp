/*
 * Casts one blurred shadow for a whole text. A callback draws the text's shapes into a mask, which
 * gfx::castShadow blurs and tints. The offset and blur are first mapped into the canvas's base
 * space, and the shadow is skipped when either mapping is not finite or the colour is fully
 * transparent.
 */
#include "text/VXRTextShadow.h"

#include "platform/gfx/SoftShadow.h"

#include <cairo.h>

#include <cmath>

void vxr_drawTextShadow(gfx::Canvas& canvas, const typeset::TextShadow& shadow,
                        const std::function<void(gfx::Canvas&)>& drawShape) {
    const gfx::AffineTransform base = canvas.baseTransform();
    const gfx::Size offset = base.apply(shadow.offset);
    // The blur scales with the square root of the base transform's area factor: a base scale of 2
    // has determinant 4, so a blur of 6 gives sigma 6 * 2 / 2 = 6.
    const double sigma = shadow.blurRadius * std::sqrt(std::abs(base.determinant())) / 2;
    // A NaN alpha also fails the greater-than-zero test, so it casts nothing.
    if (!std::isfinite(sigma) || !offset.isFinite() || !(shadow.color.alpha > 0) ||
        !drawShape) {
        return;
    }
    const gfx::Color color = shadow.color.clamped();
    canvas.drawCustom([&](cairo_t* cr) {
        cairo_matrix_t userToDevice;
        cairo_get_matrix(cr, &userToDevice);
        gfx::castShadow(cr, sigma, offset, color, [&](cairo_t* mask) {
            // The mask takes the canvas's user-to-device matrix so the shapes land where they
            // would on the canvas.
            cairo_set_matrix(mask, &userToDevice);
            gfx::Canvas shapes(mask);
            drawShape(shapes);
        });
    });
}
