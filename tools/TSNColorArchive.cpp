/*
 * Converts colours to and from JSON objects of four components and wraps them in base::Archive
 * envelopes tagged with a type name and version. Decoding returns nothing whenever the envelope,
 * the JSON shape or any component value does not match.
 */
#include "tools/TSNColorArchive.h"

#include "platform/base/Archive.h"

#include <cmath>

namespace {

// Single colours are encoded and decoded under one type name, lists under the other, both with the
// same version.
constexpr std::string_view kColorType = "UIColor";
constexpr std::string_view kColorListType = "TSNColorList";
constexpr std::int64_t kVersion = 1;

nlohmann::json colorToJson(const gfx::Color& color) {
    return {
        {"red", color.red}, {"green", color.green}, {"blue", color.blue}, {"alpha", color.alpha}};
}

std::optional<gfx::Color> colorFromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    // A component that is missing, not a number, not finite or outside [0, 1] rejects the whole
    // colour; for example, alpha 1.2 returns nothing.
    double components[4] = {};
    const char* const keys[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        const auto found = json.find(keys[i]);
        if (found == json.end() || !found->is_number()) {
            return std::nullopt;
        }
        const double value = found->get<double>();
        if (!std::isfinite(value) || value < 0 || value > 1) {
            return std::nullopt;
        }
        components[i] = value;
    }
    return gfx::Color(components[0], components[1], components[2], components[3]);
}

} // namespace

base::Bytes TSNColorArchive::archiveColor(const gfx::Color& color) {
    return base::Archive::encode(kColorType, kVersion, colorToJson(color));
}

std::optional<gfx::Color> TSNColorArchive::unarchiveColor(const base::Bytes& data) {
    const auto payload = base::Archive::decode(data, kColorType, kVersion);
    if (!payload) {
        return std::nullopt;
    }
    return colorFromJson(*payload);
}

base::Bytes TSNColorArchive::archiveColors(const std::vector<gfx::Color>& colors) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& color : colors) {
        list.push_back(colorToJson(color));
    }
    return base::Archive::encode(kColorListType, kVersion, list);
}

std::optional<std::vector<gfx::Color>> TSNColorArchive::unarchiveColors(const base::Bytes& data) {
    const auto payload = base::Archive::decode(data, kColorListType, kVersion);
    // A list decodes all or nothing: one bad entry discards the whole list, while an empty array
    // gives an empty list.
    if (!payload || !payload->is_array()) {
        return std::nullopt;
    }
    std::vector<gfx::Color> colors;
    for (const auto& entry : *payload) {
        const auto color = colorFromJson(entry);
        if (!color) {
            return std::nullopt;
        }
        colors.push_back(*color);
    }
    return colors;
}
