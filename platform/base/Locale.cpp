/*
 * Reads the messages locale from the POSIX environment on every call and reduces it to a
 * lower-case language and an optional upper-case region. parseLocaleName does the parsing,
 * messagesLocale picks the variable, and the public functions format the result or fall back to
 * the class's fallback language and country.
 */
#include "platform/base/Locale.h"

#include "platform/base/Strings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace base {

namespace {

struct LocaleName {
    std::string language; // lower case, 2 or 3 letters
    std::string region;   // upper case, 2 letters or 3 digits; may be empty
};

bool allOf(std::string_view text, bool (*predicate)(char)) {
    return std::all_of(text.begin(), text.end(), predicate);
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Reads "ll", "ll_RR", "ll-RR", with an optional ".encoding" and "@modifier".
std::optional<LocaleName> parseLocaleName(std::string_view text) {
    // Encoding and modifier are cut first, so "de_DE.UTF-8@euro" is parsed as "de_DE".
    const std::size_t cut = text.find_first_of(".@");
    if (cut != std::string_view::npos) {
        text = text.substr(0, cut);
    }
    const std::size_t separator = text.find_first_of("_-");
    const std::string_view language = text.substr(0, separator);
    const std::string_view region =
        separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
    // Only the language decides success: "C" (one letter) and "POSIX" (five) fail here, which is
    // how those locales come to mean no language.
    if (language.size() < 2 || language.size() > 3 || !allOf(language, isAsciiLetter)) {
        return std::nullopt;
    }
    LocaleName name{toLowerAscii(language), {}};
    // A malformed region is dropped rather than fatal: "sr_Latn" has a four-letter region and
    // yields language "sr" alone, while "es_419" keeps "419".
    if ((region.size() == 2 && allOf(region, isAsciiLetter)) ||
        (region.size() == 3 && allOf(region, isDigit))) {
        name.region = toUpperAscii(region);
    }
    return name;
}

/// The locale that decides messages: the first non-empty of LC_ALL, LC_MESSAGES, LANG (as
/// setlocale does); "C" and "POSIX" mean no language.
std::optional<LocaleName> messagesLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        // The first non-empty variable decides even when it does not parse, and later variables
        // are not tried, so LC_ALL=C hides LANG.
        return parseLocaleName(value);
    }
    return std::nullopt;
}

} // namespace

std::string Locale::identifier() {
    const auto name = messagesLocale();
    if (!name) {
        return kFallbackLanguage;
    }
    return name->region.empty() ? name->language : name->language + "_" + name->region;
}

std::string Locale::languageCode() {
    const auto name = messagesLocale();
    return name ? name->language : std::string(kFallbackLanguage);
}

std::string Locale::countryCode() {
    const auto name = messagesLocale();
    return name && !name->region.empty() ? name->region : std::string(kFallbackCountry);
}

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> languages;
    auto add = [&](const LocaleName& name) {
        std::string tag = name.region.empty() ? name.language : name.language + "-" + name.region;
        if (std::find(languages.begin(), languages.end(), tag) == languages.end()) {
            languages.push_back(std::move(tag));
        }
    };
    // LANGUAGE is read even when the locale itself is C or POSIX, and its empty or malformed
    // entries fail parseLocaleName and are skipped. With LANGUAGE="de_DE:fr" and LANG=de_DE.UTF-8
    // the result is {"de-DE", "fr"}, because the locale's tag is a duplicate.
    if (const char* list = std::getenv("LANGUAGE")) {
        for (const auto& entry : split(list, ':')) {
            if (const auto name = parseLocaleName(entry)) {
                add(*name);
            }
        }
    }
    if (const auto name = messagesLocale()) {
        add(*name);
    }
    if (languages.empty()) {
        languages.emplace_back(kFallbackLanguage);
    }
    return languages;
}

} // namespace base
