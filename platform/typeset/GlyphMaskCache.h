#pragma once

// Glyphs filled through coverage masks made once each: a screen of text draws thousands of
// glyphs from a few dozen shapes, and filling every outline again costs most of a frame.
//
// A mask is the glyph's outline filled exactly as CairoText::fillGlyphs fills it (the same
// rasterizer, grey antialiasing, non-zero winding) into device pixels, with the glyph's origin
// rounded to one of kSubpixelPhases positions between two pixels across and down: a quarter of
// a pixel, as text renderers place glyphs, so a glyph lands within an eighth of a pixel of
// where a direct fill of its outline puts it. Laid-out text puts its glyphs anywhere between
// pixels (its advances are fractions of a pixel): with finer steps nearly every glyph of a
// first screen needs a mask of its own, made by the rasterizer, and the masks cost more than
// the outlines they spare; at quarters a glyph's few masks serve the whole page. Where two
// glyphs' edges overlap, each is composited on its own (as text renderers do) instead of the
// union's coverage being taken once. Only a context whose transformation is a uniform scale and a
// translation uses masks; any other, or a glyph too large, fills the outline.
//
// One thread at a time (each drawer keeps its own cache). At most `maxBytes` of masks and
// entries (kEntryBytes each) are kept: the cache starts over when they would be more, and a
// glyph whose mask alone would be more is filled as its outline.

#include "platform/typeset/CairoText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <cairo.h>

namespace typeset {

class GlyphMaskCache {
public:
    static constexpr int kSubpixelPhases = 4;
    /// What an entry costs beside its mask's pixels (its map node and its surface's record):
    /// counted against `maxBytes` too.
    static constexpr std::size_t kEntryBytes = 256;

    explicit GlyphMaskCache(std::size_t maxBytes = 8 * 1024 * 1024) : m_maxBytes(maxBytes) {}
    ~GlyphMaskCache();
    GlyphMaskCache(const GlyphMaskCache&) = delete;
    GlyphMaskCache& operator=(const GlyphMaskCache&) = delete;

    /// Fills the glyphs of `font` (origins in the current user space, y down) with the current
    /// source, as CairoText::fillGlyphs(..., YAxis::Down) does; leaves the current path empty.
    void fillGlyphs(cairo_t* cr, const Font& font, const CairoText::PlacedGlyph* glyphs,
                    std::size_t count);

    std::size_t maskCount() const { return m_masks.size(); }
    /// The masks' pixels kept.
    std::size_t maskBytes() const { return m_bytes; }

private:
    struct Key {
        const void* face;
        double size;
        double deviceScale;
        std::uint32_t glyph;
        int phaseX;
        int phaseY;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    /// A glyph's coverage; without a surface, nothing to draw (a space) or, when `outline`,
    /// the outline to fill.
    struct Mask {
        /// Keeps the face alive, so that no other face takes its address while its masks are
        /// kept.
        std::shared_ptr<const FontFace> face;
        cairo_surface_t* surface = nullptr;
        bool outline = false;
        /// Where the mask's top left pixel goes, from the glyph's whole-pixel origin.
        int left = 0;
        int top = 0;
    };

    const Mask& maskFor(const Font& font, double deviceScale, std::uint32_t glyph, int phaseX,
                        int phaseY);
    void clear();

    std::unordered_map<Key, Mask, KeyHash> m_masks;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
};

} // namespace typeset
