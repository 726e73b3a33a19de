#pragma once

// How typeset draws glyphs with Cairo.
//
// Glyphs are filled as paths from the face's own outlines (HarfBuzz, unhinted, in design units),
// not shown through Cairo's font machinery. Cairo 1.16 keeps every scaled font's rendered glyphs
// in one process-wide cache, and when that cache is full a thread adding glyphs frees pages of
// other scaled fonts without taking their locks: a thread drawing text with glyphs made earlier
// then reads freed glyphs (a crash in cairo_show_glyphs). Outlines come from the immutable
// HarfBuzz font of the face, so text drawn on any number of threads shares nothing that changes.

#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Color.h"
#include "platform/typeset/Font.h"

#include <cstddef>
#include <cstdint>

#include <cairo.h>

namespace typeset {

enum class YAxis;

class CairoText {
public:
    /// A glyph to fill: its id and its origin in the current user space.
    struct PlacedGlyph {
        std::uint32_t glyph = 0;
        double x = 0;
        double y = 0;
    };
    /// Fills the glyphs of `font` with the current source, grey antialiased, leaving the
    /// current path empty. With YAxis::Up the user space is y up (glyphs stand upright in it);
    /// with YAxis::Down it is y down.
    static void fillGlyphs(cairo_t* cr, const Font& font, const PlacedGlyph* glyphs,
                           std::size_t count, YAxis axis);
    static void setSourceColor(cairo_t* cr, const gfx::Color& color);
    static cairo_matrix_t toCairo(const gfx::AffineTransform& t);
};

} // namespace typeset
