/*
 * Checks UserDefaults, a key-value store kept as a JSON object in one file. A setter writes to
 * that file, and a new instance on the same path reads what an earlier one wrote. The fixture
 * gives each test a fresh temporary folder, and file() names defaults.json in a prefs folder
 * inside it. The tests cover typed round trips, the file's mode, skipped unchanged writes, getter
 * conversions, registered defaults, recovery from corrupt files, a failed write, concurrent use
 * and the standard instance's location.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>
#include <thread>

namespace {

using base::UserDefaults;
using base::Value;

/// The whole file as text ("" when unreadable).
std::string contentsOf(const std::filesystem::path& path) {
    auto bytes = base::Files::readFile(path);
    return bytes ? base::stringFromBytes(*bytes) : std::string();
}

class UserDefaultsTest : public testing::Test {
protected:
    std::filesystem::path file() const { return m_folder / "prefs" / "defaults.json"; }

    testsupport::TempDir m_folder;
};

TEST_F(UserDefaultsTest, EveryTypeRoundTripsThroughTheFile) {
    const base::Bytes colour{0x7b, 0x00, 0xff};
    const Value::Array colours{Value(colour), "second"};
    const Value::Dictionary folds{{"0", true}, {"3", false}, {"when", base::Date(1.5)}};
    {
        UserDefaults defaults(file());
        defaults.setBool(true, "first_session_did_expire");
        defaults.setInteger(std::numeric_limits<std::int64_t>::min(), "integer");
        defaults.setDouble(0.1, "double");
        defaults.setString("GubiaRegular", "active_font_key");
        defaults.setData(colour, "active_color_key");
        defaults.setDate(base::Date(1700000000.25), "date");
        defaults.setArray(colours, "in_app_created_colors");
        defaults.setDictionary(folds, "sections_to_close_state");
        // A dictionary whose only key is "$data" must come back as that dictionary, not be taken
        // for stored data.
        defaults.setObject(Value(Value::Dictionary{{"$data", "not data"}}), "tricky");
    }
    const UserDefaults reread(file());
    EXPECT_TRUE(reread.boolForKey("first_session_did_expire"));
    EXPECT_EQ(reread.integerForKey("integer"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reread.doubleForKey("double"), 0.1);
    EXPECT_EQ(reread.stringForKey("active_font_key"), "GubiaRegular");
    EXPECT_EQ(reread.dataForKey("active_color_key"), colour);
    EXPECT_EQ(reread.dateForKey("date"), base::Date(1700000000.25));
    EXPECT_EQ(reread.arrayForKey("in_app_created_colors"), colours);
    EXPECT_EQ(reread.dictionaryForKey("sections_to_close_state"), folds);
    EXPECT_EQ(reread.objectForKey("tricky"), Value(Value::Dictionary{{"$data", "not data"}}));
    // Types are kept: a stored integer is not a double and a date not a number.
    EXPECT_EQ(reread.objectForKey("integer")->type(), Value::Type::Integer);
    EXPECT_EQ(reread.objectForKey("date")->type(), Value::Type::Date);
}

TEST_F(UserDefaultsTest, TheFileIsPrivateAndHoldsAJsonObject) {
    UserDefaults defaults(file());
    defaults.setString("v", "k");
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // Only the owner may read or write the file: the permission bits must be exactly 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto json = base::Json::parseFile(file());
    ASSERT_TRUE(json);
    EXPECT_EQ(base::Json::getString(*json, "k"), "v");
}

// Launches set the same flags again and again; only a change costs a write (and its fsync).
TEST_F(UserDefaultsTest, OnlyAChangedValueIsWrittenAgain) {
    UserDefaults defaults(file());
    defaults.setInteger(3, "k");
    // With the file removed, setting the same value again must not recreate it, while the changed
    // value 4 must be written.
    std::filesystem::remove(file());
    defaults.setInteger(3, "k");
    EXPECT_FALSE(std::filesystem::exists(file()));
    defaults.setInteger(4, "k");
    EXPECT_EQ(UserDefaults(file()).integerForKey("k"), 4);
}

TEST_F(UserDefaultsTest, MissingKeysGiveZeroValues) {
    const UserDefaults defaults(file());
    EXPECT_FALSE(defaults.boolForKey("absent"));
    EXPECT_EQ(defaults.integerForKey("absent"), 0);
    EXPECT_EQ(defaults.doubleForKey("absent"), 0.0);
    EXPECT_EQ(defaults.stringForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults.objectForKey("absent"), std::nullopt);
    EXPECT_FALSE(base::Files::exists(file())); // reading creates nothing
}

TEST_F(UserDefaultsTest, ScalarGettersConvertLikeThePlatform) {
    struct Case {
        const char* name;
        Value stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Each row traces one stored value through the four scalar getters. Doubles go to integers by
    // cutting toward zero (-2.75 to -2), and 1e300 clamps to the largest int64. " 12.5 " reads as
    // 12.5 and 12, "YES" and "true" are true yet read as integer 0, and data or arrays give false,
    // 0 and no string.
    const Case cases[] = {
        {"true", true, true, 1, 1.0, "1"},
        {"false", false, false, 0, 0.0, "0"},
        {"integer", 42, true, 42, 42.0, "42"},
        {"zero", 0, false, 0, 0.0, "0"},
        {"double", 2.75, true, 2, 2.75, "2.75"},
        {"negative double", -2.75, true, -2, -2.75, "-2.75"},
        {"huge double", 1e300, true, std::numeric_limits<std::int64_t>::max(), 1e300, "1e+300"},
        {"YES", "YES", true, 0, 0.0, "YES"},
        {"true text", "true", true, 0, 0.0, "true"},
        {"one text", "1", true, 1, 1.0, "1"},
        {"number text", " 12.5 ", true, 12, 12.5, " 12.5 "},
        {"NO", "NO", false, 0, 0.0, "NO"},
        {"other text", "maybe", false, 0, 0.0, "maybe"},
        {"data", base::Bytes{1}, false, 0, 0.0, std::nullopt},
        {"array", Value::Array{1}, false, 0, 0.0, std::nullopt},
    };
    UserDefaults defaults(file());
    // All rows share one instance, each under its own key, so earlier rows stay stored while later
    // ones run.
    for (const auto& c : cases) {
        defaults.setObject(c.stored, c.name);
        EXPECT_EQ(defaults.boolForKey(c.name), c.asBool) << c.name;
        EXPECT_EQ(defaults.integerForKey(c.name), c.asInteger) << c.name;
        EXPECT_EQ(defaults.doubleForKey(c.name), c.asDouble) << c.name;
        EXPECT_EQ(defaults.stringForKey(c.name), c.asString) << c.name;
    }
    // The typed object getters do not convert.
    EXPECT_EQ(defaults.dataForKey("YES"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("data"), std::nullopt);
    EXPECT_EQ(defaults.stringArrayForKey("array"), std::nullopt);
    defaults.setArray({"a", "b"}, "strings");
    EXPECT_EQ(defaults.stringArrayForKey("strings"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(UserDefaultsTest, RemovalAndRegisteredDefaults) {
    {
        UserDefaults defaults(file());
        // Registered values answer reads until a set value replaces them, and they count in
        // dictionaryRepresentation. The reread below shows they never reach the file.
        defaults.registerDefaults({{"volume", 5}, {"name", "fallback"}});
        EXPECT_EQ(defaults.integerForKey("volume"), 5);
        defaults.setInteger(7, "volume");
        EXPECT_EQ(defaults.integerForKey("volume"), 7);
        defaults.setString("gone", "a");
        defaults.setString("also gone", "b");
        defaults.removeObject("a");
        defaults.setObject(Value(), "b"); // null removes too
        EXPECT_EQ(defaults.stringForKey("a"), std::nullopt);
        EXPECT_EQ(defaults.dictionaryRepresentation().size(), 2u); // volume, name
    }
    const UserDefaults reread(file());
    EXPECT_EQ(reread.objectForKey("a"), std::nullopt);
    EXPECT_EQ(reread.objectForKey("b"), std::nullopt);
    EXPECT_EQ(reread.integerForKey("volume"), 7);
    // Registered values are never written.
    EXPECT_EQ(reread.objectForKey("name"), std::nullopt);
}

TEST_F(UserDefaultsTest, ACorruptFileIsLoggedKeptAsideAndReplaced) {
    std::vector<std::string> errors;
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view message) {
        if (level >= base::LogLevel::Warning) {
            errors.emplace_back(message);
        }
    });
    // Broken JSON, JSON that is not an object, and bytes that are not text must all count as
    // corrupt.
    const char* damaged[] = {"{\"k\": tru", "[1, 2, 3]", "\xff\xfe garbage"};
    int round = 0;
    for (const char* contents : damaged) {
        SCOPED_TRACE(contents);
        errors.clear();
        m_folder.write("prefs/defaults.json", contents);
        UserDefaults defaults(file());
        // Each corrupt file must log at least one message at Warning or above, and the instance
        // must start empty.
        EXPECT_FALSE(errors.empty());
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        // The damaged file is kept, each one under its own name.
        auto aside = file();
        // Round 0 keeps defaults.json.corrupt, round 1 keeps defaults.json.corrupt.2 and round 2
        // keeps defaults.json.corrupt.3, so no earlier copy is overwritten.
        aside += round == 0 ? ".corrupt" : ".corrupt." + std::to_string(round + 1);
        EXPECT_EQ(contentsOf(aside), contents);
        // The next write works and a new instance reads it.
        defaults.setInteger(round, "after");
        EXPECT_EQ(UserDefaults(file()).integerForKey("after"), round);
        ++round;
    }
    // A folder where the file should be is set aside as well.
    std::filesystem::remove(file());
    // A directory at the file's path must be moved aside too, or no later write could put a file
    // there.
    std::filesystem::create_directories(file());
    UserDefaults defaults(file());
    defaults.setBool(true, "works");
    EXPECT_TRUE(UserDefaults(file()).boolForKey("works"));
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheValueAndTheOldFile) {
    UserDefaults defaults(file());
    defaults.setString("safe", "k");
    const std::string before = contentsOf(file());
    {
        base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
        // Until the injection is reset, moving the written file into place fails. synchronize must
        // then report false, and the file on disk must keep the old value.
        base::Files::injectWriteFailureForTesting(base::Files::InjectedFailure::Rename);
        defaults.setString("pending", "k");
        EXPECT_FALSE(defaults.synchronize());
        base::Files::injectWriteFailureForTesting(base::Files::InjectedFailure::None);
    }
    EXPECT_EQ(contentsOf(file()), before);
    // The new value stays in memory after the failed write, and the next synchronize stores it.
    EXPECT_EQ(defaults.stringForKey("k"), "pending");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file()).stringForKey("k"), "pending");
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersLoseNothing) {
    UserDefaults defaults(file());
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes its own 25 keys named thread.index and reads each back at once. It
        // also reads "0.0", a key that thread 0 writes. All 4 × 25 = 100 keys must reach the file.
        threads.emplace_back([&defaults, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = std::to_string(t) + "." + std::to_string(k);
                defaults.setInteger(k, key);
                EXPECT_EQ(defaults.integerForKey(key), k);
                defaults.boolForKey("0.0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(UserDefaults(file()).dictionaryRepresentation().size(),
              static_cast<std::size_t>(kThreads * kKeys));
}

TEST(UserDefaultsStandard, LivesInTheConfigFolder) {
    testsupport::TempDir folder;
    testsupport::ScopedEnvironment environment;
    // XDG_CONFIG_HOME points at a temporary folder, and standard() must place its defaults.json in
    // a named subfolder there.
    environment.set("XDG_CONFIG_HOME", folder.path().string());
    const auto& path = UserDefaults::standard().path();
    EXPECT_EQ(path.filename(), "defaults.json");
    EXPECT_EQ(path.parent_path().filename(), "tessivane");
}

} // namespace
