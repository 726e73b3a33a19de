#pragma once

// Pango objects are not thread-safe, so every thread that lays out text gets its own font map
// and context (created on first use, released when the thread ends). All of them share the same
// settings: unhinted outlines, unhinted metrics, unrounded glyph positions and 72 dots per inch,
// so that one point is one user-space unit and sizes scale linearly.

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;

namespace typeset {

class PangoThreadContext {
public:
    /// This thread's context (never null).
    static PangoContext* context();
    /// This thread's font map (never null).
    static PangoFontMap* fontMap();
    /// Makes every thread rebuild its font map on its next use; call after the set of fonts
    /// known to fontconfig changed (for example after registering application fonts).
    static void invalidateAll();
    /// True when the first strong character of the UTF-8 text is right-to-left.
    static bool startsRightToLeft(const char* utf8, int length);
};

} // namespace typeset
