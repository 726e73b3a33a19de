#pragma once

// One installed font face (a file and a face index), shared by every Font of any size that uses
// it. Immutable once made, so it can be used from any thread.
//
// Outlines and metrics are read unhinted in the face's design units and scaled by
// size / unitsPerEm in double precision: every length at size s * k is exactly k times the one
// at size s.

#include <cstdint>
#include <memory>
#include <string>

typedef struct _FcPattern FcPattern;
typedef struct hb_font_t hb_font_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace typeset {

/// Vertical metrics of a face in design units, y up (the descender is negative).
struct DesignMetrics {
    int unitsPerEm = 1000;
    double ascender = 0;
    double descender = 0;
    double lineGap = 0;
    double capHeight = 0;
    double xHeight = 0;
};

/// The ink box of a glyph in design units, y up: (x, y) is the lower-left corner.
struct DesignBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class FontFace {
public:
    /// The face named by a fontconfig pattern that holds a file and an index (a listed or
    /// matched font). Faces are cached by file and index; null when the file is not a usable
    /// font (a log line says why).
    static std::shared_ptr<const FontFace> forPattern(FcPattern* pattern);

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& postScriptName() const { return m_postScriptName; }
    const std::string& familyName() const { return m_familyName; }
    const std::string& styleName() const { return m_styleName; }
    /// The full name shown to people ("Roboto Medium").
    const std::string& displayName() const { return m_displayName; }
    const std::string& file() const { return m_file; }
    int index() const { return m_index; }

    const DesignMetrics& designMetrics() const { return m_metrics; }
    int unitsPerEm() const { return m_metrics.unitsPerEm; }
    /// The glyph's ink box in design units (empty for blank glyphs).
    DesignBox glyphBox(std::uint32_t glyph) const;
    /// The glyph's advance in design units.
    double glyphAdvance(std::uint32_t glyph) const;
    /// The glyph for a code point, or 0 (.notdef) when the face has none.
    std::uint32_t glyphForCodePoint(char32_t cp) const;

    /// A HarfBuzz font at a scale of one design unit, unhinted: shaping, metrics and the
    /// outlines glyphs are drawn from. Immutable, so any thread may use it.
    hb_font_t* hbFont() const { return m_hbFont; }
    /// A description without size that makes Pango pick this very face; the caller owns the
    /// returned copy (pango_font_description_free).
    PangoFontDescription* newPangoDescription() const;

    struct Private;

private:
    FontFace() = default;

    std::string m_postScriptName;
    std::string m_familyName;
    std::string m_styleName;
    std::string m_displayName;
    std::string m_file;
    int m_index = 0;
    DesignMetrics m_metrics;
    hb_font_t* m_hbFont = nullptr;
    PangoFontDescription* m_pangoDescription = nullptr;
};

} // namespace typeset
