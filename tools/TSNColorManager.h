#pragma once

// The colours the colour tool offers: the preset colours of the "colors" plist resource (an
// array of hexadecimal texts) and the colours the user made, newest first, at most
// kMaxCustomColors, kept in the user defaults under "in_app_created_colors". Two colours count
// as the same when tsn_isEqualToColor says so (each component within 0.02).
//
// Main thread only.

#include "platform/base/Bundle.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Color.h"

#include <cstddef>
#include <string_view>
#include <vector>

class TSNColorManager {
public:
    static constexpr std::string_view kCustomColorsKey = "in_app_created_colors";
    static constexpr std::size_t kMaxCustomColors = 15;

    /// The store of the process, over the main bundle and the standard user defaults, created
    /// on first use.
    static TSNColorManager& sharedManager();

    /// A store over the given resources and defaults (loads both lists now).
    TSNColorManager(const base::Bundle& bundle, base::UserDefaults& defaults);
    TSNColorManager(const TSNColorManager&) = delete;
    TSNColorManager& operator=(const TSNColorManager&) = delete;

    const std::vector<gfx::Color>& colors() const { return m_colors; }
    const std::vector<gfx::Color>& customColors() const { return m_customColors; }
    std::size_t colorsNumber() const { return m_colors.size(); }
    std::size_t customColorsNumber() const { return m_customColors.size(); }
    /// The presets followed by the user-created colours.
    std::vector<gfx::Color> allColors() const;

    /// Whether a user-created colour is the same colour.
    bool colorIsCustom(const gfx::Color& color) const;
    /// Whether any preset or user-created colour is the same colour.
    bool colorExists(const gfx::Color& color) const;

    /// Puts a new colour first (the oldest goes beyond kMaxCustomColors) and saves; a colour
    /// that already exists changes nothing.
    void addCustomColor(const gfx::Color& color);
    /// Removes the entry at `index` when there is one; saves in any case.
    void removeCustomColorAtIndex(std::size_t index);
    /// Removes every entry exactly equal to `color`; saves in any case.
    void removeCustomColor(const gfx::Color& color);

private:
    void loadPresets(const base::Bundle& bundle);
    void loadCustomColors();
    void backup();

    base::UserDefaults& m_defaults;
    std::vector<gfx::Color> m_colors;
    std::vector<gfx::Color> m_customColors;
};
