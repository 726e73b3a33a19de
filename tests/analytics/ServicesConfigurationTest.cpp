#include "analytics/ServicesConfiguration.h"

#include "tests/analytics/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using analytics::ServicesConfiguration;
using analyticstest::LogCapture;

namespace {

constexpr const char* kBuiltIn = R"({
  "flurry": { "api_key_phone": "PHONE-KEY-1", "api_key_tablet": "", "endpoint": "https://f.example" },
  "facebook": { "app_id": "  4242  ", "endpoint": "" },
  "future_service": { "token": "T" }
})";

class ServicesConfigurationTest : public ::testing::Test {
protected:
    ServicesConfiguration load() {
        return ServicesConfiguration::loadFiles(m_folder / "builtin.json",
                                                m_folder / "override.json");
    }
    void writeBuiltIn(const std::string& text) { m_folder.write("builtin.json", text); }
    void writeOverride(const std::string& text) { m_folder.write("override.json", text); }

    testsupport::TempDir m_folder;
};

} // namespace

TEST_F(ServicesConfigurationTest, ReadsEachServicesValuesTrimmedAndKeepsUnknownOnes) {
    writeBuiltIn(kBuiltIn);
    LogCapture log;
    const auto configuration = load();
    EXPECT_EQ(configuration.value("flurry", "api_key_phone"), "PHONE-KEY-1");
    EXPECT_EQ(configuration.value("facebook", "app_id"), "4242");
    EXPECT_EQ(configuration.value("future_service", "token"), "T");
    EXPECT_TRUE(configuration.isConfigured("flurry", "endpoint"));
    EXPECT_FALSE(configuration.isConfigured("flurry", "api_key_tablet"));
    EXPECT_FALSE(configuration.isConfigured("firebase", "api_key"));
    EXPECT_FALSE(configuration.isConfigured("flurry", "no_such_key"));
    EXPECT_FALSE(configuration.empty());
    EXPECT_TRUE(log.lines().empty()) << "a missing override file is normal";
}

TEST_F(ServicesConfigurationTest, OverrideFileWinsKeyByKeyAndAnEmptyValueSwitchesAKeyOff) {
    writeBuiltIn(kBuiltIn);
    writeOverride(R"({
      "flurry": { "api_key_phone": "" },
      "firebase": { "api_key": "FIRE" }
    })");
    const auto configuration = load();
    EXPECT_FALSE(configuration.isConfigured("flurry", "api_key_phone"));
    EXPECT_EQ(configuration.value("flurry", "endpoint"), "https://f.example");
    EXPECT_EQ(configuration.value("facebook", "app_id"), "4242");
    EXPECT_EQ(configuration.value("firebase", "api_key"), "FIRE");
}

TEST_F(ServicesConfigurationTest, AMissingBuiltInFileTurnsEverythingOffWithOneLine) {
    LogCapture log;
    const auto configuration = load();
    EXPECT_TRUE(configuration.empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ServicesConfigurationTest, AnUnusableFileTurnsEverythingOffWithOneLineThatQuotesNoValue) {
    struct Case {
        const char* description;
        std::string builtIn;
        std::string override; // empty: no override file
    };
    const Case cases[] = {
        {"built-in file is not JSON", R"({"flurry": {"api_key_phone": "SECRET-1" ,, }})", ""},
        {"built-in file is an array", R"(["SECRET-1"])", ""},
        {"override is not JSON", kBuiltIn, R"({"flurry": {"api_key_phone": "SECRET-1" )"},
        {"override is a string", kBuiltIn, R"("SECRET-1")"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.description);
        testsupport::TempDir folder;
        folder.write("builtin.json", testCase.builtIn);
        if (!testCase.override.empty()) {
            folder.write("override.json", testCase.override);
        }
        LogCapture log;
        const auto configuration =
            ServicesConfiguration::loadFiles(folder / "builtin.json", folder / "override.json");
        EXPECT_TRUE(configuration.empty());
        EXPECT_FALSE(configuration.isConfigured("flurry", "api_key_phone"));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].find("SECRET"), std::string::npos) << log.lines()[0];
        EXPECT_EQ(log.lines()[0].find("PHONE-KEY"), std::string::npos) << log.lines()[0];
    }
}

TEST_F(ServicesConfigurationTest, AFolderOrAnOversizedFileInPlaceOfTheOverrideTurnsEverythingOff) {
    writeBuiltIn(kBuiltIn);
    std::filesystem::create_directories(m_folder / "override.json");
    LogCapture log;
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(log.lines().size(), 1u);

    std::filesystem::remove(m_folder / "override.json");
    writeOverride(R"({"x": {"y": ")" + std::string(ServicesConfiguration::kMaxFileBytes, 'a') +
                  "\"}}");
    EXPECT_TRUE(load().empty());
}

TEST_F(ServicesConfigurationTest, WrongTypedMembersAreIgnoredByNameAndTheRestIsKept) {
    writeBuiltIn(R"({
      "flurry": { "api_key_phone": 12345, "endpoint": "https://f.example" },
      "facebook": "SECRET-2",
      "_comment": ["SECRET-3"]
    })");
    LogCapture log;
    const auto configuration = load();
    EXPECT_FALSE(configuration.isConfigured("flurry", "api_key_phone"));
    EXPECT_EQ(configuration.value("flurry", "endpoint"), "https://f.example");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(log.linesContaining("flurry.api_key_phone").size(), 1u);
    EXPECT_EQ(log.linesContaining("\"facebook\"").size(), 1u);
    EXPECT_TRUE(log.linesContaining("12345").empty());
    EXPECT_TRUE(log.linesContaining("SECRET").empty());
}
