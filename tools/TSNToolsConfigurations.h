#pragma once

// What the tools remember between their openings (the pane of a two-pane switch, the scroll
// offset of a list), by key, for the life of the process. Never written to storage, so it is
// empty after every launch. Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class TSNToolsConfigurations {
public:
    using Configs = std::map<std::string, double, std::less<>>;

    static constexpr std::string_view kAlignToolSwitchStateKey = "align_tool_switch_state";
    static constexpr std::string_view kColorToolSwitchStateKey = "color_tool_switch_state";
    static constexpr std::string_view kArtworkToolScrolledOffsetKey =
        "artwork_tool_scrolled_offset";

    /// The one instance, made on first use.
    static TSNToolsConfigurations& sharedConfigs();

    TSNToolsConfigurations() = default;
    TSNToolsConfigurations(const TSNToolsConfigurations&) = delete;
    TSNToolsConfigurations& operator=(const TSNToolsConfigurations&) = delete;

    Configs& configs() { return m_configs; }
    const Configs& configs() const { return m_configs; }

    /// The number under `key`, if any.
    std::optional<double> numberForKey(std::string_view key) const;
    /// The whole number under `key`, or `fallback` when there is none.
    long integerForKey(std::string_view key, long fallback = 0) const;
    void setNumber(std::string_view key, double value);

private:
    Configs m_configs;
};
