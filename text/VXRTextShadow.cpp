#include "text/VXRTextShadow.h"

#include "platform/gfx/AlphaBlur.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

/// Largest side of a shadow mask, in mask pixels.
constexpr int kTextShadowMaxMaskSide = 8192;

/// How much the mask is reduced for a blur of `sigma` device pixels.
int textShadowReduction(double sigma) {
    if (sigma >= 16) {
        return 4;
    }
    return sigma >= 8 ? 2 : 1;
}

} // namespace

void vxr_drawTextShadow(gfx::Canvas& canvas, const typeset::TextShadow& shadow,
                        const std::function<void(gfx::Canvas&)>& drawShape) {
    const gfx::AffineTransform base = canvas.baseTransform();
    const gfx::Size offset = base.apply(shadow.offset);
    const double sigma = shadow.blurRadius * std::sqrt(std::abs(base.determinant())) / 2;
    if (!std::isfinite(sigma) || !offset.isFinite() || !(shadow.color.alpha > 0) ||
        !drawShape) {
        return;
    }
    const gfx::Color color = shadow.color.clamped();
    canvas.drawCustom([&](cairo_t* cr) {
        cairo_matrix_t userToDevice;
        cairo_get_matrix(cr, &userToDevice);
        cairo_identity_matrix(cr);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        if (!(x2 > x1 && y2 > y1)) {
            return; // nothing is visible
        }
        // The mask covers where the visible shadow comes from: the visible area moved back by
        // the offset and widened by the blur's reach.
        const int f = textShadowReduction(sigma);
        const double reach = std::ceil(3 * sigma) + 2 * f;
        const gfx::Rect area = gfx::Rect(x1 - offset.width, y1 - offset.height, x2 - x1, y2 - y1)
                                   .insetBy(-reach, -reach)
                                   .integral();
        const int width = static_cast<int>(std::ceil(area.width() / f));
        const int height = static_cast<int>(std::ceil(area.height() / f));
        if (width < 1 || height < 1 || width > kTextShadowMaxMaskSide ||
            height > kTextShadowMaxMaskSide) {
            return;
        }
        const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> mask(
            cairo_image_surface_create(CAIRO_FORMAT_A8, width, height), cairo_surface_destroy);
        if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
            return;
        }
        {
            cairo_t* maskContext = cairo_create(mask.get());
            cairo_scale(maskContext, 1.0 / f, 1.0 / f);
            cairo_translate(maskContext, -area.origin.x, -area.origin.y);
            cairo_transform(maskContext, &userToDevice);
            {
                gfx::Canvas shapes(maskContext);
                drawShape(shapes);
            }
            cairo_destroy(maskContext);
        }
        cairo_surface_flush(mask.get());
        gfx::detail::blurAlphaPlane(cairo_image_surface_get_data(mask.get()), width, height,
                                    cairo_image_surface_get_stride(mask.get()), sigma / f);
        cairo_surface_mark_dirty(mask.get());

        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.get());
        cairo_matrix_t deviceToMask;
        cairo_matrix_init_scale(&deviceToMask, 1.0 / f, 1.0 / f);
        cairo_matrix_translate(&deviceToMask, -(area.origin.x + offset.width),
                               -(area.origin.y + offset.height));
        cairo_pattern_set_matrix(pattern, &deviceToMask);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        cairo_mask(cr, pattern);
        cairo_pattern_destroy(pattern);
    });
}
