#pragma once

// The colour presets of the application: "color_presets.json" of the resources, an object
// whose "color_presets" is an array of {"color": hexadecimal text}.

#include "adjustments/presets/TSNImagePresetColor.h"

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace base {
class Bundle;
}

class TSNColorPresetsProvider {
public:
    using Presets = std::vector<std::shared_ptr<TSNImagePresetColor>>;

    /// Reads from the application's resources.
    static std::shared_ptr<TSNColorPresetsProvider> make();
    /// Reads from another resource folder (kept by reference; it must outlive the provider).
    static std::shared_ptr<TSNColorPresetsProvider> make(const base::Bundle& bundle);

    explicit TSNColorPresetsProvider(const base::Bundle& bundle);

    /// Reads the list. A missing or unreadable file leaves the list as it was; a file that does
    /// not parse or map empties it (nothing). Main thread.
    void loadPresets();
    /// In file order; nothing until loaded.
    const std::optional<Presets>& presets() const { return m_presets; }

    /// The presets under "color_presets": nothing when it is missing, not an array or any
    /// entry does not map.
    static std::optional<Presets> presetsFromJSON(const nlohmann::json& document);

private:
    const base::Bundle& m_bundle;
    std::optional<Presets> m_presets;
};
