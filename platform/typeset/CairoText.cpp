#include "platform/typeset/CairoText.h"

#include "platform/gfx/CairoSupport.h"
#include "platform/typeset/GlyphRun.h"

#include <harfbuzz/hb.h>

namespace typeset {

namespace {

// Where HarfBuzz's outline callbacks draw: the context, and the map from design units (y up)
// to its user space.
struct OutlineSink {
    cairo_t* cr;
    cairo_matrix_t designToUser;

    void point(double x, double y, double& ux, double& uy) const {
        ux = x;
        uy = y;
        cairo_matrix_transform_point(&designToUser, &ux, &uy);
    }
};

// Moves to or draws a line to the point: `op` is cairo_move_to or cairo_line_to.
template <void (*op)(cairo_t*, double, double)>
void outlinePointTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    const auto* sink = static_cast<const OutlineSink*>(data);
    double ux = 0;
    double uy = 0;
    sink->point(x, y, ux, uy);
    op(sink->cr, ux, uy);
}

void outlineCubicTo(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x1, float y1, float x2,
                    float y2, float x, float y, void*) {
    const auto* sink = static_cast<const OutlineSink*>(data);
    double u[6];
    sink->point(x1, y1, u[0], u[1]);
    sink->point(x2, y2, u[2], u[3]);
    sink->point(x, y, u[4], u[5]);
    cairo_curve_to(sink->cr, u[0], u[1], u[2], u[3], u[4], u[5]);
}

// A quadratic segment (TrueType outlines) is the cubic with its control point two thirds of
// the way from each end towards the quadratic's.
void outlineQuadraticTo(hb_draw_funcs_t* funcs, void* data, hb_draw_state_t* state, float cx,
                        float cy, float x, float y, void* user) {
    const float x0 = state->current_x;
    const float y0 = state->current_y;
    outlineCubicTo(funcs, data, state, x0 + 2.0f / 3.0f * (cx - x0), y0 + 2.0f / 3.0f * (cy - y0),
                   x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y), x, y, user);
}

void outlineClose(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
    cairo_close_path(static_cast<const OutlineSink*>(data)->cr);
}

// Made once and immutable, so every thread may use it.
hb_draw_funcs_t* outlineFuncs() {
    static hb_draw_funcs_t* const funcs = [] {
        hb_draw_funcs_t* made = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(made, outlinePointTo<cairo_move_to>, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(made, outlinePointTo<cairo_line_to>, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(made, outlineQuadraticTo, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(made, outlineCubicTo, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(made, outlineClose, nullptr, nullptr);
        hb_draw_funcs_make_immutable(made);
        return made;
    }();
    return funcs;
}

} // namespace

void CairoText::fillGlyphs(cairo_t* cr, const Font& font, const PlacedGlyph* glyphs,
                           std::size_t count, YAxis axis) {
    if (cr == nullptr || glyphs == nullptr || count == 0) {
        return;
    }
    const double k = font.scale();
    const double sign = axis == YAxis::Up ? 1.0 : -1.0;
    hb_font_t* hbFont = font.face()->hbFont();
    cairo_new_path(cr);
    for (std::size_t i = 0; i < count; ++i) {
        OutlineSink sink{cr, {}};
        cairo_matrix_init(&sink.designToUser, k, 0, 0, sign * k, glyphs[i].x, glyphs[i].y);
        hb_font_get_glyph_shape(hbFont, glyphs[i].glyph, outlineFuncs(), &sink);
    }
    const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    // Outlines overlap within a glyph (TrueType contours, variable fonts): non-zero winding.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, rule);
    cairo_set_antialias(cr, antialias);
}

void CairoText::setSourceColor(cairo_t* cr, const gfx::Color& color) {
    const gfx::Color c = color.clamped();
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

cairo_matrix_t CairoText::toCairo(const gfx::AffineTransform& t) {
    return gfx::toCairoMatrix(t);
}

} // namespace typeset
