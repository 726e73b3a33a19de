/*
 * Loads the application's pattern presets from a JSON list in a resource folder and turns each
 * entry into a TSNImagePattern, all or nothing. loadPatterns finds the file, reads it, parses it
 * and passes the document to patternsFromJSON. patternsFromJSON is static, so it can also be used
 * on a document the caller already holds.
 */
#include "adjustments/presets/TSNPatternsProvider.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <nlohmann/json.hpp>

std::shared_ptr<TSNPatternsProvider> TSNPatternsProvider::make() {
    return make(base::Bundle::main());
}

std::shared_ptr<TSNPatternsProvider> TSNPatternsProvider::make(const base::Bundle& bundle) {
    return std::make_shared<TSNPatternsProvider>(bundle);
}

TSNPatternsProvider::TSNPatternsProvider(const base::Bundle& bundle) : m_bundle(bundle) {}

void TSNPatternsProvider::loadPatterns() {
    const auto path = m_bundle.pathForResource("patterns", "json", "patterns");
    // Returning before m_patterns is touched keeps any previously loaded list.
    if (!path) {
        return;
    }
    // An unreadable file leaves the list as it is; a file that does not parse empties it.
    auto bytes = base::Files::readFile(*path, base::Json::kDefaultMaxBytes);
    if (!bytes) {
        base::Log::warning("presets", "patterns.json unreadable: " + bytes.error().describe());
        return;
    }
    auto document = base::Json::parse(*bytes);
    if (!document) {
        base::Log::warning("presets", "patterns.json: " + document.error().describe());
        m_patterns = std::nullopt;
        return;
    }
    // patternsFromJSON can also return nothing, so a document of the wrong shape empties the list
    // just as a parse failure does.
    m_patterns = patternsFromJSON(*document, m_bundle);
}

std::optional<TSNPatternsProvider::Patterns> TSNPatternsProvider::patternsFromJSON(
    const nlohmann::json& document, const base::Bundle& bundle) {
    const nlohmann::json* list =
        document.is_object() ? base::Json::getArray(document, "patterns") : nullptr;
    if (list == nullptr) {
        return std::nullopt;
    }
    Patterns patterns;
    for (const auto& entry : *list) {
        auto pattern = TSNImagePattern::patternFromJSON(entry, bundle);
        // One unmappable entry discards the whole list instead of being skipped: three entries
        // with the second bad give nothing, not two patterns.
        if (!pattern) {
            return std::nullopt;
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}
