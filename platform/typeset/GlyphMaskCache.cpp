/*
 * Draws glyphs by compositing cached coverage masks instead of filling each outline again.
 * fillGlyphs splits each glyph's device position into a whole pixel and a quarter-pixel phase;
 * maskFor finds or rasterizes an A8 mask for the face, size, scale, glyph and phase, which
 * fillGlyphs composites with cairo_mask_surface. maskFor counts every entry against the byte
 * budget and clears the whole cache when a new entry would pass it. Non-uniform transformations,
 * glyphs that are too large and masks that cannot be drawn or kept fall back to filling the
 * outline through CairoText::fillGlyphs.
 */
#include "platform/typeset/GlyphMaskCache.h"

#include "platform/typeset/GlyphRun.h"

#include <harfbuzz/hb.h>

#include <cmath>
#include <functional>

namespace typeset {

namespace {

/// Glyphs larger than this many pixels a side are filled as outlines (a mask would be large
/// and seldom used again).
constexpr double kGlyphMaskLargestSide = 512;

} // namespace

// The face is hashed by address, which stays unique while Mask keeps the face alive. The phases,
// each 0 to 3, pack into 0 to 15 as phaseX * 4 + phaseY, so no two phase pairs collide.
std::size_t GlyphMaskCache::KeyHash::operator()(const Key& key) const {
    std::size_t hash = std::hash<const void*>()(key.face);
    const auto mix = [&hash](std::size_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    };
    mix(std::hash<double>()(key.size));
    mix(std::hash<double>()(key.deviceScale));
    mix(key.glyph);
    mix(static_cast<std::size_t>(key.phaseX) * kSubpixelPhases +
        static_cast<std::size_t>(key.phaseY));
    return hash;
}

GlyphMaskCache::~GlyphMaskCache() {
    clear();
}

// Every surface is destroyed before its entry goes; any Mask reference handed out earlier is
// invalid afterwards.
void GlyphMaskCache::clear() {
    for (auto& [key, mask] : m_masks) {
        if (mask.surface != nullptr) {
            cairo_surface_destroy(mask.surface);
        }
    }
    m_masks.clear();
    m_bytes = 0;
}

const GlyphMaskCache::Mask& GlyphMaskCache::maskFor(const Font& font, double deviceScale,
                                                    std::uint32_t glyph, int phaseX, int phaseY) {
    // Sizes and scales compare as exact doubles, so 12 and 12.0000001 points make separate
    // entries.
    const Key key{font.face().get(), font.size(), deviceScale, glyph, phaseX, phaseY};
    if (const auto found = m_masks.find(key); found != m_masks.end()) {
        return found->second;
    }
    Mask mask;
    hb_glyph_extents_t extents{};
    // Without extents the outline is filled; a zero width or height leaves neither surface nor
    // outline, so a blank glyph draws nothing.
    if (!hb_font_get_glyph_extents(font.face()->hbFont(), glyph, &extents)) {
        mask.outline = true;
    } else if (extents.width != 0 && extents.height != 0) {
        // The outline's box in device pixels (y down) from the glyph's whole-pixel origin, with
        // a pixel to spare on every side for antialiasing and rounding.
        const double k = font.scale() * deviceScale;
        const double shiftX = static_cast<double>(phaseX) / kSubpixelPhases;
        const double shiftY = static_cast<double>(phaseY) / kSubpixelPhases;
        const double x0 = extents.x_bearing * k + shiftX;
        const double x1 = (extents.x_bearing + extents.width) * k + shiftX;
        // The extents are y up (height negative for ink below the top), so both are negated for y
        // down. For example, x_bearing 50, width 500, k 0.02 and phase 1 give x0 1.25 and x1
        // 10.25, so left is 0 and width 12.
        const double y0 = -extents.y_bearing * k + shiftY;
        const double y1 = -(extents.y_bearing + extents.height) * k + shiftY;
        mask.left = static_cast<int>(std::floor(std::min(x0, x1))) - 1;
        mask.top = static_cast<int>(std::floor(std::min(y0, y1))) - 1;
        const int width = static_cast<int>(std::ceil(std::max(x0, x1))) + 1 - mask.left;
        const int height = static_cast<int>(std::ceil(std::max(y0, y1))) + 1 - mask.top;
        if (width > kGlyphMaskLargestSide || height > kGlyphMaskLargestSide) {
            mask.outline = true;
        } else {
            mask.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
            cairo_t* cr = cairo_create(mask.surface);
            // The translation puts the glyph origin at its phase inside the mask, and the scale
            // lets fillGlyphs draw the glyph at its size in device pixels, as it would on the
            // target.
            cairo_translate(cr, shiftX - mask.left, shiftY - mask.top);
            cairo_scale(cr, deviceScale, deviceScale);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            const CairoText::PlacedGlyph placed{glyph, 0, 0};
            CairoText::fillGlyphs(cr, font, &placed, 1, YAxis::Down);
            const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                               cairo_surface_status(mask.surface) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(cr);
            // Flushed so that the drawn pixels are used as a mask; a failed drawing falls back to
            // the outline.
            if (drawn) {
                cairo_surface_flush(mask.surface);
            } else {
                cairo_surface_destroy(mask.surface);
                mask.surface = nullptr;
                mask.outline = true;
            }
        }
    }
    std::size_t bytes = 0;
    if (mask.surface != nullptr) {
        bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(mask.surface)) *
                static_cast<std::size_t>(cairo_image_surface_get_height(mask.surface));
        // A mask larger than the whole budget could never be kept, so its glyph is filled as an
        // outline.
        if (bytes > m_maxBytes) {
            cairo_surface_destroy(mask.surface);
            mask.surface = nullptr;
            mask.outline = true;
            bytes = 0;
        }
    }
    // Every entry counts, also one without pixels (a space, or a glyph filled as its outline):
    // text at many positions between pixels would otherwise add such entries without end.
    if (m_bytes + bytes + (m_masks.size() + 1) * kEntryBytes > m_maxBytes) {
        // The cache is cleared before the insertion, so the returned reference stays valid until
        // the next call of maskFor.
        clear();
    }
    // Holding the face keeps its address, and so the key, unique while the entry lives.
    mask.face = font.face();
    m_bytes += bytes;
    return m_masks.emplace(key, mask).first->second;
}

void GlyphMaskCache::fillGlyphs(cairo_t* cr, const Font& font, const CairoText::PlacedGlyph* glyphs,
                                std::size_t count) {
    if (cr == nullptr || glyphs == nullptr || count == 0) {
        return;
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // xx serves as the one scale; the checks demand no rotation or skew, equal axes and a positive
    // finite scale.
    const double deviceScale = matrix.xx;
    if (matrix.xy != 0 || matrix.yx != 0 || matrix.yy != deviceScale || !(deviceScale > 0) ||
        !std::isfinite(deviceScale) || font.size() * deviceScale > kGlyphMaskLargestSide) {
        // Turned, skewed, mirrored or huge: the outlines themselves.
        CairoText::fillGlyphs(cr, font, glyphs, count, YAxis::Down);
        return;
    }
    cairo_new_path(cr);
    cairo_save(cr);
    // Identity, so mask positions below are in device pixels.
    cairo_identity_matrix(cr);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = glyphs[i].x * deviceScale + matrix.x0;
        const double y = glyphs[i].y * deviceScale + matrix.y0;
        if (!(std::abs(x) < 1e7) || !(std::abs(y) < 1e7)) {
            continue; // far outside anything drawn (or not a number)
        }
        // Rounded to quarter pixels: x 10.3 gives 41 steps, whole pixel 10 and phase 1, while x
        // -0.3 gives -1 step, whole pixel -1 and phase 3, so the phase always stays 0 to 3.
        const double stepsX = std::round(x * kSubpixelPhases);
        const double stepsY = std::round(y * kSubpixelPhases);
        const double wholeX = std::floor(stepsX / kSubpixelPhases);
        const double wholeY = std::floor(stepsY / kSubpixelPhases);
        const int phaseX = static_cast<int>(stepsX - wholeX * kSubpixelPhases);
        const int phaseY = static_cast<int>(stepsY - wholeY * kSubpixelPhases);
        const Mask& mask = maskFor(font, deviceScale, glyphs[i].glyph, phaseX, phaseY);
        if (mask.surface != nullptr) {
            // The phase is already inside the mask, so only the whole pixel and the mask's offset
            // place it.
            cairo_mask_surface(cr, mask.surface, wholeX + mask.left, wholeY + mask.top);
        } else if (mask.outline) {
            // At the same place a mask would put it.
            const CairoText::PlacedGlyph placed{
                glyphs[i].glyph, (stepsX / kSubpixelPhases - matrix.x0) / deviceScale,
                (stepsY / kSubpixelPhases - matrix.y0) / deviceScale};
            // The caller's matrix comes back for the outline fill, then identity again for the
            // masks that follow.
            cairo_set_matrix(cr, &matrix);
            CairoText::fillGlyphs(cr, font, &placed, 1, YAxis::Down);
            cairo_identity_matrix(cr);
        }
    }
    // Restores the caller's matrix and state.
    cairo_restore(cr);
}

} // namespace typeset
