/*
 * Turns fontconfig patterns into shared faces keyed by file and face index. forPattern checks a
 * mutex-guarded cache; on a miss, Private::make loads the file into an immutable HarfBuzz font in
 * design units, reads names and metrics, and finds a Pango description that resolves back to the
 * same file. Entries are never erased, so each file and index keeps one face once stored. Glyph
 * queries read the immutable HarfBuzz font directly.
 */
#include "platform/typeset/FontFace.h"

#include "platform/base/Log.h"
#include "platform/typeset/PangoThreadContext.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

namespace typeset {

namespace {

constexpr const char* kFontFaceLog = "typeset";

// Returns an empty string when the n-th value is absent, so loops over n stop at the first missing
// or empty value.
std::string patternString(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(value);
}

int patternInt(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch) {
        return fallback;
    }
    return value;
}

// Prefers the first full name that differs from the PostScript name and contains a space.
// Otherwise it uses the family, plus the style unless the style is empty, Regular or Book: family
// Foo with style Bold gives "Foo Bold".
std::string displayNameOf(FcPattern* pattern, const std::string& postScriptName,
                          const std::string& family, const std::string& style) {
    for (int n = 0;; ++n) {
        const std::string fullName = patternString(pattern, FC_FULLNAME, n);
        if (fullName.empty()) {
            break;
        }
        if (fullName != postScriptName && fullName.find(' ') != std::string::npos) {
            return fullName;
        }
    }
    if (style.empty() || style == "Regular" || style == "Book") {
        return family;
    }
    return family + " " + style;
}

bool sameFile(FcPattern* pattern, const std::string& file, int index) {
    return patternString(pattern, FC_FILE) == file && patternInt(pattern, FC_INDEX, 0) == index;
}

// Pango selects faces by family, weight, slant and width, which is ambiguous for families
// with several faces of one weight (optical sizes, "Book" next to "Regular"). Try every family
// name fontconfig knows for the face, most specific first, and keep the first description that
// leads Pango back to this very file.
PangoFontDescription* pangoDescriptionFor(FcPattern* pattern, const std::string& file, int index) {
    PangoFontDescription* base = pango_fc_font_description_from_pattern(pattern, FALSE);
    std::vector<std::string> families;
    for (int n = 0;; ++n) {
        std::string family = patternString(pattern, FC_FAMILY, n);
        if (family.empty()) {
            break;
        }
        families.push_back(std::move(family));
    }
    // Families are tried in the reverse of fontconfig's order.
    std::reverse(families.begin(), families.end());
    PangoFontMap* fontMap = PangoThreadContext::fontMap();
    PangoContext* context = PangoThreadContext::context();
    for (const std::string& family : families) {
        PangoFontDescription* candidate = pango_font_description_copy(base);
        pango_font_description_set_family(candidate, family.c_str());
        // A fixed size is set only for the probe load; on a match the size field is unset, so the
        // stored description carries no size.
        pango_font_description_set_absolute_size(candidate, 16 * PANGO_SCALE);
        PangoFont* font = pango_font_map_load_font(fontMap, context, candidate);
        bool matches = false;
        if (font != nullptr) {
            if (PANGO_IS_FC_FONT(font)) {
                matches = sameFile(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), file, index);
            }
            // The probe font is released whether or not it matched.
            g_object_unref(font);
        }
        if (matches) {
            pango_font_description_unset_fields(candidate, PANGO_FONT_MASK_SIZE);
            pango_font_description_free(base);
            return candidate;
        }
        pango_font_description_free(candidate);
    }
    // The caller owns the returned description; every other description made here has already been
    // freed.
    base::Log::debug(kFontFaceLog, "no Pango description selects " + file + " exactly");
    return base;
}

// Guards g_cache. Faces are created outside this lock and stored under it.
std::mutex g_cacheMutex;
std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> g_cache;

} // namespace

struct FontFace::Private {
    static std::shared_ptr<const FontFace> make(FcPattern* pattern, const std::string& file,
                                                int index) {
        // An unreadable file yields null, which forPattern returns without caching, so the next
        // call tries the file again.
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
        if (blob == nullptr) {
            base::Log::warning(kFontFaceLog, "cannot read font file " + file);
            return nullptr;
        }
        hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index));
        // The blob is released right after hb_face_create, and the face after hb_font_create.
        hb_blob_destroy(blob);
        const unsigned upem = hb_face_get_upem(hbFace);
        // A face with no glyphs or with zero units per em is refused as unusable.
        if (hb_face_get_glyph_count(hbFace) == 0 || upem == 0) {
            hb_face_destroy(hbFace);
            base::Log::warning(kFontFaceLog, "not a usable font: " + file);
            return nullptr;
        }
        std::shared_ptr<FontFace> face(new FontFace());
        face->m_file = file;
        face->m_index = index;
        face->m_hbFont = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        // A scale equal to units per em makes every HarfBuzz position come out in design units;
        // the immutable font can then be shared by all threads.
        hb_font_set_scale(face->m_hbFont, static_cast<int>(upem), static_cast<int>(upem));
        hb_font_make_immutable(face->m_hbFont);

        face->m_familyName = patternString(pattern, FC_FAMILY);
        face->m_styleName = patternString(pattern, FC_STYLE);
        face->m_postScriptName = patternString(pattern, FC_POSTSCRIPT_NAME);
        // Without a PostScript name the family name stands in for it.
        if (face->m_postScriptName.empty()) {
            face->m_postScriptName = face->m_familyName;
        }
        face->m_displayName =
            displayNameOf(pattern, face->m_postScriptName, face->m_familyName, face->m_styleName);
        face->m_metrics = readMetrics(face->m_hbFont, upem);

        face->m_pangoDescription = pangoDescriptionFor(pattern, file, index);
        return face;
    }

    static DesignMetrics readMetrics(hb_font_t* font, unsigned upem) {
        DesignMetrics metrics;
        metrics.unitsPerEm = static_cast<int>(upem);
        auto read = [font](hb_ot_metrics_tag_t tag) {
            hb_position_t position = 0;
            hb_ot_metrics_get_position_with_fallback(font, tag, &position);
            return static_cast<double>(position);
        };
        metrics.ascender = read(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
        metrics.descender = read(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
        metrics.lineGap = read(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP);
        metrics.capHeight = read(HB_OT_METRICS_TAG_CAP_HEIGHT);
        metrics.xHeight = read(HB_OT_METRICS_TAG_X_HEIGHT);
        // Some faces store a positive descender; the convention here is y up.
        if (metrics.descender > 0) {
            // For example, 200 becomes -200.
            metrics.descender = -metrics.descender;
        }
        // A negative gap would make the line height smaller than ascender minus descender.
        if (metrics.lineGap < 0) {
            metrics.lineGap = 0;
        }
        return metrics;
    }
};

std::shared_ptr<const FontFace> FontFace::forPattern(FcPattern* pattern) {
    if (pattern == nullptr) {
        return nullptr;
    }
    const std::string file = patternString(pattern, FC_FILE);
    if (file.empty()) {
        return nullptr;
    }
    const int index = patternInt(pattern, FC_INDEX, 0);
    const auto key = std::make_pair(file, index);
    {
        std::lock_guard lock(g_cacheMutex);
        auto found = g_cache.find(key);
        if (found != g_cache.end()) {
            return found->second;
        }
    }
    // Made outside the lock (it asks Pango); when two threads race, the first one stored wins.
    std::shared_ptr<const FontFace> face = Private::make(pattern, file, index);
    if (face == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(g_cacheMutex);
    // emplace leaves an existing entry in place, so the loser of a race drops its own face and
    // both callers get the stored one.
    return g_cache.emplace(key, std::move(face)).first->second;
}

FontFace::~FontFace() {
    if (m_hbFont != nullptr) {
        hb_font_destroy(m_hbFont);
    }
    if (m_pangoDescription != nullptr) {
        pango_font_description_free(m_pangoDescription);
    }
}

// Converts to a bottom-left origin with positive height: y_bearing 700 with height -710 gives y
// -10 and height 710. An unknown glyph gives an all-zero box.
DesignBox FontFace::glyphBox(std::uint32_t glyph) const {
    hb_glyph_extents_t extents{};
    if (!hb_font_get_glyph_extents(m_hbFont, glyph, &extents)) {
        return {};
    }
    // HarfBuzz gives the top-left corner and a negative height (y up).
    return DesignBox{static_cast<double>(extents.x_bearing),
                     static_cast<double>(extents.y_bearing + extents.height),
                     static_cast<double>(extents.width), static_cast<double>(-extents.height)};
}

double FontFace::glyphAdvance(std::uint32_t glyph) const {
    return static_cast<double>(hb_font_get_glyph_h_advance(m_hbFont, glyph));
}

std::uint32_t FontFace::glyphForCodePoint(char32_t cp) const {
    hb_codepoint_t glyph = 0;
    // Code points the face cannot map return glyph 0.
    if (!hb_font_get_nominal_glyph(m_hbFont, cp, &glyph)) {
        return 0;
    }
    return glyph;
}

PangoFontDescription* FontFace::newPangoDescription() const {
    // Returns a copy that the caller must free, so the face's own description is never handed out.
    return pango_font_description_copy(m_pangoDescription);
}

} // namespace typeset
