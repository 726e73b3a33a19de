#pragma once

// One line of text laid out without wrapping, the stand-in for CTLine.
//
// Pango itemizes the text (bidirectional levels, scripts, font fallback for characters the
// requested font lacks); HarfBuzz shapes every item in the face's design units, and all
// lengths are scaled by size / unitsPerEm in double precision. So a line at size s * k is
// exactly k times as wide as at size s, and the same on every thread and surface.
//
// Kern (letter spacing) is added after every character: a line of n characters with kern k is
// n * k wider than without; ligatures are switched off where kern is set.
//
// Line breaks and other control characters draw nothing and take no room. Runs come in visual
// order. Coordinates are y up (see GlyphRun.h for y-down callers).
//
// Thread-safety: a Line may be made on any thread; once made it is immutable.

#include "platform/typeset/AttributedString.h"
#include "platform/typeset/GlyphRun.h"

#include <vector>

namespace typeset {

class Line {
public:
    Line() = default;
    explicit Line(const AttributedString& text);

    const std::vector<GlyphRun>& runs() const { return m_runs; }
    std::size_t glyphCount() const;
    /// Width (sum of every advance, kern included) and the largest ascent, descent and leading
    /// of the fonts in the line (zero for an empty line).
    TypographicBounds typographicBounds() const { return m_bounds; }
    double width() const { return m_bounds.width; }
    /// The union of the ink boxes of every glyph, relative to the line origin, y up; the null
    /// rectangle when nothing is inked.
    gfx::Rect imageBounds() const;

    /// Draws the line with its origin (the start of the baseline) at `origin`.
    void draw(cairo_t* cr, gfx::Point origin, YAxis axis = YAxis::Up) const;
    /// The same through a canvas (its alpha, blend mode and shadow apply to the whole line).
    void draw(gfx::Canvas& canvas, gfx::Point origin, YAxis axis = YAxis::Up) const;

private:
    std::vector<GlyphRun> m_runs;
    TypographicBounds m_bounds;
};

} // namespace typeset
