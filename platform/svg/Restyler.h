#pragma once

// Makes librsvg draw a cleaned SVG document (see Sanitizer) the way a render asks, in one of two
// forms that draw the same:
//
// - a user stylesheet (rsvg_handle_set_stylesheet) whose rules are marked !important: they win
//   over presentation attributes, the document's style sheets and its elements' own styles, but
//   librsvg lets a document's own !important declarations win over them (against the CSS
//   cascade order). It is the cheaper form (the document is read as it is), used when the
//   document cannot hold an !important declaration (userStylesheetSuffices);
// - the document rewritten (apply): every element gets inline declarations marked !important,
//   which win over everything else, the document's !important rules included.

#include "platform/base/Expected.h"

#include <string>
#include <string_view>

namespace svg {

class Restyler {
public:
    struct Overrides {
        /// Fill and stroke every element with opaque white, so that shapes without a fill or a
        /// stroke get both and gradients and patterns become flat (white, so that the content
        /// of masks stays fully visible).
        bool flatPaint = false;
        /// Shapes and text drawn without anti-aliasing.
        bool aliased = false;

        bool any() const { return flatPaint || aliased; }
        friend bool operator==(const Overrides&, const Overrides&) = default;
    };

    /// The document with the overrides applied (the document itself when there are none).
    static base::Expected<std::string> apply(std::string_view cleanXml, Overrides overrides);

    /// Whether userStylesheet() draws `cleanXml` as apply() does: the text has no "important"
    /// in any case and no backslash (a CSS escape can spell the keyword), so none of its
    /// declarations can be marked !important.
    static bool userStylesheetSuffices(std::string_view cleanXml);
    /// The overrides as a user stylesheet for librsvg (empty when there are none).
    static std::string userStylesheet(Overrides overrides);
};

} // namespace svg
