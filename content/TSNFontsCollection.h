#pragma once

// The font list of fonts.json: every font the font tool lists, in file order, with its sample
// text and the size the sample is shown at.
//
//     {"fonts": [{"font_name": "Roboto-Regular", "preview_text": "Roboto", "font_size": 20}]}
//
// Keys an entry lacks leave the field unset (empty text, size 0); other keys are ignored.

#include "platform/typeset/Font.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TSNFont {
    std::string fontName;
    std::string previewText;
    double fontSize = 0;

    /// The installed font named fontName at fontSize points; nothing when no face of exactly
    /// that name is installed (an alias or the fallback face would show another font).
    std::optional<typeset::Font> font() const;
};

class TSNFontsCollection {
public:
    std::vector<TSNFont> fonts;

    /// The list in `json` text; null when it is not a JSON object. A missing or malformed
    /// "fonts" array gives an empty list.
    static std::shared_ptr<TSNFontsCollection> fromJSON(std::string_view json);
    /// The list in the file; null when it is missing or unreadable.
    static std::shared_ptr<TSNFontsCollection> fromFile(const std::filesystem::path& path);
};
