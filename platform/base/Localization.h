#pragma once

// Localised texts. Keys are the English texts; a table is a flat JSON object of key -> text.
// The main table of a language is "<folder>/<language>.json", a component's table
// "<folder>/<language>/<table>.json". A key found in no table gives the key itself, and a
// missing table is simply empty.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

class Localization {
public:
    using Path = std::filesystem::path;

    /// The application's texts: "localization" in the main bundle, languages from the locale.
    static const Localization& main();

    /// Texts in `folder`, looked up in `languages` in order ("de-DE" also tries "de"), then
    /// in English.
    explicit Localization(Path folder, const std::vector<std::string>& languages = {"en"});

    /// The text for `key` in `table` (empty or "Localizable" for the main table).
    std::string localized(std::string_view key, std::string_view table = {}) const;

    const std::vector<std::string>& languages() const { return m_languages; }

    static constexpr std::string_view kMainTable = "Localizable";
    static constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;

private:
    using Table = std::map<std::string, std::string, std::less<>>;
    std::shared_ptr<const Table> table(const std::string& language, std::string_view name) const;

    Path m_folder;
    std::vector<std::string> m_languages;
    mutable std::mutex m_mutex;
    mutable std::map<std::pair<std::string, std::string>, std::shared_ptr<const Table>> m_tables;
};

/// Localization::main().localized(key, table): the NSLocalizedString stand-in.
std::string localized(std::string_view key, std::string_view table = {});

} // namespace base
