/*
 * Reads the font list from JSON text or a file into a shared TSNFontsCollection and checks each
 * entry against the installed fonts. fromFile parses the file, turns the document back into text
 * and hands it to fromJSON, so both ways in share the same rules.
 */
#include "content/TSNFontsCollection.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/typeset/FontRegistry.h"

std::optional<typeset::Font> TSNFont::font() const {
    // An empty name is refused before the registry is asked; fontSize is passed on unchecked.
    if (fontName.empty() || !typeset::FontRegistry::shared().isInstalled(fontName)) {
        return std::nullopt;
    }
    return typeset::Font::named(fontName, fontSize);
}

std::shared_ptr<TSNFontsCollection> TSNFontsCollection::fromJSON(std::string_view json) {
    const auto parsed = base::Json::parse(json);
    if (!parsed || !parsed->is_object()) {
        return nullptr;
    }
    auto collection = std::make_shared<TSNFontsCollection>();
    const nlohmann::json* list = base::Json::getArray(*parsed, "fonts");
    if (!list) {
        return collection;
    }
    // Entries that are not objects are skipped: {"fonts": [3, {"font_name": "A"}]} gives one font
    // named "A" with empty preview text and size 0.
    for (const auto& entry : *list) {
        if (!entry.is_object()) {
            continue;
        }
        TSNFont font;
        font.fontName = base::Json::getString(entry, "font_name").value_or("");
        font.previewText = base::Json::getString(entry, "preview_text").value_or("");
        font.fontSize = base::Json::getDouble(entry, "font_size").value_or(0);
        collection->fonts.push_back(std::move(font));
    }
    return collection;
}

std::shared_ptr<TSNFontsCollection> TSNFontsCollection::fromFile(const std::filesystem::path& path) {
    const auto text = base::Json::parseFile(path);
    if (!text) {
        base::Log::warning("fonts", "cannot read " + path.string());
        return nullptr;
    }
    return fromJSON(base::Json::dump(*text));
}
