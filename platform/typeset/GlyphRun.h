#pragma once

// A run of glyphs of one font and one set of attributes, the stand-in for CTRun.
//
// Coordinates are Core Text's: y up, the origin on the baseline at the start of the line. To
// use them in a y-down Cairo context either flip the whole context first
// (cairo_translate(cr, 0, height); cairo_scale(cr, 1, -1)) or pass YAxis::Down to the drawing
// calls, which then treat the glyph space as y down with the baseline at y = 0.

#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/Geometry.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Font.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <cairo.h>

namespace gfx {
class Canvas;
}

namespace typeset {

enum class YAxis { Up, Down };

struct GlyphInfo {
    /// The glyph id in the run's font.
    std::uint32_t glyph = 0;
    /// The glyph origin relative to the line origin (offsets of marks included), y up.
    gfx::Point position;
    /// The typographic width, kern included.
    double advance = 0;
    /// Index of the first character of the glyph's cluster in the line's string.
    std::size_t characterIndex = 0;
    /// The ink box relative to the glyph origin, y up (origin = lower-left corner); empty for
    /// blank glyphs.
    gfx::Rect inkBounds;
    /// False for characters that draw nothing (line breaks and other control characters).
    bool visible = true;
};

/// Typographic bounds as Core Text reports them: the descent is positive (below the baseline).
struct TypographicBounds {
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

class GlyphRun {
public:
    GlyphRun(Font font, TextAttributes attributes, TextRange stringRange, bool rightToLeft,
             std::vector<GlyphInfo> glyphs);

    /// The font the glyphs come from: the requested one, or a fallback face for characters the
    /// requested font lacks (source() == FontSource::Fallback then).
    const Font& font() const { return m_font; }
    const TextAttributes& attributes() const { return m_attributes; }
    TextRange stringRange() const { return m_stringRange; }
    bool isRightToLeft() const { return m_rightToLeft; }
    const std::vector<GlyphInfo>& glyphs() const { return m_glyphs; }
    std::size_t glyphCount() const { return m_glyphs.size(); }
    /// Width (sum of advances) and the font's ascent, descent and leading.
    TypographicBounds typographicBounds() const;
    /// The union of the glyphs' ink boxes, relative to the line origin, y up.
    gfx::Rect imageBounds() const;

    /// Draws one glyph with its origin at (0, 0) of glyph space; `textMatrix` maps glyph space
    /// into the current user space (the text matrix of Core Text: typically a translation and a
    /// rotation). To draw the glyph where the line puts it, pass
    /// textMatrix.translated(position.x, position.y) (with YAxis::Down: -position.y). Uses the
    /// run's foreground colour (black when absent).
    void drawGlyph(cairo_t* cr, std::size_t index, const gfx::AffineTransform& textMatrix,
                   YAxis axis = YAxis::Up) const;
    /// Draws every glyph of the run, the line origin at `origin`.
    void draw(cairo_t* cr, gfx::Point origin, YAxis axis = YAxis::Up) const;

    /// The same through a canvas, so that its alpha, blend mode and shadow apply.
    void drawGlyph(gfx::Canvas& canvas, std::size_t index, const gfx::AffineTransform& textMatrix,
                   YAxis axis = YAxis::Up) const;
    void draw(gfx::Canvas& canvas, gfx::Point origin, YAxis axis = YAxis::Up) const;

private:
    Font m_font;
    TextAttributes m_attributes;
    TextRange m_stringRange;
    bool m_rightToLeft = false;
    std::vector<GlyphInfo> m_glyphs;
};

} // namespace typeset
