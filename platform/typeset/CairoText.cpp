#include "platform/typeset/CairoText.h"

#include "platform/gfx/CairoSupport.h"
#include "platform/typeset/GlyphRun.h"

namespace typeset {

cairo_font_options_t* CairoText::newFontOptions() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    return options;
}

void CairoText::setFont(cairo_t* cr, const Font& font, YAxis axis) {
    cairo_set_font_face(cr, font.face()->cairoFace());
    const double size = font.size();
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, size, 0, 0, axis == YAxis::Up ? -size : size, 0, 0);
    cairo_set_font_matrix(cr, &matrix);
    cairo_font_options_t* options = newFontOptions();
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

void CairoText::setSourceColor(cairo_t* cr, const gfx::Color& color) {
    const gfx::Color c = color.clamped();
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

cairo_matrix_t CairoText::toCairo(const gfx::AffineTransform& t) {
    return gfx::toCairoMatrix(t);
}

} // namespace typeset
