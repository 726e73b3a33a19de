/*
 * Holds the preset colours read from the bundle's plist and the user's custom colours read from
 * the user defaults. Presets are only filled in at construction. Custom colours are capped at
 * kMaxCustomColors both on load and on add, and every change to them rewrites the whole list to
 * the defaults through backup().
 */
#include "tools/TSNColorManager.h"

#include "tools/TSNColorArchive.h"
#include "ui/UIColor+HexString.h"
#include "ui/UIColor+TSNColors.h"

#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include <algorithm>

namespace {

constexpr const char* kTSNColorManagerLog = "colors";

} // namespace

TSNColorManager& TSNColorManager::sharedManager() {
    // A function-local static, so the manager and both of its lists are loaded on the first call.
    static TSNColorManager manager(base::Bundle::main(), base::UserDefaults::standard());
    return manager;
}

TSNColorManager::TSNColorManager(const base::Bundle& bundle, base::UserDefaults& defaults)
    : m_defaults(defaults) {
    loadPresets(bundle);
    loadCustomColors();
}

void TSNColorManager::loadPresets(const base::Bundle& bundle) {
    const auto path = bundle.pathForResource("colors", "plist");
    if (!path) {
        base::Log::warning(kTSNColorManagerLog, "no colors.plist resource; no preset colours");
        return;
    }
    const auto list = base::PropertyList::parseFile(*path);
    const base::Value::Array* entries = list ? list->asArray() : nullptr;
    if (entries == nullptr) {
        base::Log::warning(kTSNColorManagerLog, "colors.plist is not an array; no preset colours");
        return;
    }
    // Entries are checked one by one, so an unreadable hex text or a non-string entry loses only
    // that colour.
    for (const auto& entry : *entries) {
        const std::string* text = entry.asString();
        const auto color = text ? colorWithHexString(*text) : std::nullopt;
        if (!color) {
            base::Log::warning(kTSNColorManagerLog, "colors.plist: skipped an entry that is no colour");
            continue;
        }
        m_colors.push_back(*color);
    }
}

void TSNColorManager::loadCustomColors() {
    const auto data = m_defaults.dataForKey(kCustomColorsKey);
    if (!data) {
        return;
    }
    if (auto colors = TSNColorArchive::unarchiveColors(*data)) {
        m_customColors = std::move(*colors);
        // The cap also applies to stored data: a stored list of 20 keeps its first 15, the newest.
        // The stored list itself is only rewritten at the next change.
        if (m_customColors.size() > kMaxCustomColors) {
            m_customColors.resize(kMaxCustomColors);
        }
    } else {
        base::Log::warning(kTSNColorManagerLog, "stored custom colours cannot be read; starting empty");
    }
}

std::vector<gfx::Color> TSNColorManager::allColors() const {
    std::vector<gfx::Color> all = m_colors;
    all.insert(all.end(), m_customColors.begin(), m_customColors.end());
    return all;
}

bool TSNColorManager::colorIsCustom(const gfx::Color& color) const {
    return std::any_of(m_customColors.begin(), m_customColors.end(),
                       [&](const gfx::Color& c) { return tsn_isEqualToColor(c, color); });
}

bool TSNColorManager::colorExists(const gfx::Color& color) const {
    return colorIsCustom(color) ||
           std::any_of(m_colors.begin(), m_colors.end(),
                       [&](const gfx::Color& c) { return tsn_isEqualToColor(c, color); });
}

void TSNColorManager::addCustomColor(const gfx::Color& color) {
    // Duplicates are judged against presets too, so a colour close to a preset is never added.
    if (colorExists(color)) {
        return;
    }
    // Newest first: with 15 entries already, inserting at 0 makes 16, and erasing index 15 drops
    // the oldest.
    m_customColors.insert(m_customColors.begin(), color);
    if (m_customColors.size() > kMaxCustomColors) {
        m_customColors.erase(m_customColors.begin() + kMaxCustomColors);
    }
    backup();
}

void TSNColorManager::removeCustomColorAtIndex(std::size_t index) {
    if (index < m_customColors.size()) {
        m_customColors.erase(m_customColors.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Runs even when the index is out of range, then rewriting the unchanged list.
    backup();
}

void TSNColorManager::removeCustomColor(const gfx::Color& color) {
    std::erase(m_customColors, color);
    backup();
}

void TSNColorManager::backup() {
    // Overwrites the stored value with the whole current custom list.
    m_defaults.setData(TSNColorArchive::archiveColors(m_customColors), kCustomColorsKey);
}
