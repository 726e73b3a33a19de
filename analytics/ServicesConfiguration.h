#pragma once

// The keys and endpoints of the outside services. They are never compiled in: the bundle's
// "services.json" holds the shipped values (empty ones in the repository), and the user's
// "$XDG_CONFIG_HOME/tessivane/services.json" may override any of them, key by key.
//
// Both files have the same shape: one object per service, each holding string values.
//
//     { "flurry": { "api_key_phone": "...", "endpoint": "" }, "facebook": { ... } }
//
// An empty (or white-space only) value means "not configured"; a service whose keys are not
// configured is off. Members the application does not ask for are kept and ignored. Values are
// secrets: nothing here ever logs one, nor the text of a file that failed to parse.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace analytics {

class ServicesConfiguration {
public:
    using Path = std::filesystem::path;

    /// The largest configuration file read; anything larger counts as unreadable.
    static constexpr std::size_t kMaxFileBytes = 256 * 1024;
    static constexpr std::string_view kFileName = "services.json";

    /// An empty configuration: every service off.
    ServicesConfiguration() = default;

    /// Reads the bundle's services.json and the user's override file (see above).
    static ServicesConfiguration load();

    /// Reads `builtIn`, then lays the members of `userOverride` over it key by key (an override
    /// value wins, an empty one included, so that a user can switch a shipped service off).
    ///
    /// - A missing `builtIn` gives an empty configuration and one warning line.
    /// - A missing `userOverride` is normal and silent.
    /// - A file that cannot be read, is not JSON or is not a JSON object makes the whole
    ///   configuration empty (every service off) with one warning line naming the file: half a
    ///   configuration could send events where the user did not mean them to go.
    /// - A service member that is not an object, or a value that is not a string, is ignored
    ///   with a warning line naming it.
    static ServicesConfiguration loadFiles(const Path& builtIn, const Path& userOverride);

    /// The value of `key` in `service`'s section, trimmed; empty when absent.
    std::string value(std::string_view service, std::string_view key) const;

    /// Whether `key` of `service` holds a non-empty value.
    bool isConfigured(std::string_view service, std::string_view key) const {
        return !value(service, key).empty();
    }

    /// True when no key of any service is configured (every service off).
    bool empty() const;

private:
    /// Reads one file into m_values. False when the file exists but is unusable (already
    /// logged); a missing file returns true and sets `missing`.
    bool read(const Path& path, bool& missing);

    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> m_values;
};

} // namespace analytics
