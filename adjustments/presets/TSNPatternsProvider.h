#pragma once

// The pattern presets of the application: "patterns/patterns.json" of the resources, an object
// whose "patterns" is an array of {"id": integer}, with one picture "<id>.jpg" beside it.

#include "adjustments/presets/TSNImagePattern.h"

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace base {
class Bundle;
}

class TSNPatternsProvider {
public:
    using Patterns = std::vector<std::shared_ptr<TSNImagePattern>>;

    /// Reads from the application's resources.
    static std::shared_ptr<TSNPatternsProvider> make();
    /// Reads from another resource folder (kept by reference; it must outlive the provider).
    static std::shared_ptr<TSNPatternsProvider> make(const base::Bundle& bundle);

    explicit TSNPatternsProvider(const base::Bundle& bundle);

    /// Reads the list. A missing or unreadable file leaves the list as it was; a file that does
    /// not parse or map empties it (nothing). Main thread.
    void loadPatterns();
    /// In file order; nothing until loaded.
    const std::optional<Patterns>& patterns() const { return m_patterns; }

    /// The patterns under "patterns" (pictures looked up in `bundle`): nothing when it is
    /// missing, not an array or any entry does not map.
    static std::optional<Patterns> patternsFromJSON(const nlohmann::json& document,
                                                    const base::Bundle& bundle);

private:
    const base::Bundle& m_bundle;
    std::optional<Patterns> m_patterns;
};
