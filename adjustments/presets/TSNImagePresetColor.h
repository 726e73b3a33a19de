#pragma once

// A plain-colour preset, read from "color_presets.json".

#include "adjustments/presets/TSNImagePresetItem.h"

#include "platform/gfx/Color.h"

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

class TSNImagePresetColor : public TSNImagePresetItem {
public:
    /// Side of presetImage() in pixels.
    static constexpr double kPresetImageSide = 2048;

    /// A preset for a colour alone, without text.
    static std::shared_ptr<TSNImagePresetColor> presetWithColor(const gfx::Color& color);
    /// The preset of one list entry ({"color": hexadecimal text}); null when the entry is not an
    /// object or its "color" is not a readable colour.
    static std::shared_ptr<TSNImagePresetColor> presetFromJSON(const nlohmann::json& entry);

    TSNImagePresetColor(const gfx::Color& color, std::optional<std::string> colorHex);

    const gfx::Color& color() const { return m_color; }
    /// The list's text, unchanged.
    const std::optional<std::string>& colorHex() const { return m_colorHex; }

    /// A solid square of the colour, kPresetImageSide pixels at scale 1.
    gfx::Image presetImage() const override;
    /// A solid image of the colour of that size at scale 1.
    gfx::Image presetPreviewWithSize(gfx::Size pixels) const override;
    /// colorHex() in upper case.
    std::optional<std::string> source() const override;
    bool needsToCrop() const override { return false; }

private:
    gfx::Color m_color;
    std::optional<std::string> m_colorHex;
};
