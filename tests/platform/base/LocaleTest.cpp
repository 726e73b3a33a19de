/*
 * Drives base::Locale through the POSIX locale variables. Each case sets or unsets LANGUAGE,
 * LC_ALL, LC_MESSAGES and LANG inside a ScopedEnvironment. The expected results show LC_ALL taking
 * precedence over LC_MESSAGES, and LC_MESSAGES over LANG, for the identifier, with the codeset and
 * modifier stripped. C, POSIX and unparseable values fall back to "en" with country "WW".
 * LANGUAGE's colon-separated list leads the preferred languages as hyphenated tags.
 */
#include "platform/base/Locale.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, ReadsTheEnvironmentInPrecedenceOrder) {
    struct Case {
        const char* language; // nullptr = unset
        const char* all;
        const char* messages;
        const char* lang;
        std::string identifier;
        std::string country;
        std::vector<std::string> languages;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "en", "WW", {"en"}},
        {nullptr, nullptr, nullptr, "C.UTF-8", "en", "WW", {"en"}},
        {nullptr, nullptr, nullptr, "POSIX", "en", "WW", {"en"}},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8@euro", "de_DE", "DE", {"de-DE"}},
        {nullptr, nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "fr_CA", "CA", {"fr-CA"}},
        {nullptr, "pt_BR", "fr_CA", "de_DE", "pt_BR", "BR", {"pt-BR"}},
        {nullptr, "", "", "es_419.UTF-8", "es_419", "419", {"es-419"}},
        {nullptr, nullptr, nullptr, "it", "it", "WW", {"it"}},
        {"sv:nb_NO:en_GB",
         nullptr,
         nullptr,
         "de_DE.UTF-8",
         "de_DE",
         "DE",
         {"sv", "nb-NO", "en-GB", "de-DE"}},
        {"de_DE:de", nullptr, nullptr, "de_DE.UTF-8", "de_DE", "DE", {"de-DE", "de"}},
        {"x:1234:", nullptr, nullptr, "garbage!", "en", "WW", {"en"}},
    };
    for (const auto& c : cases) {
        // A fresh ScopedEnvironment per case keeps variables from leaking between cases and out of
        // the test.
        testsupport::ScopedEnvironment environment;
        const std::pair<const char*, const char*> variables[] = {{"LANGUAGE", c.language},
                                                                 {"LC_ALL", c.all},
                                                                 {"LC_MESSAGES", c.messages},
                                                                 {"LANG", c.lang}};
        for (const auto& [name, value] : variables) {
            if (value) {
                environment.set(name, value);
            } else {
                environment.unset(name);
            }
        }
        const std::string label =
            std::string(c.lang ? c.lang : "-") + " / " + (c.language ? c.language : "-");
        EXPECT_EQ(base::Locale::identifier(), c.identifier) << label;
        EXPECT_EQ(base::Locale::countryCode(), c.country) << label;
        EXPECT_EQ(base::Locale::preferredLanguages(), c.languages) << label;
    }
}

} // namespace
