#pragma once

// One line of text laid along a circular arc, and the attributes of a line that the bent-text
// layout reads (always those of the line's first character).
//
// Geometry is y up, the space text is drawn in. An arc is given by its signed angle a, its
// length L along the arc and its apex (the point in its middle); its radius r = L / a is signed
// too. A positive angle bends the arc into an arch (apex highest), a negative one into a bowl.

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Geometry.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/Line.h"

#include <optional>
#include <vector>

/// The smallest angle (and "nothing" value) of the bent-text code: 2^-23.
inline constexpr double kVXRNothing = 1.0 / 8388608.0;

struct VXRArc {
    double angle = kVXRNothing;
    double length = 0;
    gfx::Point apex;

    /// The arc on a circle of radius `radius` with the given length: angle length / radius,
    /// raised to 2^-23 when its magnitude is smaller (a negative tiny angle too) or when it is
    /// not a number (a zero length on a zero radius).
    static VXRArc withRadius(double radius, double length, gfx::Point apex = {});

    /// L / a, signed.
    double radius() const { return length / angle; }
    /// The centre of the circle: (cx, cy - r).
    gfx::Point center() const;
    /// The circle parameter at distance `offset` along the arc from its left end.
    double phiAtOffset(double offset) const;
    /// The point at distance `offset` along the arc from its left end.
    gfx::Point pointAtOffset(double offset) const;
    /// The direction of the tangent (radians, counter-clockwise from +x) at `offset`.
    double tangentAtOffset(double offset) const;
    /// The height of the arc: |r (1 - cos(a / 2))|.
    double sagitta() const;
    /// The diameter |2r| when |a| > pi, else the chord 2r sin(a / 2).
    double horizontalExtent() const;
};

/// Where one glyph of a line goes on an arc.
struct VXRGlyphPlacement {
    /// Typographic width of the glyph (kern included).
    double advance = 0;
    /// Width of the glyph's ink box.
    double imageWidth = 0;
    /// Distance of the glyph's origin along the arc from the arc's left end.
    double offset = 0;
    /// The glyph's baseline origin on the arc.
    double x = 0;
    double y = 0;
    /// The tangent at the glyph's middle, the glyph's rotation.
    double rotation = 0;
};

/// The attributes of the first character; empty for an empty string.
typeset::TextAttributes vxr_attributes(const typeset::AttributedString& line);
std::optional<typeset::ParagraphStyle> vxr_paragraphStyle(const typeset::AttributedString& line);
std::optional<typeset::Font> vxr_fontAttribute(const typeset::AttributedString& line);
std::optional<typeset::TextShadow> vxr_shadowAttribute(const typeset::AttributedString& line);
/// The paragraph style's alignment; left without a style.
typeset::TextAlignment vxr_textAlignmentAttribute(const typeset::AttributedString& line);
/// The kern in single precision; 0 when absent.
float vxr_kernAttribute(const typeset::AttributedString& line);

/// Where every glyph of `line` (shaped from `text`) goes on `arc`, runs in order and glyphs in
/// order within a run. The line starts at L - width for right-aligned text, half of that for
/// centred text and 0 otherwise.
std::vector<VXRGlyphPlacement> vxr_glyphPlacementsAlongArc(const typeset::AttributedString& text,
                                                           const typeset::Line& line,
                                                           const VXRArc& arc);

/// Draws the line glyph by glyph along the arc, each glyph's baseline origin on the arc and its
/// baseline along the tangent at its middle. A shadow attribute with a blur above 2^-23 becomes
/// a shadow with offset (0, 0) cast by the whole line at once, so it surrounds the glyphs evenly;
/// the canvas's own state is left as it was.
void vxr_drawAlongArc(const typeset::AttributedString& text, gfx::Canvas& canvas,
                      const VXRArc& arc);
/// The same with a line already shaped from `text`.
void vxr_drawAlongArc(const typeset::AttributedString& text, const typeset::Line& line,
                      gfx::Canvas& canvas, const VXRArc& arc);
/// The glyphs only, with the canvas's current state (its shadow, if any, per glyph): for callers
/// that gather several lines under one shadow.
void vxr_drawGlyphsAlongArc(const typeset::AttributedString& text, const typeset::Line& line,
                            gfx::Canvas& canvas, const VXRArc& arc);
