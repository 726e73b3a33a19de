/*
 * Checks that base::Json reports parse failures as values carrying a DataError code and a
 * non-empty message instead of throwing, and that file parsing refuses non-regular files and names
 * the file in its message. The typed getters are shown to return empty optionals or null pointers
 * for absent keys, mismatched types and non-object documents. Dumping is shown to replace invalid
 * UTF-8 rather than throw.
 */
#include "platform/base/Json.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using base::Json;

TEST(Json, ParseErrorsAreValuesWithAMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t cap;
        base::DataError expected;
    };
    const Case cases[] = {
        {"truncated", R"({"a": [1, 2)", Json::kDefaultMaxBytes, base::DataError::Malformed},
        {"trailing garbage", R"({"a": 1} x)", Json::kDefaultMaxBytes, base::DataError::Malformed},
        {"empty", "", Json::kDefaultMaxBytes, base::DataError::Malformed},
        {"invalid UTF-8", "\"\xff\"", Json::kDefaultMaxBytes, base::DataError::Malformed},
        {"over the cap", R"({"a": "0123456789"})", 10, base::DataError::TooLarge},
        {"too deep", std::string(100000, '[') + std::string(100000, ']'), Json::kDefaultMaxBytes,
         base::DataError::Malformed},
    };
    for (const auto& c : cases) {
        const auto result = Json::parse(c.text, c.cap);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, base::make_error_code(c.expected)) << c.name;
        EXPECT_FALSE(result.error().message.empty()) << c.name;
    }
    // Brackets inside strings do not count as nesting.
    const std::string deepText = "[\"" + std::string(1000, '[') + "\"]";
    EXPECT_TRUE(Json::parse(deepText));
    // Exactly kMaxDepth levels is accepted, so the depth limit is inclusive.
    const std::string nested =
        std::string(Json::kMaxDepth, '[') + std::string(Json::kMaxDepth, ']');
    EXPECT_TRUE(Json::parse(nested));
}

TEST(Json, ParseFileRefusesWhatIsNotARegularFile) {
    testsupport::TempDir folder;
    const auto good = folder.write("good.json", R"({"k": 1})");
    ASSERT_TRUE(Json::parseFile(good));
    EXPECT_EQ(Json::parseFile(folder / "missing.json").error().code,
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(Json::parseFile(folder.path()).error().code,
              base::make_error_code(base::DataError::NotRegularFile));
    const auto fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Json::parseFile(fifo).error().code,
              base::make_error_code(base::DataError::NotRegularFile));
    const auto bad = folder.write("bad.json", "{nope}");
    const auto result = Json::parseFile(bad);
    ASSERT_FALSE(result);
    // The error message includes the file name, so a failure can be traced to its source.
    EXPECT_NE(result.error().message.find("bad.json"), std::string::npos);
}

TEST(Json, TypedGettersRefuseOtherTypes) {
    const auto document = Json::parse(R"({
        "s": "text", "i": 3, "neg": -4, "f": 2.5, "fi": 3.0, "huge": 1e30,
        "u": 18446744073709551615, "b": true, "a": [1], "o": {"x": 1}, "n": null
    })");
    ASSERT_TRUE(document);
    const auto& d = *document;
    // key: string, int, double, bool, array?, object?
    struct Case {
        const char* key;
        std::optional<std::string> string;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
        std::optional<bool> flag;
        bool array;
        bool object;
    };
    const Case cases[] = {
        {"s", "text", {}, {}, {}, false, false},
        {"i", {}, 3, 3.0, {}, false, false},
        {"neg", {}, -4, -4.0, {}, false, false},
        {"f", {}, {}, 2.5, {}, false, false},
        {"fi", {}, 3, 3.0, {}, false, false},
        {"huge", {}, {}, 1e30, {}, false, false},
        {"u", {}, {}, 18446744073709551615.0, {}, false, false},
        {"b", {}, {}, {}, true, false, false},
        {"a", {}, {}, {}, {}, true, false},
        {"o", {}, {}, {}, {}, false, true},
        {"n", {}, {}, {}, {}, false, false},
        {"absent", {}, {}, {}, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Json::getString(d, c.key), c.string);
        EXPECT_EQ(Json::getInt(d, c.key), c.integer);
        EXPECT_EQ(Json::getDouble(d, c.key), c.number);
        EXPECT_EQ(Json::getBool(d, c.key), c.flag);
        EXPECT_EQ(Json::getArray(d, c.key) != nullptr, c.array);
        EXPECT_EQ(Json::getObject(d, c.key) != nullptr, c.object);
    }
    // Not an object at all.
    EXPECT_EQ(Json::getString(nlohmann::json::array({"s"}), "s"), std::nullopt);
    EXPECT_EQ(Json::get(nlohmann::json("s"), "s"), nullptr);
}

TEST(Json, DumpNeverThrowsOnInvalidUtf8) {
    const nlohmann::json value = std::string("a\xff") + "b";
    const std::string text = Json::dump(value);
    // The literal is split in two because a "b" written straight after \xbd would be read as
    // another hex digit of that escape.
    EXPECT_EQ(text, "\"a\xef\xbf\xbd"
                    "b\"");
}

} // namespace
