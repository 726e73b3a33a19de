#pragma once

// Multi-line text: wrapping at a width, measuring, and drawing into a rectangle, the stand-in
// for the phone's string drawing with line-fragment origins.
//
// Paragraphs end at line breaks (\n, \r, \r\n, U+2028, U+2029, U+0085). Each paragraph is
// shaped once as a Line; lines are broken greedily at Unicode line-break opportunities (a word
// longer than the width is broken between characters), whitespace at the end of a wrapped
// line hangs (takes no width). Widths come from the same shaping as Line, so measuring a text
// and laying it out again at the measured width gives the same lines.
//
// A line is as high as ascent + descent + leading of the largest font on it; the paragraph
// style's line spacing is added between lines. Heights and widths are exact (not rounded).
// Coordinates are y down, the top-left of the text at the origin.
//
// Alignment and line spacing come from the paragraph style at the start of each paragraph.
//
// Thread-safety: a TextLayout may be made and drawn on any thread.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Line.h"

#include <limits>
#include <optional>
#include <vector>

#include <cairo.h>

namespace gfx {
class Canvas;
}

namespace typeset {

struct LayoutLine {
    /// The characters of the line, without the line break that ends it.
    TextRange range;
    /// Characters up to the last one that is not whitespace.
    std::size_t visibleLength = 0;
    /// Typographic width; whitespace at the end of a wrapped line excluded.
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    /// Distance from the top of the text to the top of the line.
    double top = 0;
    TextAlignment alignment = TextAlignment::Natural;
    bool rightToLeft = false;
    /// True for the last line of a paragraph (never justified).
    bool endsParagraph = false;

    double height() const { return ascent + descent + leading; }
    double baseline() const { return top + ascent; }
    /// Where the line starts in a box `boxWidth` wide, by its alignment (justified lines start
    /// at the left, the last line of a paragraph as natural; natural follows the direction);
    /// 0 when the box width is not finite.
    double alignedX(double boxWidth) const;
};

class TextLayout {
public:
    static constexpr double kUnlimited = std::numeric_limits<double>::infinity();

    /// Lays out `text` wrapped at `wrapWidth` (not finite or <= 0: no wrapping).
    explicit TextLayout(const AttributedString& text, double wrapWidth = kUnlimited);

    const std::vector<LayoutLine>& lines() const { return m_lines; }
    /// The widest line and the total height; (0, 0) for an empty text.
    gfx::Size size() const { return m_size; }
    double wrapWidth() const { return m_wrapWidth; }

    /// Draws the text with its top-left at rect.origin, each line aligned within rect's width
    /// (or, when that is not a positive finite number, the wrap width, else the widest line).
    /// Lines are not clipped to the rectangle's height. Runs with a text shadow are drawn with
    /// the canvas's shadow (offset and blur in the canvas's base space, as on the phone); the
    /// canvas's alpha and blend mode apply. The user space is y down.
    void draw(gfx::Canvas& canvas, const gfx::Rect& rect) const;
    /// The same on a bare Cairo context (its current user space is the base space of shadows).
    void draw(cairo_t* cr, const gfx::Rect& rect) const;
    /// The text drawn into a transparent image of the layout's size at `scale` pixels per
    /// point (0: the main screen's scale); a null image for an empty text. Shadows that reach
    /// beyond the layout's box are cut off.
    gfx::Image image(double scale = 0) const;

    /// The rectangle the text takes when wrapped at constraint.width (the height is not a
    /// limit): origin (0, 0), the size as above.
    static gfx::Rect boundingRect(const AttributedString& text, gfx::Size constraint);
    /// Lays `text` out at rect's width and draws it into rect.
    static void drawInRect(gfx::Canvas& canvas, const AttributedString& text,
                           const gfx::Rect& rect);
    static void drawInRect(cairo_t* cr, const AttributedString& text, const gfx::Rect& rect);

private:
    void layoutParagraph(std::size_t start, std::size_t end, double& top);
    /// Draws the runs of the line whose shadow equals `shadow` (no shadow: nullopt).
    void drawLine(cairo_t* cr, const LayoutLine& line, const Line& shaped, gfx::Point origin,
                  double boxWidth, const std::optional<TextShadow>& shadow) const;

    AttributedString m_text;
    double m_wrapWidth = kUnlimited;
    std::vector<LayoutLine> m_lines;
    gfx::Size m_size;
};

} // namespace typeset
