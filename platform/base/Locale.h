#pragma once

// The user's locale as the application needs it: an identifier ("en_US"), the country code and
// the preferred languages, from the POSIX environment. The environment is read on every call.

#include <string>
#include <vector>

namespace base {

class Locale {
public:
    /// "language_REGION" or "language" from the first usable of LC_ALL, LC_MESSAGES and LANG
    /// (encoding and modifier dropped: "de_DE.UTF-8@euro" gives "de_DE"); "en" when none is
    /// usable ("C", "POSIX", unset or malformed).
    static std::string identifier();
    /// The lower-case language of identifier() ("en").
    static std::string languageCode();
    /// The upper-case region of identifier() ("US"); "WW" when it names none.
    static std::string countryCode();
    /// Languages in order of preference as "language" or "language-REGION": the entries of
    /// LANGUAGE (colon separated), then the locale of LC_ALL / LC_MESSAGES / LANG; duplicates
    /// removed. Never empty: {"en"} when nothing is usable.
    static std::vector<std::string> preferredLanguages();

    static constexpr const char* kFallbackLanguage = "en";
    static constexpr const char* kFallbackCountry = "WW";
};

} // namespace base
