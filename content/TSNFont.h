#pragma once

// The font list read from "fonts.json": {"fonts": [{"font_name": ..., "preview_text": ...,
// "font_size": ...}, ...]}, in the order the font tool lists them. Keys an entry lacks leave the
// field unset (empty text, size 0).

#include "platform/typeset/Font.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class TSNFont {
public:
    std::string fontName;
    std::string previewText;
    double fontSize = 0;

    static TSNFont fromJSON(const nlohmann::json& entry);
    /// The installed font of that name at fontSize points; nullopt when no such font is
    /// installed (or the name or size is unusable).
    std::optional<typeset::Font> font() const;
};

class TSNFontsCollection {
public:
    std::vector<TSNFont> fonts;

    /// nullopt when the document is not an object.
    static std::optional<TSNFontsCollection> fromJSON(const nlohmann::json& document);
};

/// The settings model nothing in the application creates.
class TSNAppSettings {
public:
    std::string version;
    nlohmann::json artworksSettings; ///< "artworks_settings", see TSNArtworksSettings
};
