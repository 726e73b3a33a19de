/*
 * Lays out one line of text. The text is encoded to UTF-8 with a table of per-character byte
 * offsets, Pango itemizes it, and the items are cut further at attribute-run borders into
 * segments. The segments are put in visual order and each one is shaped by HarfBuzz into a
 * GlyphRun. One pen position runs across every segment, so glyph positions are relative to the
 * line origin and the final pen position is the line width. The offsets table converts between
 * character indices and byte offsets in both directions. It is also read at a range's end, so it
 * must hold an entry one past the last character.
 */
#include "platform/typeset/Line.h"

#include "platform/gfx/Canvas.h"
#include "platform/typeset/PangoThreadContext.h"
#include "platform/typeset/Utf8.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include <harfbuzz/hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

namespace typeset {

namespace {

bool isControl(char32_t cp) {
    // Covers the codes below space, DEL and the block after it. shapeSegment hides these and gives
    // them no width, except a tab, which takes the width of a space.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// Format characters and selectors that fonts need not map; they never decide the font.
bool isIgnorable(char32_t cp) {
    // faceCovers skips these, so a face that lacks one of them is never swapped for a fallback
    // face because of it.
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF ||
           (cp >= 0xE0000 && cp <= 0xE0FFF);
}

// A stretch of text with one attribute run and one Pango item (one font, level and script).
struct Segment {
    // Character indices into the text, half open: the segment runs from firstChar up to but not
    // including endChar.
    std::size_t firstChar = 0;
    std::size_t endChar = 0;
    // Index into text.runs() of the attribute run whose attributes the segment is shaped with.
    std::size_t runIndex = 0;
    // The bidi embedding level Pango gave the item; an odd level means right to left.
    int level = 0;
    hb_script_t script = HB_SCRIPT_UNKNOWN;
    hb_language_t language = nullptr;
    // Null when Pango's font is not fontconfig-based; shapeSegment then keeps the requested font.
    std::shared_ptr<const FontFace> itemFace; // Pango's choice for the item
};

struct GListDeleter {
    void operator()(GList* list) const {
        // Frees every PangoItem together with the list, since the list that pango_itemize returns
        // is owned here.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(pango_item_free));
    }
};

struct AttrListDeleter {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

struct BufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

std::shared_ptr<const FontFace> faceOfPangoFont(PangoFont* font) {
    // Only fontconfig-based Pango fonts carry a pattern to build a FontFace from; any other font
    // yields null.
    if (font == nullptr || !PANGO_IS_FC_FONT(font)) {
        return nullptr;
    }
    return FontFace::forPattern(pango_fc_font_get_pattern(PANGO_FC_FONT(font)));
}

// Han characters are shared by Chinese, Japanese and Korean, and each writes some of them
// differently. Pango gives Han no language of its own, so fallback would take whichever CJK face
// fontconfig lists first (the Japanese one) for Chinese text too, and split a Japanese word
// between faces. Kana make a text Japanese; otherwise a Chinese, Japanese or Korean locale
// decides, and simplified Chinese where the locale is none of them.
const char* hanLanguageOf(const std::u32string& chars) {
    // Scanning returns at the first character in the leading ranges. Han characters only set a
    // flag, so a later character in those ranges still decides the result.
    bool han = false;
    for (char32_t cp : chars) {
        if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) ||
            (cp >= 0xFF66 && cp <= 0xFF9F)) {
            return "ja";
        }
        han = han || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
              (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x3134F);
    }
    if (!han) {
        return nullptr;
    }
    // pango_language_to_string() is a macro with a C cast.
    const std::string_view locale = reinterpret_cast<const char*>(pango_language_get_default());
    // The default Pango language is matched by prefix and returned as the listed tag. Any other
    // locale, for example "en-us", falls through to "zh-cn".
    for (const char* language : {"zh-tw", "zh-hk", "zh-mo", "zh-cn", "ja"}) {
        if (locale.starts_with(language)) {
            return language;
        }
    }
    return "zh-cn";
}

std::unique_ptr<PangoAttrList, AttrListDeleter>
fontAttributes(const AttributedString& text, const std::vector<std::size_t>& offsets) {
    std::unique_ptr<PangoAttrList, AttrListDeleter> list(pango_attr_list_new());
    // The language attribute keeps its default indices, so it spans the whole text.
    if (const char* language = hanLanguageOf(text.characters())) {
        // Pango keeps the language only for the scripts it writes: other runs stay as they were.
        pango_attr_list_insert(list.get(),
                               pango_attr_language_new(pango_language_from_string(language)));
    }
    for (const AttributeRun& run : text.runs()) {
        const Font font = run.attributes.fontOrDefault();
        PangoFontDescription* description = font.face()->newPangoDescription();
        // The absolute size is in Pango units (size times PANGO_SCALE), so no dots-per-inch
        // conversion is applied to the run's point size.
        pango_font_description_set_absolute_size(description, font.size() * PANGO_SCALE);
        PangoAttribute* attribute = pango_attr_font_desc_new(description);
        // The attribute holds its own copy of the description, so this one is freed at once.
        pango_font_description_free(description);
        // Pango attribute indices are byte offsets, so character positions go through offsets;
        // reading offsets[run.range.end()] needs the entry one past the end.
        attribute->start_index = static_cast<guint>(offsets[run.range.location]);
        attribute->end_index = static_cast<guint>(offsets[run.range.end()]);
        pango_attr_list_insert(list.get(), attribute);
    }
    return list;
}

std::vector<Segment> itemize(const AttributedString& text, const std::string& utf8,
                             const std::vector<std::size_t>& offsets) {
    auto attributes = fontAttributes(text, offsets);
    // The paragraph direction follows the first strong character, as on the phone.
    const PangoDirection direction =
        PangoThreadContext::startsRightToLeft(utf8.data(), static_cast<int>(utf8.size()))
            ? PANGO_DIRECTION_RTL
            : PANGO_DIRECTION_LTR;
    std::unique_ptr<GList, GListDeleter> items(
        pango_itemize_with_base_dir(PangoThreadContext::context(), direction, utf8.data(), 0,
                                    static_cast<int>(utf8.size()), attributes.get(), nullptr));
    // lower_bound maps a byte offset to the index of the character that starts there. Item borders
    // fall on character starts, so the match is exact: for "aéb" the offsets are 0, 1, 3, 4, and
    // byte 3 gives character 2.
    auto charAt = [&offsets](std::size_t byte) {
        return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) -
                                        offsets.begin());
    };
    const std::vector<AttributeRun>& runs = text.runs();
    std::vector<Segment> segments;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        const auto* item = static_cast<const PangoItem*>(node->data);
        const std::size_t first = charAt(static_cast<std::size_t>(item->offset));
        const std::size_t end = charAt(static_cast<std::size_t>(item->offset + item->length));
        auto face = faceOfPangoFont(item->analysis.font);
        // Pango's script code reaches HarfBuzz through the ISO 15924 tag that both libraries
        // understand.
        const hb_script_t script = hb_script_from_iso15924_tag(
            g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(item->analysis.script)));
        const hb_language_t language =
            item->analysis.language != nullptr
                ? hb_language_from_string(
                      // pango_language_to_string() is a macro with a C cast.
                      reinterpret_cast<const char*>(item->analysis.language), -1)
                : hb_language_get_default();
        // Each item is intersected with every attribute run, and each nonempty overlap becomes a
        // segment. For example, an item over characters 0 to 10 with runs 0 to 4 and 4 to 12 gives
        // segments 0 to 4 and 4 to 10. A segment therefore never crosses an item or run border.
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::size_t start = std::max(first, runs[r].range.location);
            const std::size_t stop = std::min(end, runs[r].range.end());
            if (start < stop) {
                segments.push_back({start, stop, r, item->analysis.level, script, language, face});
            }
        }
    }
    return segments;
}

// Unicode rule L2: from the highest level down to the lowest odd one, reverse every maximal
// sequence at that level or above.
void reorderVisually(std::vector<Segment>& segments) {
    if (segments.empty()) {
        return;
    }
    int highest = 0;
    // The start value lies above any level Pango assigns. If no level is odd, the loop below never
    // runs and the logical order stays.
    int lowestOdd = 1000;
    for (const Segment& s : segments) {
        highest = std::max(highest, s.level);
        if (s.level % 2 == 1) {
            lowestOdd = std::min(lowestOdd, s.level);
        }
    }
    // Example: levels 0, 1, 1, 2, 0 as s0 to s4. At level 2 only s3 is reversed, which changes
    // nothing. At level 1, s1 to s3 are reversed, giving s0, s3, s2, s1, s4.
    for (int level = highest; level >= lowestOdd; --level) {
        std::size_t i = 0;
        while (i < segments.size()) {
            if (segments[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < segments.size() && segments[j].level >= level) {
                ++j;
            }
            std::reverse(segments.begin() + static_cast<std::ptrdiff_t>(i),
                         segments.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
}

// Scripts whose letters join. shapeSegment drops letter spacing for them so the joins stay intact.
bool joinsLetters(hb_script_t script) {
    switch (script) {
    case HB_SCRIPT_ARABIC:
    case HB_SCRIPT_SYRIAC:
    case HB_SCRIPT_NKO:
    case HB_SCRIPT_MONGOLIAN:
    case HB_SCRIPT_MANDAIC:
    case HB_SCRIPT_ADLAM:
        return true;
    default:
        return false;
    }
}

bool faceCovers(const FontFace& face, std::u32string_view chars) {
    for (char32_t cp : chars) {
        // Glyph id 0 is the font's missing-glyph glyph, so any other character that maps to it
        // means the face does not cover the segment.
        if (!isControl(cp) && !isIgnorable(cp) && face.glyphForCodePoint(cp) == 0) {
            return false;
        }
    }
    return true;
}

GlyphRun shapeSegment(const Segment& segment, const AttributedString& text, const std::string& utf8,
                      const std::vector<std::size_t>& offsets, double& penX) {
    const TextAttributes& attributes = text.runs()[segment.runIndex].attributes;
    const std::u32string_view chars(text.characters().data() + segment.firstChar,
                                    segment.endChar - segment.firstChar);
    Font font = attributes.fontOrDefault();
    // Fallback needs both a character the requested face lacks and a different face chosen by
    // Pango. The size is kept, and the run is marked FontSource::Fallback.
    if (!faceCovers(*font.face(), chars) && segment.itemFace != nullptr &&
        segment.itemFace != font.face()) {
        font = Font(segment.itemFace, font.size(), segment.itemFace->postScriptName(),
                    FontSource::Fallback);
    }
    const FontFace& face = *font.face();
    const double scale = font.scale();
    // Letters of joining scripts connect to their neighbours: spacing them apart breaks the
    // joins, so letter spacing leaves them as they are.
    const double kern = joinsLetters(segment.script) ? 0.0 : attributes.kernOrZero();
    const bool rightToLeft = segment.level % 2 == 1;

    std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    const std::size_t byteStart = offsets[segment.firstChar];
    const std::size_t byteEnd = offsets[segment.endChar];
    // The whole UTF-8 text is added with the segment's byte offset and length. HarfBuzz can then
    // use the neighbouring text as shaping context, and its cluster values are byte offsets into
    // the whole string.
    hb_buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()),
                       static_cast<unsigned>(byteStart), static_cast<int>(byteEnd - byteStart));
    hb_buffer_set_direction(buffer.get(), rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer.get(), segment.script);
    hb_buffer_set_language(buffer.get(), segment.language);
    std::vector<hb_feature_t> features;
    // Standard, contextual and discretionary ligatures are switched off only while letter spacing
    // applies. A tag HarfBuzz fails to parse is left out.
    if (kern != 0) {
        for (const char* tag : {"liga=0", "clig=0", "dlig=0"}) {
            hb_feature_t feature;
            if (hb_feature_from_string(tag, -1, &feature)) {
                features.push_back(feature);
            }
        }
    }
    hb_shape(face.hbFont(), buffer.get(), features.data(), static_cast<unsigned>(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    // Both arrays hold count entries, one per output glyph in buffer order, which is visual order
    // for right-to-left segments.
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

    auto charAt = [&offsets](std::size_t byte) {
        return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) -
                                        offsets.begin());
    };
    // Cluster starts in logical order, to count the characters of each cluster.
    std::vector<std::size_t> clusterStarts;
    clusterStarts.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        clusterStarts.push_back(charAt(infos[i].cluster));
    }
    std::vector<std::size_t> sortedStarts = clusterStarts;
    std::sort(sortedStarts.begin(), sortedStarts.end());
    sortedStarts.erase(std::unique(sortedStarts.begin(), sortedStarts.end()), sortedStarts.end());
    // Returns the next larger cluster start, or the segment end for the last cluster. For example,
    // glyph cluster starts 0, 0, 2 sort to 0, 2, so clusterEnd(0) is 2 and clusterEnd(2) is
    // segment.endChar.
    auto clusterEnd = [&](std::size_t start) {
        auto next = std::upper_bound(sortedStarts.begin(), sortedStarts.end(), start);
        return next == sortedStarts.end() ? segment.endChar : *next;
    };
    const std::u32string& all = text.characters();

    std::vector<GlyphInfo> glyphs;
    glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        GlyphInfo glyph;
        glyph.glyph = infos[i].codepoint;
        glyph.characterIndex = clusterStarts[i];
        // The first character of the glyph's cluster decides whether the glyph is hidden as a
        // control character.
        const char32_t first = all[glyph.characterIndex];
        double advance = positions[i].x_advance * scale;
        if (isControl(first)) {
            glyph.visible = false;
            // A tab takes the room of a space; other control characters take none.
            advance = first == U'\t' ? face.glyphAdvance(face.glyphForCodePoint(U' ')) * scale : 0;
        } else {
            const DesignBox box = face.glyphBox(glyph.glyph);
            // A box with no area leaves inkBounds at its default, which imageBounds treats as
            // empty and skips.
            if (box.width > 0 && box.height > 0) {
                glyph.inkBounds =
                    gfx::Rect(box.x * scale, box.y * scale, box.width * scale, box.height * scale);
            }
        }
        // Kern is added once per cluster, on its last glyph in buffer order, times the cluster's
        // non-control characters. A 2-character cluster with kern 1.5 gains 3.0.
        const bool lastOfCluster = i + 1 == count || infos[i + 1].cluster != infos[i].cluster;
        if (kern != 0 && lastOfCluster) {
            std::size_t characters = 0;
            for (std::size_t c = glyph.characterIndex; c < clusterEnd(glyph.characterIndex); ++c) {
                if (!isControl(all[c])) {
                    ++characters;
                }
            }
            advance += kern * static_cast<double>(characters);
        }
        // HarfBuzz offsets move the glyph without moving the pen. Only the advance, including any
        // kern, moves penX for the next glyph and the next segment.
        glyph.position =
            gfx::Point(penX + positions[i].x_offset * scale, positions[i].y_offset * scale);
        glyph.advance = advance;
        penX += advance;
        glyphs.push_back(glyph);
    }
    return GlyphRun(std::move(font), attributes,
                    TextRange{segment.firstChar, segment.endChar - segment.firstChar}, rightToLeft,
                    std::move(glyphs));
}

} // namespace

Line::Line(const AttributedString& text) {
    // Empty text leaves no runs and all bounds at zero.
    if (text.empty()) {
        return;
    }
    const std::string utf8 = Utf8::encode(text.characters());
    const std::vector<std::size_t> offsets = Utf8::byteOffsets(text.characters());
    std::vector<Segment> segments = itemize(text, utf8, offsets);
    reorderVisually(segments);
    double penX = 0;
    for (const Segment& segment : segments) {
        m_runs.push_back(shapeSegment(segment, text, utf8, offsets, penX));
        const TypographicBounds run = m_runs.back().typographicBounds();
        // The line takes the largest ascent, descent and leading of its runs' fonts, so a fallback
        // face with taller metrics raises the whole line.
        m_bounds.ascent = std::max(m_bounds.ascent, run.ascent);
        m_bounds.descent = std::max(m_bounds.descent, run.descent);
        m_bounds.leading = std::max(m_bounds.leading, run.leading);
    }
    // The final pen position includes every kern and tab width, so it can differ from the sum of
    // the runs' own widths only if those differ from their advances.
    m_bounds.width = penX;
}

std::size_t Line::glyphCount() const {
    std::size_t count = 0;
    for (const GlyphRun& run : m_runs) {
        count += run.glyphCount();
    }
    return count;
}

gfx::Rect Line::imageBounds() const {
    // Starting from the null rectangle, the union stays null when no run has ink.
    gfx::Rect bounds = gfx::Rect::null();
    for (const GlyphRun& run : m_runs) {
        bounds = bounds.unionWith(run.imageBounds());
    }
    return bounds;
}

void Line::draw(cairo_t* cr, gfx::Point origin, YAxis axis) const {
    for (const GlyphRun& run : m_runs) {
        // Every run is drawn at the same origin because the glyph positions are already relative
        // to the line origin.
        run.draw(cr, origin, axis);
    }
}

void Line::draw(gfx::Canvas& canvas, gfx::Point origin, YAxis axis) const {
    // One drawCustom call wraps the whole line, so the canvas's alpha, blend mode and shadow apply
    // once to the line rather than per run.
    canvas.drawCustom([&](cairo_t* cr) { draw(cr, origin, axis); });
}

} // namespace typeset
