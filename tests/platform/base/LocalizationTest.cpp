/*
 * Verifies base::Localization against JSON tables written into a temporary folder. Main tables sit
 * at the top level, named by language tag, and component tables sit in per-language subfolders.
 * The language list expands a regional tag to its base language and then English. Lookups walk
 * that list and return the key itself when no table has a string for it. Missing folders, missing
 * or damaged tables, non-string values and table names with "../" all fall through to the key.
 */
#include "platform/base/Localization.h"

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using base::Localization;

TEST(Localization, LooksUpLanguagesThenEnglishThenTheKey) {
    testsupport::TempDir folder;
    folder.write("en.json", R"({"Cancel": "Cancel", "Save": "Save", "Number": 5})");
    folder.write("de.json", R"({"Cancel": "Abbrechen"})");
    folder.write("de-AT.json", R"({"Save": "Speichern AT"})");
    folder.write("en/Editor.json", R"({"Done": "Finished"})");
    folder.write("de/Editor.json", R"({"Done": "Fertig"})");
    // Truncated JSON, used to show that a damaged table is treated as empty.
    folder.write("en/Broken.json", R"({"Done": )");

    // Discards log output, such as any lines about the broken table, while the sink is alive.
    base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
    const Localization texts(folder.path(), {"de-AT"});
    // "de-AT" expands to its base language "de" and then to English.
    EXPECT_EQ(texts.languages(), (std::vector<std::string>{"de-AT", "de", "en"}));
    struct Case {
        const char* key;
        const char* table;
        const char* expected;
    };
    const Case cases[] = {
        {"Save", "", "Speichern AT"},           // the region's own table
        {"Cancel", "", "Abbrechen"},            // the language's table
        {"Cancel", "Localizable", "Abbrechen"}, // the main table by name
        {"Number", "", "Number"},               // not a text: ignored
        {"Not translated", "", "Not translated"},
        {"Done", "Editor", "Fertig"},
        {"Done", "", "Done"}, // component keys stay in their table
        {"Cancel", "Editor", "Cancel"},
        {"Done", "Missing", "Done"},      // a missing table is empty
        {"Done", "Broken", "Done"},       // so is a damaged one
        {"Done", "../en/Editor", "Done"}, // table names cannot climb
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts.localized(c.key, c.table), c.expected) << c.key << " / " << c.table;
    }
    // With no languages given, the list is English only, so the English component table answers.
    const Localization english(folder.path());
    EXPECT_EQ(english.localized("Done", "Editor"), "Finished");
    EXPECT_EQ(english.localized("Cancel"), "Cancel");
}

TEST(Localization, AMissingFolderIsNotAnError) {
    // A folder that does not exist yields keys unchanged instead of failing.
    const Localization texts("/nonexistent/localization", {"fr"});
    EXPECT_EQ(texts.localized("Cancel"), "Cancel");
}

TEST(Localization, TheShippedEnglishTableIsAFlatObjectOfTexts) {
    // TSN_RESOURCES_DIR must be defined by the build for this path to resolve.
    const auto table =
        base::Json::parseFile(std::string(TSN_RESOURCES_DIR) + "/localization/en.json");
    ASSERT_TRUE(table) << table.error().describe();
    ASSERT_TRUE(table->is_object());
    for (auto it = table->begin(); it != table->end(); ++it) {
        // The key is printed on failure, so a non-string value can be found.
        EXPECT_TRUE(it.value().is_string()) << it.key();
    }
}

} // namespace
