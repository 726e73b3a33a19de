#pragma once

// A multi-line text laid out along concentric circular arcs: measured, drawn and rendered into
// an image. The bend comes from the text's "vxr_bend_value_attribute" (-2 to 2): 0 gives
// straight lines, positive values arches (middle up), negative values bowls (middle down), up
// to a full circle at +-2. Every line's arc has the length of the longest line, so the lines
// align within it; lines of a bowl get extra letter spacing so that they keep their look on the
// smaller inner circle.
//
// Geometry is y up; drawAtPoint expects a context whose user space is y up (image() flips its
// own context). The object is immutable once made and may be used on any thread.

#include "text/NSAttributedString+VXRArc.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Line.h"

#include <string_view>
#include <vector>

class VXRAttributedString {
public:
    static constexpr std::string_view kBendValueAttribute = "vxr_bend_value_attribute";
    static constexpr std::string_view kNeedDrawBendArcAttribute =
        "vxr_need_draw_bend_arc_attribute";
    /// Bends of smaller magnitude are drawn with this bend (visually straight).
    static constexpr double kMinimumBend = 0.0001;

    /// The text with `attributes` on all of it. `renderFactor` is the factor by which the
    /// caller scaled every length of the attributes (1 on the canvas, k for the final picture);
    /// the one-point room added per line scales with it, so that the box at factor k is k times
    /// the box at 1.
    VXRAttributedString(std::string_view text, const typeset::TextAttributes& attributes,
                        double renderFactor = 1);

    bool drawBendArcs() const { return m_drawBendArcs; }
    const typeset::AttributedString& attributedString() const { return m_attributedString; }
    /// The lines, first line first, with the extra letter spacing applied.
    const std::vector<typeset::AttributedString>& attributedLines() const {
        return m_attributedLines;
    }
    /// In [-2, 2], never of magnitude below kMinimumBend.
    double bendValue() const { return m_bendValue; }

    /// The box the bent text needs, shadow margins on all four sides included; (0, 0) for an
    /// empty text.
    gfx::Size size() const;
    /// Draws every line, bottom line first, the box's lower-left corner at `point` (y up).
    void drawAtPoint(gfx::Canvas& canvas, gfx::Point point) const;
    /// Strokes the arc with the canvas's current stroke settings (a guide drawing).
    void drawArc(gfx::Canvas& canvas, const VXRArc& arc) const;
    /// The bent text in a transparent image of size() at `scale` pixels per point (0: the
    /// screen's scale), drawn in its own colours; a null image for an empty text.
    gfx::Image image(double scale = 0) const;

    /// The arc radius of a line, `index` counted from the bottom line (0).
    double arcRadiusForLineAtIndex(std::size_t index) const;
    /// Width of the arc of the outermost line plus the room that the ends' tilted glyphs need.
    double actualWidth() const;
    /// The font's line height minus its ascender.
    double fontLeading() const;
    /// Extra width of a bowl, for the glyphs that lean outwards at its ends.
    double widthAddition() const;
    /// Extra room at the bottom of an arch that bends beyond a half circle.
    double bottomOffsetAddition() const;
    /// The arc of the innermost line: angle bendValue x pi, length maxLineLength, apex (0, 0).
    VXRArc baseArc() const;
    /// The longest line (kern included; a negative kern adds its magnitude); 0 without lines.
    double maxLineLength() const;
    /// The extra letter spacing of the line at `lineIndex` (counted from the top line) on its
    /// arc: 0 for arches and for lines of fewer than two characters.
    double extraCharSpacingForLineAtIndex(std::size_t lineIndex) const;

private:
    enum class DrawBendArcs { No, Yes };
    /// The glyphs of every line (and the guide arcs when asked), with the canvas's state.
    void drawLinesAtPoint(gfx::Canvas& canvas, gfx::Point point, DrawBendArcs arcs) const;

    void injectExtraCharSpacing();
    double lineSpacing() const;
    double lineHeightOfLine(std::size_t lineIndex) const;
    double stepOfLine(std::size_t lineIndex) const;
    double shadowRadius() const;
    typeset::FontMetrics textMetrics() const;

    bool m_drawBendArcs = false;
    typeset::AttributedString m_attributedString;
    std::vector<typeset::AttributedString> m_attributedLines;
    /// m_attributedLines shaped once.
    std::vector<typeset::Line> m_lines;
    double m_bendValue = kMinimumBend;
    double m_renderFactor = 1;
};
