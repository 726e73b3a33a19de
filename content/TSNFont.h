#pragma once

// The font list read from "fonts.json": {"fonts": [{"font_name": ..., "preview_text": ...,
// "font_size": ...}, ...]}, in the order the font tool lists them. Keys an entry lacks leave the
// field unset (empty text, size 0).

#include "platform/typeset/Font.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    /// The list in JSON text; null when it does not parse as an object.
    static std::shared_ptr<TSNFontsCollection> fromJSONText(std::string_view json);
    /// The list in the file; null when it is missing or unreadable.
    static std::shared_ptr<TSNFontsCollection> fromFile(const std::filesystem::path& path);
};

/// The settings model nothing in the application creates.
class TSNAppSettings {
public:
    std::string version;
    nlohmann::json artworksSettings; ///< "artworks_settings", see TSNArtworksSettings
};
