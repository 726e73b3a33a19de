/*
 * Looks up localised texts by trying each configured language in order and loading that language's
 * JSON table on first use. The constructor fixes the language list, table() loads and caches one
 * table per language and table name behind a mutex, and localized() walks the list until a table
 * holds the key.
 */
#include "platform/base/Localization.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Locale.h"
#include "platform/base/Log.h"

#include <algorithm>

namespace base {

namespace {

// Guards names that become path components under the folder: empty names, "/", ".." and NUL are
// refused, so neither a language nor a table name can leave the folder.
bool isSafeTableName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

const Localization& Localization::main() {
    // Built once on first use, so the languages are read from the environment then and later
    // locale changes are not seen.
    static const Localization localization(Bundle::main().resourcePath() / "localization",
                                           Locale::preferredLanguages());
    return localization;
}

Localization::Localization(Path folder, const std::vector<std::string>& languages)
    : m_folder(std::move(folder)) {
    auto add = [this](const std::string& language) {
        if (!language.empty() && isSafeTableName(language) &&
            std::find(m_languages.begin(), m_languages.end(), language) == m_languages.end()) {
            m_languages.push_back(language);
        }
    };
    for (const auto& language : languages) {
        add(language);
        // Each tag is followed by its base language: {"de-DE", "fr"} becomes {"de-DE", "de", "fr",
        // "en"}.
        if (const auto dash = language.find_first_of("-_"); dash != std::string::npos) {
            add(language.substr(0, dash));
        }
    }
    add("en");
}

std::shared_ptr<const Localization::Table> Localization::table(const std::string& language,
                                                               std::string_view name) const {
    const bool isMain = name.empty() || name == kMainTable;
    const std::string tableName = isMain ? std::string(kMainTable) : std::string(name);
    // The lock stays held while a file is read, so concurrent lookups wait instead of loading the
    // same table twice.
    std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(language, tableName);
    // Missing and unreadable tables are cached as empty too, so each (language, table) pair
    // touches the disk at most once and an edited file is not read again.
    if (const auto it = m_tables.find(key); it != m_tables.end()) {
        return it->second;
    }
    auto table = std::make_shared<Table>();
    const Path file =
        isMain ? m_folder / (language + ".json") : m_folder / language / (tableName + ".json");
    if (Files::exists(file)) {
        auto json = Json::parseFile(file, kMaxTableBytes);
        if (!json || !json->is_object()) {
            Log::warning("localization",
                         "ignoring the table " + file.string() + ": " +
                             (json ? "not a JSON object" : json.error().describe()));
        } else {
            for (auto it = json->begin(); it != json->end(); ++it) {
                // Entries are kept one by one: a non-string value is logged and skipped while the
                // rest of the table is still used.
                if (auto text = Json::asString(it.value())) {
                    table->emplace(it.key(), std::move(*text));
                } else {
                    Log::warning("localization",
                                 file.string() + ": the value of \"" + it.key() + "\" is no text");
                }
            }
        }
    }
    m_tables.emplace(key, table);
    return table;
}

std::string Localization::localized(std::string_view key, std::string_view tableName) const {
    if (!tableName.empty() && !isSafeTableName(tableName)) {
        return std::string(key);
    }
    for (const auto& language : m_languages) {
        const auto texts = table(language, tableName);
        if (const auto it = texts->find(key); it != texts->end()) {
            return it->second;
        }
    }
    return std::string(key);
}

std::string localized(std::string_view key, std::string_view table) {
    return Localization::main().localized(key, table);
}

} // namespace base
