#pragma once

// Rewrites a cleaned SVG document (see Sanitizer) so that librsvg draws it the way a render asks:
// every element gets inline declarations marked !important, which win over presentation
// attributes, style sheets (their !important rules included) and the element's own style.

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
};

} // namespace svg
