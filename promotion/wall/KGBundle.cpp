/*
 * Builds the wall's resource bundle and keeps the current one behind an atomic pointer: `kgBundle`
 * reads that pointer, and `reload` swaps in a bundle made from the present languages and
 * configuration. Construction lists the JSON tables, picks the language, then opens the text table
 * for that one language only.
 */
#include "promotion/wall/KGBundle.h"

#include "platform/base/Locale.h"
#include "platform/kit/NamedImage.h"
#include "promotion/wall/KGConfig.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

constexpr std::string_view kKGBundleFolder = "Kitegrid";
constexpr std::string_view kKGBundleTables = "localization";

const KGBundle* kgMakeMainBundle() {
    const auto languages = base::Locale::preferredLanguages();
    // With no preferred languages, English is asked for.
    return new KGBundle(base::Bundle::mainResourceFolder() / kKGBundleFolder,
                        languages.empty() ? std::string_view("en") : languages.front(),
                        KGConfig::instance().allowedUILocalizations());
}

std::atomic<const KGBundle*>& kgMainBundle() {
    // Made on first use; static local initialization runs once even when several threads arrive
    // together.
    static std::atomic<const KGBundle*> bundle{kgMakeMainBundle()};
    return bundle;
}

} // namespace

const KGBundle& KGBundle::kgBundle() {
    return *kgMainBundle().load();
}

void KGBundle::reload() {
    // The previous bundles are kept (never freed): whoever still holds one reads it safely.
    static auto* mutex = new std::mutex();
    static auto* previous = new std::vector<const KGBundle*>();
    std::lock_guard lock(*mutex);
    previous->push_back(kgMainBundle().exchange(kgMakeMainBundle()));
}

KGBundle::KGBundle(std::filesystem::path folder, std::string_view preferredLanguage,
                   std::vector<std::string> allowedLocalizations)
    : m_bundle(folder), m_allowed(std::move(allowedLocalizations)),
      m_pictures(std::make_shared<kit::NamedImageCatalog>(folder)) {
    // Each table's file name without its extension is taken as a language the bundle covers, e.g.
    // localization/pt.json gives pt.
    for (const auto& table : m_bundle.pathsForResources("json", kKGBundleTables)) {
        m_localizations.push_back(table.stem().string());
    }
    detectLanguage(preferredLanguage);
    m_texts = std::make_unique<base::Localization>(folder / kKGBundleTables,
                                                   std::vector<std::string>{m_actualLanguage});
}

bool KGBundle::canLocalizeTo(std::string_view language) const {
    const auto has = [language](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), language) != list.end();
    };
    // An empty allowed list permits every language the bundle has a table for.
    return has(m_localizations) && (m_allowed.empty() || has(m_allowed));
}

void KGBundle::detectLanguage(std::string_view preferredLanguage) {
    const std::string language = preferredLanguage.empty() ? "en" : std::string(preferredLanguage);
    if (canLocalizeTo(language)) {
        m_actualLanguage = language;
        return;
    }
    // Each pass cuts at the previous "-" or "_": zh-Hant-HK tries zh-Hant, then zh. The cut > 0
    // test stops before an empty prefix, such as for a tag that starts with a separator.
    for (auto cut = language.find_last_of("-_"); cut != std::string::npos && cut > 0;
         cut = language.find_last_of("-_", cut - 1)) {
        if (canLocalizeTo(std::string_view(language).substr(0, cut))) {
            m_actualLanguage = language.substr(0, cut);
            return;
        }
    }
    // English is chosen even when the bundle has no English table.
    m_actualLanguage = "en";
}

std::string KGBundle::localizedString(std::string_view key) const {
    return m_texts->localized(key);
}

gfx::Image KGBundle::image(std::string_view name, double screenScale) const {
    return m_pictures->image(name, screenScale);
}

std::optional<std::filesystem::path> KGBundle::pathForResource(std::string_view name,
                                                               std::string_view type) const {
    return m_bundle.pathForResource(name, type);
}

std::string KGLocalizedString(std::string_view key) {
    return KGBundle::kgBundle().localizedString(key);
}
