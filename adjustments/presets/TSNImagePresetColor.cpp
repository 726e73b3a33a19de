/*
 * Plain-colour presets. presetFromJSON parses an entry's hex text into a colour and keeps the
 * text; presetWithColor makes a preset without any text. The image methods paint solid images of
 * the colour with tsn_imageWithColor.
 */
#include "adjustments/presets/TSNImagePresetColor.h"

#include "ui/UIColor+HexString.h"
#include "ui/UIImage+TSNColoredImage.h"

#include "platform/base/Json.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

std::shared_ptr<TSNImagePresetColor> TSNImagePresetColor::presetWithColor(const gfx::Color& color) {
    return std::make_shared<TSNImagePresetColor>(color, std::nullopt);
}

std::shared_ptr<TSNImagePresetColor> TSNImagePresetColor::presetFromJSON(
    const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return nullptr;
    }
    const std::optional<std::string> text = base::Json::getString(entry, "color");
    if (!text) {
        return nullptr;
    }
    const std::optional<gfx::Color> color = colorWithHexString(*text);
    if (!color) {
        return nullptr;
    }
    // The text is kept as written and source() upper-cases it later, so "ff8800" is reported as
    // "FF8800".
    return std::make_shared<TSNImagePresetColor>(*color, text);
}

TSNImagePresetColor::TSNImagePresetColor(const gfx::Color& color,
                                         std::optional<std::string> colorHex)
    : m_color(color), m_colorHex(std::move(colorHex)) {}

gfx::Image TSNImagePresetColor::presetImage() const {
    return tsn_imageWithColor(m_color, gfx::Size(kPresetImageSide, kPresetImageSide));
}

gfx::Image TSNImagePresetColor::presetPreviewWithSize(gfx::Size pixels) const {
    // The negated tests also reject NaN; a size below one pixel gives a null image.
    if (!(pixels.width >= 1) || !(pixels.height >= 1)) {
        return {};
    }
    return tsn_imageWithColor(m_color, pixels);
}

std::optional<std::string> TSNImagePresetColor::source() const {
    if (!m_colorHex) {
        return std::nullopt;
    }
    std::string upper = *m_colorHex;
    // Each char goes through unsigned char, so std::toupper never receives a negative value.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}
