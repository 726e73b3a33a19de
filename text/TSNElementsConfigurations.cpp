/*
 * Builds the one shared active style and keeps it in step with the user defaults. The constructor
 * reads the colour, the font name and the alignment, each only when its key is present and
 * readable. It then ties backup to the application entering the background and writes all three
 * keys back at once. Each font name, whether loaded or set later, passes through the registry
 * check first.
 */
#include "text/TSNElementsConfigurations.h"

#include "tools/TSNColorArchive.h"

#include "platform/base/ApplicationEvents.h"
#include "platform/base/Log.h"
#include "platform/typeset/FontRegistry.h"

TSNElementsConfigurations& TSNElementsConfigurations::sharedConfigs() {
    static TSNElementsConfigurations configs(base::UserDefaults::standard(),
                                             base::NotificationCenter::defaultCenter());
    return configs;
}

TSNElementsConfigurations::TSNElementsConfigurations(base::UserDefaults& defaults,
                                                     base::NotificationCenter& center)
    : m_defaults(defaults) {
    // Missing data, or data that does not unarchive, leaves the white default colour.
    if (const auto data = m_defaults.dataForKey(kActiveColorKey)) {
        if (const auto color = TSNColorArchive::unarchiveColor(*data)) {
            m_activeColor = *color;
        }
    }
    // The stored name goes through setActiveFontName, so a font that no longer resolves is
    // replaced by the default name as soon as it is loaded.
    if (const auto name = m_defaults.stringForKey(kActiveFontKey)) {
        setActiveFontName(*name);
    }
    // Checking that the key exists first means a missing key keeps kDefaultAlignment (centred).
    if (m_defaults.objectForKey(kActiveTextAlignmentKey)) {
        m_activeAlignment = m_defaults.integerForKey(kActiveTextAlignmentKey);
    }
    center
        .observe(base::kApplicationDidEnterBackgroundNotification, nullptr,
                 [this](const base::Notification&) { appDidEnterBackground(); })
        .disposedBy(m_observations);
    // Writing back at once stores the resolved values, so an unresolvable stored font name is
    // replaced by the default name in the defaults too.
    backup();
}

std::string TSNElementsConfigurations::resolvableFontName(std::string_view name) {
    const auto resolution = typeset::FontRegistry::shared().resolve(name);
    // A Fallback answer means the registry had no face or alias for the name. The name is then
    // dropped for kDefaultFontName, and a warning is logged.
    if (resolution.source == typeset::FontSource::Fallback) {
        base::Log::warning("style", "font " + std::string(name) +
                                        " cannot be resolved; using the default style font");
        return std::string(kDefaultFontName);
    }
    return std::string(name);
}

void TSNElementsConfigurations::setActiveFontName(std::string_view name) {
    m_activeFontName = resolvableFontName(name);
}

void TSNElementsConfigurations::backup() {
    m_defaults.setInteger(m_activeAlignment, kActiveTextAlignmentKey);
    m_defaults.setString(m_activeFontName, kActiveFontKey);
    m_defaults.setData(TSNColorArchive::archiveColor(m_activeColor), kActiveColorKey);
}
