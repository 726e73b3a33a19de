/*
 * Loads the colour preset list from the resource bundle. loadPresets finds the file, reads it,
 * parses it and hands the document to presetsFromJSON, which maps each entry through
 * TSNImagePresetColor. The list stays nothing until a load succeeds; later loads may keep, replace
 * or clear it.
 */
#include "adjustments/presets/TSNColorPresetsProvider.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <nlohmann/json.hpp>

std::shared_ptr<TSNColorPresetsProvider> TSNColorPresetsProvider::make() {
    return make(base::Bundle::main());
}

std::shared_ptr<TSNColorPresetsProvider> TSNColorPresetsProvider::make(const base::Bundle& bundle) {
    return std::make_shared<TSNColorPresetsProvider>(bundle);
}

TSNColorPresetsProvider::TSNColorPresetsProvider(const base::Bundle& bundle) : m_bundle(bundle) {}

void TSNColorPresetsProvider::loadPresets() {
    const auto path = m_bundle.pathForResource("color_presets", "json");
    // No resource of that name: return without touching m_presets, so an earlier list survives.
    if (!path) {
        return;
    }
    // An unreadable file leaves the list as it is; a file that does not parse empties it.
    auto bytes = base::Files::readFile(*path, base::Json::kDefaultMaxBytes);
    if (!bytes) {
        base::Log::warning("presets", "color_presets.json unreadable: " + bytes.error().describe());
        return;
    }
    auto document = base::Json::parse(*bytes);
    if (!document) {
        base::Log::warning("presets", "color_presets.json: " + document.error().describe());
        m_presets = std::nullopt;
        return;
    }
    // presetsFromJSON returns nothing when any entry fails to map, so one bad entry also empties
    // the list.
    m_presets = presetsFromJSON(*document);
}

std::optional<TSNColorPresetsProvider::Presets> TSNColorPresetsProvider::presetsFromJSON(
    const nlohmann::json& document) {
    const nlohmann::json* list = document.is_object() ? base::Json::getArray(document, "color_presets")
                                                      : nullptr;
    if (list == nullptr) {
        return std::nullopt;
    }
    Presets presets;
    for (const auto& entry : *list) {
        auto preset = TSNImagePresetColor::presetFromJSON(entry);
        // One entry that does not map rejects the whole list rather than being skipped.
        if (!preset) {
            return std::nullopt;
        }
        presets.push_back(std::move(preset));
    }
    return presets;
}
