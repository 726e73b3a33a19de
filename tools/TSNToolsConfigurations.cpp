/*
 * Keeps tool settings as numbers in one function-local static map; reads go through numberForKey,
 * and setNumber replaces any earlier value under the same key.
 */
#include "tools/TSNToolsConfigurations.h"

#include "platform/base/MainThread.h"

#include <cmath>

TSNToolsConfigurations& TSNToolsConfigurations::sharedConfigs() {
    static TSNToolsConfigurations configs;
    return configs;
}

std::optional<double> TSNToolsConfigurations::numberForKey(std::string_view key) const {
    const auto found = m_configs.find(key);
    if (found == m_configs.end()) {
        return std::nullopt;
    }
    return found->second;
}

long TSNToolsConfigurations::integerForKey(std::string_view key, long fallback) const {
    const auto value = numberForKey(key);
    // A missing, infinite or NaN value gives the fallback; any other value rounds to the nearest
    // whole number, with halves away from zero, so 2.5 gives 3.
    if (!value || !std::isfinite(*value)) {
        return fallback;
    }
    return std::lround(*value);
}

void TSNToolsConfigurations::setNumber(std::string_view key, double value) {
    TSN_ASSERT_MAIN_THREAD();
    m_configs.insert_or_assign(std::string(key), value);
}
