/*
 * Lays one typeset line along a circular arc. VXRArc maps a distance along the arc to a point and
 * a tangent angle. vxr_glyphPlacementsAlongArc turns the line's glyph advances and the text's
 * alignment into such distances. vxr_drawGlyphsAlongArc then builds one rotated text matrix per
 * glyph, and vxr_drawAlongArc wraps that drawing in one shadow layer when the first character
 * carries a blurred shadow. Placements are built runs first, then glyphs in order. Drawing walks
 * the runs in the same order with a running index, so the two loops must stay in step.
 */
#include "text/NSAttributedString+VXRArc.h"

#include "platform/gfx/AffineTransform.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

} // namespace

VXRArc VXRArc::withRadius(double radius, double length, gfx::Point apex) {
    // For example, a radius of 100 and a length of 50 give an angle of 0.5.
    double angle = length / radius;
    // A zero length on a zero radius (a text of empty lines) gives 0 / 0: keep the geometry
    // finite with the smallest angle, as for any other vanishing angle.
    if (!(std::abs(angle) >= kVXRNothing)) {
        angle = kVXRNothing;
    }
    return VXRArc{angle, length, apex};
}

gfx::Point VXRArc::center() const {
    // For a bowl, r is negative, so the centre lies above the apex.
    return {apex.x, apex.y - radius()};
}

double VXRArc::phiAtOffset(double offset) const {
    // An arc of zero length is a single point (its radius is 0): every offset is its apex.
    const double r = radius();
    // Offset 0 gives pi/2 - a/2 and offset L gives pi/2 + a/2, because L / r = a. At offset L/2,
    // phi is pi/2, and pointAtOffset returns (apex.x, apex.y - r + r), which is the apex itself.
    return kPi / 2 - angle / 2 + (r != 0 ? offset / r : 0);
}

gfx::Point VXRArc::pointAtOffset(double offset) const {
    const double r = radius();
    const double phi = phiAtOffset(offset);
    // The cos term is subtracted, so a growing phi moves rightwards for a positive r. The left end
    // lies r sin(a/2) to the left of the apex.
    return {apex.x - r * std::cos(phi), apex.y - r + r * std::sin(phi)};
}

double VXRArc::tangentAtOffset(double offset) const {
    // At the apex the tangent is 0 (level). At the left end of an arch it is a/2, rising towards
    // the apex.
    return kPi / 2 - phiAtOffset(offset);
}

double VXRArc::sagitta() const {
    return std::abs(radius() * (1 - std::cos(angle / 2)));
}

double VXRArc::horizontalExtent() const {
    const double r = radius();
    // Past a half circle, the chord is narrower than the circle. For example, at a = 3pi/2 the
    // chord is 2r sin(3pi/4), about 1.41r, while the arc spans the full diameter 2r.
    if (std::abs(angle) > kPi) {
        return std::abs(2 * r);
    }
    return 2 * r * std::sin(angle / 2);
}

typeset::TextAttributes vxr_attributes(const typeset::AttributedString& line) {
    // Returns empty attributes so that attributesAt(0) is never called on an empty string.
    if (line.empty()) {
        return {};
    }
    return line.attributesAt(0);
}

std::optional<typeset::ParagraphStyle> vxr_paragraphStyle(const typeset::AttributedString& line) {
    if (line.empty()) {
        return std::nullopt;
    }
    return line.attributesAt(0).paragraphStyle;
}

std::optional<typeset::Font> vxr_fontAttribute(const typeset::AttributedString& line) {
    if (line.empty()) {
        return std::nullopt;
    }
    return line.attributesAt(0).font;
}

std::optional<typeset::TextShadow> vxr_shadowAttribute(const typeset::AttributedString& line) {
    if (line.empty()) {
        return std::nullopt;
    }
    return line.attributesAt(0).shadow;
}

typeset::TextAlignment vxr_textAlignmentAttribute(const typeset::AttributedString& line) {
    const auto style = vxr_paragraphStyle(line);
    return style ? style->alignment : typeset::TextAlignment::Left;
}

float vxr_kernAttribute(const typeset::AttributedString& line) {
    if (line.empty()) {
        return 0;
    }
    const auto& kern = line.attributesAt(0).kern;
    // The kern is narrowed to float.
    return kern ? static_cast<float>(*kern) : 0.0f;
}

std::vector<VXRGlyphPlacement> vxr_glyphPlacementsAlongArc(const typeset::AttributedString& text,
                                                           const typeset::Line& line,
                                                           const VXRArc& arc) {
    std::vector<VXRGlyphPlacement> placements;
    placements.reserve(line.glyphCount());
    for (const auto& run : line.runs()) {
        for (const auto& glyph : run.glyphs()) {
            VXRGlyphPlacement placement;
            placement.advance = glyph.advance;
            // A glyph with no ink box counts as 0 wide, so it is rotated by the tangent at its own
            // origin.
            placement.imageWidth = glyph.inkBounds.isNull() ? 0 : glyph.inkBounds.width();
            placements.push_back(placement);
        }
    }

    double start = 0;
    // This can be negative when the line is longer than the arc. Right-aligned or centred text
    // then starts before the arc's left end. For example, an arc of 200 with a centred line of 150
    // starts at 25.
    const double free = arc.length - line.width();
    switch (vxr_textAlignmentAttribute(text)) {
    case typeset::TextAlignment::Right:
        start = free;
        break;
    case typeset::TextAlignment::Center:
        start = free / 2;
        break;
    // Left alignment and any alignment other than right or centre start at the arc's left end.
    default:
        break;
    }

    for (std::size_t i = 0; i < placements.size(); ++i) {
        auto& placement = placements[i];
        // Offsets are the running sum of the advances, so the shaped positions of the glyphs are
        // not read here.
        placement.offset = i == 0 ? start : placements[i - 1].offset + placements[i - 1].advance;
        const gfx::Point at = arc.pointAtOffset(placement.offset);
        placement.x = at.x;
        placement.y = at.y;
        // Taking the tangent at the middle of the ink, not at the origin, makes a wide glyph
        // follow the curve under its centre.
        placement.rotation = arc.tangentAtOffset(placement.offset + placement.imageWidth / 2);
    }
    return placements;
}

void vxr_drawAlongArc(const typeset::AttributedString& text, gfx::Canvas& canvas,
                      const VXRArc& arc) {
    vxr_drawAlongArc(text, typeset::Line(text), canvas, arc);
}

void vxr_drawAlongArc(const typeset::AttributedString& text, const typeset::Line& line,
                      gfx::Canvas& canvas, const VXRArc& arc) {
    const auto shadow = vxr_shadowAttribute(text);
    // The negated comparison also treats a NaN blur as no shadow.
    if (!shadow || !(shadow->blurRadius > kVXRNothing)) {
        vxr_drawGlyphsAlongArc(text, line, canvas, arc);
        return;
    }
    // The line's glyphs are gathered first and cast one shadow together: one blur of the
    // line's coverage instead of one per glyph.
    canvas.save();
    canvas.setShadow(gfx::Size(0, 0), shadow->blurRadius, shadow->color);
    canvas.beginTransparencyLayer();
    vxr_drawGlyphsAlongArc(text, line, canvas, arc);
    canvas.endTransparencyLayer();
    canvas.restore();
}

void vxr_drawGlyphsAlongArc(const typeset::AttributedString& text, const typeset::Line& line,
                            gfx::Canvas& canvas, const VXRArc& arc) {
    const auto placements = vxr_glyphPlacementsAlongArc(text, line, arc);
    // The same value as the alignment start computed during placement.
    const double firstOffset = placements.empty() ? 0 : placements.front().offset;
    std::size_t index = 0;
    for (const auto& run : line.runs()) {
        // index runs across runs, matching the order in which the placements were built.
        for (std::size_t g = 0; g < run.glyphs().size(); ++g, ++index) {
            const auto& placement = placements[index];
            const double d = placement.offset - firstOffset;
            const double rho = placement.rotation;
            // The run's text matrix (the identity) with its translation moved back along the
            // rotated baseline by the glyph's distance from the first glyph, so that the glyph,
            // drawn at its place in the line, lands with its origin on the arc.
            const gfx::AffineTransform textMatrix =
                gfx::AffineTransform::makeTranslation(placement.x - d * std::cos(rho),
                                                      placement.y - d * std::sin(rho))
                    .rotated(rho);
            // A glyph whose matrix is not finite is skipped, and the remaining glyphs are still
            // drawn.
            if (!textMatrix.isFinite()) {
                continue;
            }
            // The glyph's own position is applied after the rotation, so it is measured along the
            // rotated baseline.
            run.drawGlyph(canvas, g,
                          textMatrix.translated(run.glyphs()[g].position.x,
                                                run.glyphs()[g].position.y));
        }
    }
}
