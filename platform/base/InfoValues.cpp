/*
 * Builds the application's Info values from a JSON object file. Every top-level member is kept as
 * a Value in a dictionary, then the four string fields and the URL types are read out of that
 * dictionary. Fields start at the constructor's fallbacks, and a missing, non-string or empty
 * entry keeps its fallback and logs a warning, so load never fails.
 */
#include "platform/base/InfoValues.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace base {

namespace {

// A larger file fails to parse, and every value keeps its fallback.
constexpr std::size_t kMaxInfoBytes = 1024 * 1024;

void readString(const Value::Dictionary& values, const char* key, std::string& target,
                const std::filesystem::path& file) {
    const auto it = values.find(key);
    const std::string* text = it == values.end() ? nullptr : it->second.asString();
    // An empty string counts as missing, so a field is never set to "".
    if (text == nullptr || text->empty()) {
        Log::warning("bundle",
                     file.string() + ": no text at " + key + ", using \"" + target + "\"");
        return;
    }
    target = *text;
}

} // namespace

InfoValues::InfoValues()
    : m_displayName("tessivane"), m_shortVersion("1.0"), m_buildNumber("1"),
      m_bundleIdentifier("com.vexora.tessivane") {}

InfoValues InfoValues::load(const std::filesystem::path& file) {
    InfoValues info;
    auto json = Json::parseFile(file, kMaxInfoBytes);
    // A top-level array or number is refused like an unreadable file: all fallbacks, one log line.
    if (!json || !json->is_object()) {
        Log::warning("bundle", "cannot read the Info values (" +
                                   (json ? file.string() + " is not a JSON object"
                                         : json.error().describe()) +
                                   "); using the built-in ones");
        return info;
    }
    for (auto it = json->begin(); it != json->end(); ++it) {
        info.m_values.insert_or_assign(it.key(), Value::fromJson(it.value()));
    }
    readString(info.m_values, kDisplayNameKey, info.m_displayName, file);
    readString(info.m_values, kShortVersionKey, info.m_shortVersion, file);
    readString(info.m_values, kBuildNumberKey, info.m_buildNumber, file);
    readString(info.m_values, kBundleIdentifierKey, info.m_bundleIdentifier, file);

    if (const Value* types = info.value(kURLTypesKey)) {
        if (types->asArray() == nullptr) {
            Log::warning("bundle", file.string() + ": " + kURLTypesKey + " is not a list");
        } else {
            // Each entry becomes a URLType even without a valid name or schemes, which are left
            // empty; non-string schemes are dropped one by one.
            for (const auto& entry : *types->asArray()) {
                URLType type;
                if (const Value* name = entry.find(kURLNameKey); name && name->asString()) {
                    type.name = *name->asString();
                }
                if (const Value* schemes = entry.find(kURLSchemesKey);
                    schemes && schemes->asArray()) {
                    for (const auto& scheme : *schemes->asArray()) {
                        if (const auto* text = scheme.asString()) {
                            type.schemes.push_back(*text);
                        }
                    }
                }
                info.m_urlTypes.push_back(std::move(type));
            }
        }
    }
    return info;
}

const Value* InfoValues::value(std::string_view key) const {
    const auto it = m_values.find(key);
    // The pointer stays valid only while this object and its dictionary are unchanged.
    return it == m_values.end() ? nullptr : &it->second;
}

} // namespace base
