#pragma once

// A font: a face at a size in points (one point is one user-space unit). A cheap value; the
// face is shared. Made by the registry from a PostScript name, so it also remembers the name it
// was asked for and how that name was resolved.

#include "platform/typeset/FontFace.h"

#include <memory>
#include <string>
#include <string_view>

namespace typeset {

/// How a requested font name was resolved.
enum class FontSource {
    Installed, ///< a face with exactly that PostScript name is installed or registered
    Aliased,   ///< the name is in the alias table and resolved to another installed face
    Fallback,  ///< the name is unknown; the generic fallback face stands in
};

const char* fontSourceName(FontSource source);

/// Font metrics at one size in points, y up as on the phone: the descender is negative.
struct FontMetrics {
    double ascender = 0;
    double descender = 0;
    double capHeight = 0;
    double xHeight = 0;
    double leading = 0;
    /// ascender - descender + leading.
    double lineHeight = 0;
};

class Font {
public:
    /// The size used for a size that is zero, negative or not a number (as on the phone).
    static constexpr double kDefaultSize = 12.0;

    /// The registry's fallback face at the default size.
    Font();
    /// Shorthand for FontRegistry::shared().font(name, size).
    static Font named(std::string_view postScriptName, double size);

    /// Made by the registry; `face` must not be null.
    Font(std::shared_ptr<const FontFace> face, double size, std::string requestedName,
         FontSource source);

    /// The same face and name at another size.
    Font withSize(double size) const;

    /// The name this font was asked for (which may be an alias or unknown).
    const std::string& requestedName() const { return m_requestedName; }
    /// The PostScript name of the face actually used.
    const std::string& postScriptName() const { return m_face->postScriptName(); }
    const std::string& familyName() const { return m_face->familyName(); }
    const std::string& displayName() const { return m_face->displayName(); }
    double size() const { return m_size; }
    FontSource source() const { return m_source; }
    bool isInstalled() const { return m_source == FontSource::Installed; }
    const std::shared_ptr<const FontFace>& face() const { return m_face; }

    FontMetrics metrics() const;
    double ascender() const { return metrics().ascender; }
    double descender() const { return metrics().descender; }
    double lineHeight() const { return metrics().lineHeight; }
    /// Points per design unit of the face at this size.
    double scale() const { return m_size / m_face->unitsPerEm(); }

    /// Same face, size and requested name.
    friend bool operator==(const Font& a, const Font& b) {
        return a.m_face == b.m_face && a.m_size == b.m_size &&
               a.m_requestedName == b.m_requestedName && a.m_source == b.m_source;
    }

private:
    std::shared_ptr<const FontFace> m_face;
    double m_size = kDefaultSize;
    std::string m_requestedName;
    FontSource m_source = FontSource::Fallback;
};

} // namespace typeset
