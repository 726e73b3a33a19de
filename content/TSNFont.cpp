/*
 * Reads font entries from a JSON document or file into TSNFontsCollection and turns an entry into
 * a typeset font when it can be used. Missing fields become an empty name and size 0, which font()
 * then rejects.
 */
#include "content/TSNFont.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/typeset/FontRegistry.h"

#include <cmath>

TSNFont TSNFont::fromJSON(const nlohmann::json& entry) {
    TSNFont font;
    font.fontName = base::Json::getString(entry, "font_name").value_or("");
    font.previewText = base::Json::getString(entry, "preview_text").value_or("");
    font.fontSize = base::Json::getDouble(entry, "font_size").value_or(0);
    return font;
}

std::optional<typeset::Font> TSNFont::font() const {
    // Sizes must be finite and within (0, 512]: 512 passes, while 0, 600 or NaN give nullopt; the
    // name must also be installed.
    if (fontName.empty() || !std::isfinite(fontSize) || fontSize <= 0 || fontSize > 512 ||
        !typeset::FontRegistry::shared().isInstalled(fontName)) {
        return std::nullopt;
    }
    return typeset::Font::named(fontName, fontSize);
}

std::optional<TSNFontsCollection> TSNFontsCollection::fromJSON(const nlohmann::json& document) {
    if (!document.is_object()) {
        return std::nullopt;
    }
    TSNFontsCollection collection;
    // A document without a "fonts" array yields an empty collection, not nullopt; entries that are
    // not objects are skipped.
    if (const auto* fonts = base::Json::getArray(document, "fonts")) {
        for (const auto& entry : *fonts) {
            if (entry.is_object()) {
                collection.fonts.push_back(TSNFont::fromJSON(entry));
            }
        }
    }
    return collection;
}

std::shared_ptr<TSNFontsCollection> TSNFontsCollection::fromJSONText(std::string_view json) {
    const auto parsed = base::Json::parse(json);
    // Unparsable text and a document that is not an object both give nullptr without a log line,
    // unlike fromFile.
    if (!parsed) {
        return nullptr;
    }
    const auto collection = fromJSON(*parsed);
    return collection ? std::make_shared<TSNFontsCollection>(*collection) : nullptr;
}

std::shared_ptr<TSNFontsCollection> TSNFontsCollection::fromFile(const std::filesystem::path& path) {
    const auto document = base::Json::parseFile(path);
    const auto collection = document ? fromJSON(*document) : std::nullopt;
    if (!collection) {
        base::Log::warning("fonts", "cannot read " + path.string());
        return nullptr;
    }
    return std::make_shared<TSNFontsCollection>(*collection);
}
