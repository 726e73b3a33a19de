#pragma once

// The active style that new elements receive: the colour of new texts and artworks, the font
// name and the alignment of new texts. Kept across launches in the user defaults: read and
// written back at creation, written again whenever the application enters the background (the
// setters only change the values in memory).
//
// A stored font name that no installed face or alias answers falls back to the default style
// font, so that a font removed from the system never leaves new texts in a stand-in face.
//
// Main thread only.

#include "platform/base/Disposable.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/gfx/Color.h"

#include <cstdint>
#include <string>
#include <string_view>

class TSNElementsConfigurations {
public:
    static constexpr std::string_view kActiveColorKey = "active_color_key";
    static constexpr std::string_view kActiveFontKey = "active_font_key";
    static constexpr std::string_view kActiveTextAlignmentKey = "active_text_alignment_key";
    static constexpr std::string_view kDefaultFontName = "GubiaRegular";
    /// Centred.
    static constexpr std::int64_t kDefaultAlignment = 1;

    /// The active style of the process (standard user defaults, default notification centre),
    /// created on first use.
    static TSNElementsConfigurations& sharedConfigs();

    /// Reads the three keys, observes the application entering the background, then writes the
    /// keys back at once.
    TSNElementsConfigurations(base::UserDefaults& defaults, base::NotificationCenter& center);
    TSNElementsConfigurations(const TSNElementsConfigurations&) = delete;
    TSNElementsConfigurations& operator=(const TSNElementsConfigurations&) = delete;

    const gfx::Color& activeColor() const { return m_activeColor; }
    void setActiveColor(const gfx::Color& color) { m_activeColor = color; }
    const std::string& activeFontName() const { return m_activeFontName; }
    /// A name that cannot be resolved becomes the default font name.
    void setActiveFontName(std::string_view name);
    /// 0 left, 1 centre, 2 right.
    std::int64_t activeAlignment() const { return m_activeAlignment; }
    void setActiveAlignment(std::int64_t alignment) { m_activeAlignment = alignment; }

    /// Writes the alignment, the font name and the colour to the user defaults.
    void backup();
    void appDidEnterBackground() { backup(); }

    /// The name itself when an installed face or an alias answers it, else the default name.
    static std::string resolvableFontName(std::string_view name);

private:
    base::UserDefaults& m_defaults;
    gfx::Color m_activeColor = gfx::Color::white();
    std::string m_activeFontName{kDefaultFontName};
    std::int64_t m_activeAlignment = kDefaultAlignment;
    base::DisposeBag m_observations;
};
