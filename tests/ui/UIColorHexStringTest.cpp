/*
 * Table-driven checks of colorWithHexString. It removes every '#', accepts 3, 4, 6 or 8 hex
 * digits, doubles each digit of the short forms, and reads alpha first in the 4 and 8 digit forms.
 * Each component is checked for equality with the single-precision quotient n/255. A scoped log
 * sink counts warnings, so the tests can tell rejected lengths, which stay silent, from rejected
 * characters, which log a warning. colorComponentFrom is tested on its own for one component.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Log.h"
#include "ui/UIColor+HexString.h"

namespace {

// Divides in float and then widens to double, as the parser does. 6/255 computed this way is not
// equal to 6.0 / 255.0, as the component test checks.
double f255(int n) {
    return static_cast<double>(static_cast<float>(n) / 255.0f);
}

gfx::Color rgba8(int r, int g, int b, int a = 255) {
    return {f255(r), f255(g), f255(b), f255(a)};
}

struct HexCase {
    std::string text;
    std::optional<gfx::Color> expected;
};

class HexStringTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexStringTest, ParsesOrRejects) {
    const HexCase& c = GetParam();
    int warnings = 0;
    // Counts only Warning-level lines logged while this one string is parsed.
    const base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view) {
        warnings += level == base::LogLevel::Warning ? 1 : 0;
    });
    const std::optional<gfx::Color> got = colorWithHexString(c.text);
    // A bad length is silently nothing; a bad character in a valid length is worth a log line.
    std::string stripped;
    for (char ch : c.text) {
        if (ch != '#') {
            stripped += ch;
        }
    }
    const bool validLength = stripped.size() == 3 || stripped.size() == 4 || stripped.size() == 6 ||
                             stripped.size() == 8;
    EXPECT_EQ(warnings, !got && validLength ? 1 : 0) << c.text;
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (got) {
        // Exact: every component is the single-precision n/255 quotient.
        EXPECT_EQ(got->red, c.expected->red) << c.text;
        EXPECT_EQ(got->green, c.expected->green) << c.text;
        EXPECT_EQ(got->blue, c.expected->blue) << c.text;
        EXPECT_EQ(got->alpha, c.expected->alpha) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexStringTest,
    testing::Values(
        // 3 digits, each digit doubled
        HexCase{"#FFF", gfx::Color(1, 1, 1, 1)}, HexCase{"FFF", gfx::Color(1, 1, 1, 1)},
        HexCase{"fff", gfx::Color(1, 1, 1, 1)}, HexCase{"F0F", rgba8(255, 0, 255)},
        HexCase{"1a9", rgba8(0x11, 0xAA, 0x99)},
        // 4 digits, alpha first
        HexCase{"8F00", rgba8(255, 0, 0, 0x88)}, HexCase{"#c123", rgba8(0x11, 0x22, 0x33, 0xCC)},
        // 6 digits
        HexCase{"#920890", rgba8(146, 8, 144)}, HexCase{"060C19", rgba8(6, 12, 25)},
        HexCase{"e80e4c", rgba8(232, 14, 76)},
        // every '#' is removed, wherever it is
        HexCase{"##E80E4C", rgba8(232, 14, 76)}, HexCase{"E8#0E4C#", rgba8(232, 14, 76)},
        // 8 digits, alpha first
        HexCase{"E6FFFFFF", rgba8(255, 255, 255, 230)},
        HexCase{"#80aBcDeF", rgba8(0xAB, 0xCD, 0xEF, 0x80)},
        // bad lengths
        HexCase{"", std::nullopt}, HexCase{"#", std::nullopt}, HexCase{"1", std::nullopt},
        HexCase{"12", std::nullopt}, HexCase{"12345", std::nullopt},
        HexCase{"1234567", std::nullopt}, HexCase{"123456789", std::nullopt},
        // bad characters
        HexCase{"GGG", std::nullopt}, HexCase{"12345Z", std::nullopt},
        HexCase{" 12345", std::nullopt}, HexCase{"-1-1-1", std::nullopt},
        HexCase{"0x1234", std::nullopt}, HexCase{"+FF", std::nullopt},
        HexCase{"FF\xC3\xA9", std::nullopt}));

// Reads the given number of digits starting at start. A single digit is doubled, so "A" gives
// 0xAA. A range that runs past the end, a zero length, or a non-hex digit gives nullopt.
TEST(HexComponent, ReadsOneOrTwoDigitsAndRejectsBadRanges) {
    EXPECT_EQ(colorComponentFrom("A0", 0, 2), f255(0xA0));
    EXPECT_EQ(colorComponentFrom("A0", 0, 1), f255(0xAA));
    EXPECT_EQ(colorComponentFrom("A0", 1, 1), 0.0);
    EXPECT_EQ(colorComponentFrom("06", 0, 2), f255(6));
    EXPECT_NE(*colorComponentFrom("06", 0, 2), 6.0 / 255.0); // single, not double, precision
    EXPECT_FALSE(colorComponentFrom("A0", 1, 2));
    EXPECT_FALSE(colorComponentFrom("A0", 3, 1));
    EXPECT_FALSE(colorComponentFrom("A0", 0, 0));
    EXPECT_FALSE(colorComponentFrom("Q0", 0, 2));
}

} // namespace
