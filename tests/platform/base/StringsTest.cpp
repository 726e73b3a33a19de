/*
 * Checks the text helpers one function at a time with case tables: percent encoding against a
 * CharacterSet, percent decoding and what it refuses, UTF-8 validation, hex digit values,
 * ASCII-only trimming and case mapping, splitting, and number formatting. Each row carries its
 * name or its input into the failure message, so a failing row can be found.
 */
#include "platform/base/Strings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using base::CharacterSet;

TEST(Strings, PercentEncodingKeepsOnlyTheAllowedSet) {
    struct Case {
        const char* name;
        CharacterSet set;
        std::string input;
        std::string expected;
    };
    // Every byte outside the set becomes % and two upper-case hex digits, and multi-byte UTF-8 is
    // encoded byte by byte. add and remove change which characters a preset keeps.
    const Case cases[] = {
        {"query keeps its delimiters", CharacterSet::urlQueryAllowed(), "a=b&c=d e/f?g",
         "a=b&c=d%20e/f?g"},
        {"query encodes % # and quotes", CharacterSet::urlQueryAllowed(), "100%#\"x\"",
         "100%25%23%22x%22"},
        {"path keeps / but not ? or ;", CharacterSet::urlPathAllowed(), "/a b/c?d;e",
         "/a%20b/c%3Fd%3Be"},
        {"alphanumeric encodes every symbol", CharacterSet::alphanumeric(), "a-b_c.d~e f",
         "a%2Db%5Fc%2Ed%7Ee%20f"},
        {"unreserved keeps -._~", CharacterSet::unreserved(), "a-b_c.d~e f", "a-b_c.d~e%20f"},
        {"UTF-8 bytes are always encoded", CharacterSet::urlQueryAllowed(), "caf\xc3\xa9",
         "caf%C3%A9"},
        {"control and NUL bytes", CharacterSet::alphanumeric(), std::string("a\0b\n", 4),
         "a%00b%0A"},
        {"a custom set", CharacterSet::alphanumeric().add("+/="), "ab+/=?", "ab+/=%3F"},
        {"a set with characters removed", CharacterSet::urlQueryAllowed().remove("&=+"), "k=v&w+x",
         "k%3Dv%26w%2Bx"},
        {"empty text", CharacterSet::alphanumeric(), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::percentEncode(c.input, c.set), c.expected) << c.name;
    }
}

TEST(Strings, PercentDecodingRejectsBrokenEscapesAndInvalidUtf8) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // Decoding fails when a % is not followed by two hex digits, as in "100%", "%4" and "%%41",
    // where the first % meets another %. It also fails when the decoded bytes are not valid UTF-8.
    // A decoded NUL is kept as one byte.
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%e2%82%AC", "\xe2\x82\xac"}, // either case of hex digits
        {"a+b", "a+b"},                // '+' is not a space here
        {"", ""},
        {"100%", std::nullopt},
        {"%4", std::nullopt},
        {"%G1", std::nullopt},
        {"%%41", std::nullopt},
        {"%FF", std::nullopt},    // a lone 0xFF is not UTF-8
        {"%C3%28", std::nullopt}, // broken continuation byte
        {"%00", std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::percentDecode(c.input), c.expected) << c.input;
    }
    const std::string text = "key=a b&c/d?\xc3\xa9\x01";
    // Alphanumeric encodes every other byte, so decoding the result must give back the original,
    // the control byte and é included.
    EXPECT_EQ(base::percentDecode(base::percentEncode(text, CharacterSet::alphanumeric())), text);
}

TEST(Strings, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},      // U+1F600
        {"\xc0\xaf", false},             // overlong '/'
        {"\xe0\x80\xaf", false},         // overlong
        {"\xed\xa0\x80", false},         // surrogate
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"\xe2\x82", false},             // truncated
        {"\x80", false},                 // lone continuation
        {"\xf8\x88\x80\x80\x80", false}, // five-byte form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

TEST(Strings, HexDigitValuesAndTheCharactersNextToTheRanges) {
    struct Case {
        char c;
        int value;
    };
    // Each range is checked at both ends and at the characters just outside it: '/' and ':' around
    // '0'-'9', '`' and 'g' around 'a'-'f', '@' and 'G' around 'A'-'F'. '\xff' is negative where
    // char is signed and must still give -1.
    const Case cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', -1},  {':', -1},
        {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {' ', -1}, {'x', -1}, {'\0', -1}, {'\xff', -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::hexDigitValue(c.c), c.value) << static_cast<int>(c.c);
    }
}

TEST(Strings, TrimmingAndCaseMappingTouchOnlyAscii) {
    EXPECT_EQ(base::trimmed(" \t\r\n value \v\f"), "value");
    EXPECT_EQ(base::trimmed("   "), "");
    EXPECT_EQ(base::trimmed("inner  space"), "inner  space");
    // A no-break space (U+00A0) is not ASCII white space and stays.
    EXPECT_EQ(base::trimmed("\xc2\xa0x"), "\xc2\xa0x");
    EXPECT_EQ(base::toLowerAscii("MiXeD \xc3\x89"), "mixed \xc3\x89");
    EXPECT_EQ(base::toUpperAscii("mixed \xc3\xa9"), "MIXED \xc3\xa9");
    // split keeps empty fields, a trailing one included, and an empty text splits into one empty
    // field.
    EXPECT_EQ(base::split("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(base::split("", ','), (std::vector<std::string>{""}));
}

TEST(Strings, NumberFormattingIsShortestAndExact) {
    for (const double value : {0.1, 1.0 / 3.0, 1e300, -2.5e-310, 123456789.0, -0.0}) {
        const std::string text = base::formatDouble(value);
        // back starts at 1 so a failed from_chars cannot pass for the 0 and -0.0 cases. The
        // signbit check then tells -0.0 from 0.0, which compare equal.
        double back = 1;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
        EXPECT_EQ(std::signbit(back), std::signbit(value)) << text;
    }
    EXPECT_EQ(base::formatDouble(0.1), "0.1");
    EXPECT_EQ(base::formatDouble(2.0), "2");
    EXPECT_EQ(base::formatDouble(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(base::formatDouble(-std::numeric_limits<double>::infinity()), "-inf");
    // 2.25 is exact in binary, so %.1f meets a tie, and the expected "2.2" follows printf's
    // rounding. The next line shows that a 5000-character result comes back whole.
    EXPECT_EQ(base::formatString("%s-%03d-%.1f", "id", 7, 2.25), "id-007-2.2");
    EXPECT_EQ(base::formatString("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

} // namespace
