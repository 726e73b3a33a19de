/*
 * Checks Font::metrics() for several installed faces: the signs and orderings of ascender,
 * descender, cap height, x-height and leading, and that every metric scales in proportion to size.
 * It also compares Roboto's metrics with its design units.
 */
#include "platform/typeset/Font.h"

#include "tests/platform/typeset/TypesetTestSupport.h"

#include <cmath>

using typeset::Font;
using typeset::FontMetrics;
using namespace typeset_test;

namespace {

class FontMetricsOfFace : public ::testing::TestWithParam<const char*> {};

TEST_P(FontMetricsOfFace, FollowThePhoneSignConventions) {
    TSN_REQUIRE_FACE(GetParam());
    const FontMetrics m = Font::named(GetParam(), 20).metrics();
    EXPECT_GT(m.ascender, 0);
    EXPECT_LT(m.descender, 0);
    EXPECT_GT(m.capHeight, 0);
    EXPECT_LE(m.capHeight, m.ascender);
    EXPECT_GT(m.xHeight, 0);
    EXPECT_LE(m.xHeight, m.capHeight);
    EXPECT_GE(m.leading, 0);
    // The descender is negative, so subtracting it adds its depth to the line height.
    EXPECT_DOUBLE_EQ(m.lineHeight, m.ascender - m.descender + m.leading);
    // A sane face at 20 pt is between 15 and 40 pt tall.
    EXPECT_GT(m.lineHeight, 15);
    EXPECT_LT(m.lineHeight, 40);
}

TEST_P(FontMetricsOfFace, ScaleLinearlyWithSize) {
    TSN_REQUIRE_FACE(GetParam());
    const Font small = Font::named(GetParam(), 10);
    const FontMetrics a = small.metrics();
    const FontMetrics b = small.withSize(30).metrics();
    const double pairs[][2] = {{a.ascender, b.ascender},
                               {a.descender, b.descender},
                               {a.capHeight, b.capHeight},
                               {a.xHeight, b.xHeight},
                               {a.lineHeight, b.lineHeight}};
    for (const auto& pair : pairs) {
        // Ratios are checked with a relative tolerance. Leading is compared directly below because
        // it can be zero, as for Roboto, where the ratio would be 0/0.
        EXPECT_NEAR(pair[1] / pair[0], 3.0, 3e-6);
    }
    EXPECT_NEAR(b.leading, 3 * a.leading, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Faces, FontMetricsOfFace,
                         ::testing::Values("Roboto-Regular", "LobsterTwo", "BebasNeueRegular",
                                           "DejaVuSans"));

TEST(FontMetrics, RobotoMatchesItsDesignValues) {
    // Roboto: 2048 units per em, ascender 1900, descender -500, no line gap, caps 1456, x-height
    // 1082.
    TSN_REQUIRE_FACE(kSans);
    // At 2048 pt, one point equals one font unit, so the metrics should equal the design values
    // exactly.
    const FontMetrics m = Font::named(kSans, 2048).metrics();
    EXPECT_DOUBLE_EQ(m.ascender, 1900);
    EXPECT_DOUBLE_EQ(m.descender, -500);
    EXPECT_DOUBLE_EQ(m.leading, 0);
    EXPECT_DOUBLE_EQ(m.capHeight, 1456);
    EXPECT_DOUBLE_EQ(m.xHeight, 1082);
}

} // namespace
