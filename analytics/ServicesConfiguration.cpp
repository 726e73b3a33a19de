/*
 * Builds the services configuration from two JSON files: the bundle's built-in file first, then
 * the user's file from the config folder laid over it. Both are merged into one nested map of
 * trimmed strings. read parses one file and reports whether it was absent, and loadFiles stops
 * with an empty configuration at the first unusable file. value looks up one entry, and empty
 * tells whether any entry holds text.
 */
#include "analytics/ServicesConfiguration.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"

#include <system_error>

namespace analytics {

namespace {

constexpr std::string_view kServicesConfigurationLog = "services";

} // namespace

ServicesConfiguration ServicesConfiguration::load() {
    const auto& bundle = base::Bundle::main();
    const Path builtIn = bundle.resourcePath() / std::string(kFileName);
    return loadFiles(builtIn, base::AppFolders::config() / std::string(kFileName));
}

ServicesConfiguration ServicesConfiguration::loadFiles(const Path& builtIn,
                                                       const Path& userOverride) {
    ServicesConfiguration configuration;
    bool missing = false;
    // If the built-in file is unusable, the override is never read and the result is empty.
    if (!configuration.read(builtIn, missing)) {
        return {};
    }
    // A missing built-in file leaves m_values empty but still lets the override supply values.
    if (missing) {
        base::Log::warning(kServicesConfigurationLog, "no services configuration at " + builtIn.string() +
                                             "; every outside service is off");
    }
    bool overrideMissing = false;
    // The override writes into the same m_values, so its keys replace built-in ones, and keys it
    // omits keep their built-in values. A failure here throws away the built-in values too.
    if (!configuration.read(userOverride, overrideMissing)) {
        return {};
    }
    return configuration;
}

bool ServicesConfiguration::read(const Path& path, bool& missing) {
    std::error_code error;
    // The error_code form does not throw. A path that cannot be examined for any other reason is
    // not not_found, so it is treated as present and handed to the parser.
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        missing = true;
        return true;
    }
    missing = false;
    // The parser's own message may quote the text around a fault, and that text may be a key:
    // only the file's name and the kind of fault are logged.
    auto json = base::Json::parseFile(path, kMaxFileBytes);
    if (!json) {
        const auto& code = json.error().code;
        // Only the error code decides the wording: a malformed file gets a fixed phrase, and other
        // failures get their code's message, never the parser's text.
        const bool malformed = code == base::DataError::Malformed;
        base::Log::warning(
            kServicesConfigurationLog,
            "services configuration " + path.string() +
                (malformed ? " is not valid JSON" : " cannot be read (" + code.message() + ")") +
                "; every outside service is off");
        return false;
    }
    if (!json->is_object()) {
        base::Log::warning(kServicesConfigurationLog, "services configuration " + path.string() +
                                             " is not a JSON object; every outside service is off");
        return false;
    }
    // A bad section or value skips only itself; the rest of the file is still taken.
    for (const auto& [service, members] : json->items()) {
        if (!members.is_object()) {
            base::Log::warning(kServicesConfigurationLog, "services configuration " + path.string() + ": \"" +
                                                 service + "\" is not an object; ignored");
            continue;
        }
        for (const auto& [key, value] : members.items()) {
            if (!value.is_string()) {
                base::Log::warning(kServicesConfigurationLog, "services configuration " + path.string() +
                                                     ": \"" + service + "." + key +
                                                     "\" is not a string; ignored");
                continue;
            }
            // Trimming makes a white-space-only value empty, which value and isConfigured treat as
            // not configured; for example, "  abc " is stored as "abc".
            m_values[service][key] = base::trimmed(value.get_ref<const std::string&>());
        }
    }
    return true;
}

std::string ServicesConfiguration::value(std::string_view service, std::string_view key) const {
    // The std::less<> comparators let a string_view look up both maps without building a
    // std::string.
    const auto section = m_values.find(service);
    if (section == m_values.end()) {
        return {};
    }
    const auto entry = section->second.find(key);
    return entry == section->second.end() ? std::string() : entry->second;
}

bool ServicesConfiguration::empty() const {
    // Only text counts: a file whose values are all empty, such as
    // {"flurry":{"api_key_phone":""}}, still gives true.
    for (const auto& [service, members] : m_values) {
        for (const auto& [key, text] : members) {
            if (!text.empty()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace analytics
