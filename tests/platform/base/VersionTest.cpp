/*
 * Tests base::Version ordering of version strings component by component. Numeric parts compare as
 * numbers, so 10 beats 9, leading zeros are ignored and values beyond 64 bits still compare.
 * Missing or empty components count as zero. Text after a number ranks below no text and otherwise
 * compares alphabetically. Surrounding spaces and a leading "v" are ignored.
 */
#include "platform/base/Version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, ComparesNumericallyComponentByComponent) {
    using std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        strong_ordering expected;
    };
    const Case cases[] = {
        {"1.10", "1.9", strong_ordering::greater},
        {"1.0", "1", strong_ordering::equal},
        {"1.0.0", "1", strong_ordering::equal},
        {"2", "1.99.99", strong_ordering::greater},
        {"1.2.3", "1.2.4", strong_ordering::less},
        {"01.002", "1.2", strong_ordering::equal},
        {"1.18446744073709551617", "1.18446744073709551616", strong_ordering::greater},
        {"1.0b1", "1.0", strong_ordering::less},
        {"1.0b2", "1.0b10", strong_ordering::greater}, // text after the number: alphabetical
        {"1.0-beta", "1.0-ALPHA", strong_ordering::greater},
        {"1.beta", "1.0", strong_ordering::less},
        {"1.beta", "1.alpha", strong_ordering::greater},
        {" 1.2 ", "1.2", strong_ordering::equal},
        {"v1.2", "1.2", strong_ordering::equal},
        {"1..2", "1.0.2", strong_ordering::equal},
        {"", "0", strong_ordering::equal},
        {"", "0.1", strong_ordering::less},
    };
    for (const auto& c : cases) {
        // Each case is checked in both directions.
        EXPECT_EQ(base::Version::compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // The order is antisymmetric.
        EXPECT_EQ(base::Version::compare(c.b, c.a), 0 <=> c.expected) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(base::Version::isNewer("1.10", "1.9"));
    // "1.0" and "1" compare equal, so neither is newer and isSame holds.
    EXPECT_FALSE(base::Version::isNewer("1.0", "1"));
    EXPECT_TRUE(base::Version::isSame("1.0", "1"));
}

} // namespace
