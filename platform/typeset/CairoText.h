#pragma once

// Cairo settings shared by everything in typeset that draws glyphs.

#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Color.h"
#include "platform/typeset/Font.h"

#include <cairo.h>

namespace typeset {

enum class YAxis;

class CairoText {
public:
    /// Unhinted outlines and metrics, grey antialiasing; the caller destroys the result.
    static cairo_font_options_t* newFontOptions();
    /// Selects the font's face at its size with the options above. With YAxis::Up the font
    /// matrix flips y, so glyphs stand upright in a y-up user space.
    static void setFont(cairo_t* cr, const Font& font, YAxis axis);
    static void setSourceColor(cairo_t* cr, const gfx::Color& color);
    static cairo_matrix_t toCairo(const gfx::AffineTransform& t);
};

} // namespace typeset
