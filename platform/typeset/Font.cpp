/*
 * Builds font values through the shared registry and passes every size through one helper, so
 * zero, negative, infinite or NaN sizes fall back to the default. Metrics come from the face's
 * design units multiplied by scale.
 */
#include "platform/typeset/Font.h"

#include "platform/typeset/FontRegistry.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace typeset {

namespace {

double sanitizedSize(double size) {
    // isfinite rejects NaN and infinities, so -3 or NaN both give kDefaultSize.
    return std::isfinite(size) && size > 0 ? size : Font::kDefaultSize;
}

} // namespace

const char* fontSourceName(FontSource source) {
    switch (source) {
    case FontSource::Installed:
        return "installed";
    case FontSource::Aliased:
        return "aliased";
    case FontSource::Fallback:
        return "fallback";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// Delegates to the registry's fallback font, so even a default-constructed Font goes through the
// shared registry.
Font::Font() : Font(FontRegistry::shared().fallbackFont(kDefaultSize)) {}

Font Font::named(std::string_view postScriptName, double size) {
    return FontRegistry::shared().font(postScriptName, size);
}

Font::Font(std::shared_ptr<const FontFace> face, double size, std::string requestedName,
           FontSource source)
    : m_face(std::move(face)), m_size(sanitizedSize(size)),
      m_requestedName(std::move(requestedName)), m_source(source) {
    if (m_face == nullptr) {
        throw std::invalid_argument("typeset::Font needs a face");
    }
}

Font Font::withSize(double size) const {
    // The copy keeps face, requested name and source; only the size changes, sanitized as in the
    // constructor.
    Font copy = *this;
    copy.m_size = sanitizedSize(size);
    return copy;
}

FontMetrics Font::metrics() const {
    const DesignMetrics& design = m_face->designMetrics();
    const double k = scale();
    FontMetrics metrics;
    metrics.ascender = design.ascender * k;
    metrics.descender = design.descender * k;
    metrics.capHeight = design.capHeight * k;
    metrics.xHeight = design.xHeight * k;
    metrics.leading = design.lineGap * k;
    // For example, ascender 800, descender -200 and gap 90 at scale 0.012 give a line height of
    // 13.08 points.
    metrics.lineHeight = (design.ascender - design.descender + design.lineGap) * k;
    return metrics;
}

} // namespace typeset
