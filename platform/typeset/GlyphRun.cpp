/*
 * Holds one shaped run (its font, attributes, character range, direction and positioned glyphs)
 * and derives metrics and drawing from that glyph list. The bounds either sum the advances or
 * unite the ink boxes, each moved by its glyph's position. Drawing turns the visible glyphs into
 * CairoText placed glyphs and fills them in the run's colour inside a cairo save/restore pair. The
 * canvas overloads only forward to the cairo ones through drawCustom.
 */
#include "platform/typeset/GlyphRun.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/CairoText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace typeset {

GlyphRun::GlyphRun(Font font, TextAttributes attributes, TextRange stringRange, bool rightToLeft,
                   std::vector<GlyphInfo> glyphs)
    : m_font(std::move(font)), m_attributes(std::move(attributes)), m_stringRange(stringRange),
      m_rightToLeft(rightToLeft), m_glyphs(std::move(glyphs)) {}

TypographicBounds GlyphRun::typographicBounds() const {
    const FontMetrics metrics = m_font.metrics();
    TypographicBounds bounds;
    for (const GlyphInfo& glyph : m_glyphs) {
        bounds.width += glyph.advance;
    }
    bounds.ascent = metrics.ascender;
    // The font's descender is negative below the baseline, so it is negated to give a positive
    // descent: a descender of -3.2 becomes 3.2.
    bounds.descent = -metrics.descender;
    bounds.leading = metrics.leading;
    return bounds;
}

gfx::Rect GlyphRun::imageBounds() const {
    gfx::Rect bounds = gfx::Rect::null();
    for (const GlyphInfo& glyph : m_glyphs) {
        // Invisible glyphs and glyphs with no ink are skipped, so a run of only spaces returns the
        // null rectangle.
        if (!glyph.visible || glyph.inkBounds.isEmpty()) {
            continue;
        }
        bounds = bounds.unionWith(glyph.inkBounds.offsetBy(glyph.position.x, glyph.position.y));
    }
    return bounds;
}

void GlyphRun::drawGlyph(cairo_t* cr, std::size_t index, const gfx::AffineTransform& textMatrix,
                         YAxis axis) const {
    if (cr == nullptr || index >= m_glyphs.size() || !m_glyphs[index].visible ||
        !textMatrix.isFinite()) {
        return;
    }
    // The save/restore pair keeps the text matrix and the source colour from leaking into the
    // caller's context.
    cairo_save(cr);
    const cairo_matrix_t matrix = CairoText::toCairo(textMatrix);
    cairo_transform(cr, &matrix);
    CairoText::setSourceColor(cr, m_attributes.colorOrDefault());
    // The glyph is placed at (0, 0) because textMatrix alone carries it to where it should appear.
    const CairoText::PlacedGlyph glyph{m_glyphs[index].glyph, 0.0, 0.0};
    CairoText::fillGlyphs(cr, m_font, &glyph, 1, axis);
    cairo_restore(cr);
}

void GlyphRun::draw(cairo_t* cr, gfx::Point origin, YAxis axis) const {
    if (cr == nullptr || m_glyphs.empty() || !origin.isFinite()) {
        return;
    }
    // With YAxis::Down the y offsets are negated: a mark raised 2 units in y-up space is drawn at
    // origin.y - 2.
    const double sign = axis == YAxis::Up ? 1.0 : -1.0;
    std::vector<CairoText::PlacedGlyph> glyphs;
    glyphs.reserve(m_glyphs.size());
    for (const GlyphInfo& glyph : m_glyphs) {
        if (glyph.visible) {
            glyphs.push_back(
                {glyph.glyph, origin.x + glyph.position.x, origin.y + sign * glyph.position.y});
        }
    }
    // A run of only invisible glyphs returns here and leaves the context untouched.
    if (glyphs.empty()) {
        return;
    }
    cairo_save(cr);
    CairoText::setSourceColor(cr, m_attributes.colorOrDefault());
    CairoText::fillGlyphs(cr, m_font, glyphs.data(), glyphs.size(), axis);
    cairo_restore(cr);
}

void GlyphRun::drawGlyph(gfx::Canvas& canvas, std::size_t index,
                         const gfx::AffineTransform& textMatrix, YAxis axis) const {
    canvas.drawCustom([&](cairo_t* cr) { drawGlyph(cr, index, textMatrix, axis); });
}

void GlyphRun::draw(gfx::Canvas& canvas, gfx::Point origin, YAxis axis) const {
    canvas.drawCustom([&](cairo_t* cr) { draw(cr, origin, axis); });
}

} // namespace typeset
