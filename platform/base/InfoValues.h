#pragma once

// The application's Info values (the info-dictionary stand-in), read from the bundle's
// Info.json. Keys are those of the platform: CFBundleDisplayName, CFBundleShortVersionString,
// CFBundleVersion, CFBundleIdentifier, CFBundleURLTypes.

#include "platform/base/Value.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct URLType {
    std::string name;
    std::vector<std::string> schemes;
};

class InfoValues {
public:
    /// The built-in fallbacks: "tessivane", "1.0", "1", "com.vexora.tessivane", no URL types.
    InfoValues();

    /// Reads `file`. A missing or damaged file, or a key that is missing or of the wrong type,
    /// gives the fallback for that value and a log line.
    static InfoValues load(const std::filesystem::path& file);

    const std::string& displayName() const { return m_displayName; }
    const std::string& shortVersion() const { return m_shortVersion; }
    const std::string& buildNumber() const { return m_buildNumber; }
    const std::string& bundleIdentifier() const { return m_bundleIdentifier; }
    const std::vector<URLType>& urlTypes() const { return m_urlTypes; }

    /// Any value of the file by key (objectForInfoDictionaryKey); nullptr when absent.
    const Value* value(std::string_view key) const;
    const Value::Dictionary& values() const { return m_values; }

    static constexpr const char* kDisplayNameKey = "CFBundleDisplayName";
    static constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* kBuildNumberKey = "CFBundleVersion";
    static constexpr const char* kBundleIdentifierKey = "CFBundleIdentifier";
    static constexpr const char* kURLTypesKey = "CFBundleURLTypes";
    static constexpr const char* kURLNameKey = "CFBundleURLName";
    static constexpr const char* kURLSchemesKey = "CFBundleURLSchemes";

private:
    std::string m_displayName;
    std::string m_shortVersion;
    std::string m_buildNumber;
    std::string m_bundleIdentifier;
    std::vector<URLType> m_urlTypes;
    Value::Dictionary m_values;
};

} // namespace base
