#pragma once

// The banner wall's own resources: the folder "Kitegrid" among the application's resources,
// with its drawings ("icons/logo_kg.svg", "icons/badge.svg": our own, looked up by `image` like
// the application's icons, a PNG of the name winning), the "open" pictures
// ("open-<language>.png", optional) and its text tables ("localization/<language>.json", keys
// are the English texts).
//
// The interface language is chosen once: the user's first preferred language when the bundle
// has a table for it (and "KGAllowedUILocalizations", when set, allows it); else that language
// cut back at each "-" or "_" from the right (pt-BR gives pt, zh-Hant-HK gives zh-Hant, then
// zh); else English. Read-only after creation; any thread.

#include "platform/base/Bundle.h"
#include "platform/base/Localization.h"
#include "platform/gfx/Image.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {
class NamedImageCatalog;
}

class KGBundle {
public:
    /// The wall's bundle, made on first use from the main bundle's "Kitegrid" folder.
    static const KGBundle& kgBundle();
    /// Makes the wall's bundle again from the main bundle's folder, the preferred languages and
    /// the configuration as they are now (tests; references to the previous one stay valid).
    static void reload();

    /// A bundle over `folder`, choosing among its tables for `preferredLanguage` with the allowed
    /// list (empty: every table of the bundle).
    KGBundle(std::filesystem::path folder, std::string_view preferredLanguage,
             std::vector<std::string> allowedLocalizations);

    const std::string& actualLanguage() const { return m_actualLanguage; }
    /// The languages the bundle has tables for.
    const std::vector<std::string>& localizations() const { return m_localizations; }
    bool canLocalizeTo(std::string_view language) const;

    /// The text for `key` in the chosen language (English, then the key itself, when missing).
    std::string localizedString(std::string_view key) const;
    /// The bundle's picture `name` (kit::NamedImageCatalog's lookup in its "icons" folder) for
    /// a screen of `screenScale` (not positive: the main screen's); null when there is none.
    gfx::Image image(std::string_view name, double screenScale = 0) const;
    /// The regular file "<name>.<type>" of the bundle; nothing when missing or unsafe.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view type) const;

private:
    void detectLanguage(std::string_view preferredLanguage);

    base::Bundle m_bundle;
    std::vector<std::string> m_localizations;
    std::vector<std::string> m_allowed;
    std::string m_actualLanguage = "en";
    std::unique_ptr<base::Localization> m_texts;
    std::shared_ptr<kit::NamedImageCatalog> m_pictures;
};

/// The wall bundle's text for `key`.
std::string KGLocalizedString(std::string_view key);
