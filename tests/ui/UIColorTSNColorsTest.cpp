/*
 * Checks the tsn palette against exact component values, checks that near-identical entries differ
 * only in the expected component, and checks that tsn_isEqualToColor uses an inclusive tolerance.
 * Components are compared with exact equality, not a tolerance. The expected 8-bit values are
 * therefore built by colorsF255 in the same single-precision way the palette is expected to
 * produce them.
 */
#include <gtest/gtest.h>

#include "ui/UIColor+TSNColors.h"

namespace {

double colorsF255(int n) {
    return static_cast<double>(static_cast<float>(n) / 255.0f);
}

// Exact comparison of all four components. A palette entry computed in double, or with a different
// rounding, fails here even when it is within 1e-9.
void expectExact(const gfx::Color& got, double r, double g, double b, double a) {
    EXPECT_EQ(got.red, r);
    EXPECT_EQ(got.green, g);
    EXPECT_EQ(got.blue, b);
    EXPECT_EQ(got.alpha, a);
}

TEST(Palette, EntriesHaveExactComponents) {
    {
        SCOPED_TRACE("app black");
        expectExact(tsn_defaultBlackColor(), colorsF255(6), colorsF255(12), colorsF255(25), 1);
        // Confirms that the palette keeps single-precision components rather than double
        // quotients.
        EXPECT_NE(tsn_defaultBlackColor().red, 6.0 / 255.0);
    }
    {
        SCOPED_TRACE("transparent black");
        expectExact(tsn_transparentBlackColor(), colorsF255(6), colorsF255(12), colorsF255(25), 0.9);
        expectExact(tsn_tutorialBgColor(), colorsF255(6), colorsF255(12), colorsF255(25), 0.9);
    }
    {
        SCOPED_TRACE("nav bar");
        expectExact(tsn_defaultNavBarColorWithAlpha(0.4), colorsF255(22), colorsF255(30), colorsF255(48), 0.4);
        expectExact(tsn_sliderBarColorWithAlpha(1), colorsF255(22), colorsF255(30), colorsF255(48), 1);
    }
    {
        SCOPED_TRACE("accent");
        expectExact(tsn_defaultTintColor(), colorsF255(232), colorsF255(14), colorsF255(76), 1);
        expectExact(tsn_tutorialButtonColorWithAlpha(0.3), colorsF255(232), colorsF255(14), colorsF255(76), 0.3);
        expectExact(tsn_sliderActiveColorWithAlpha(0.5), colorsF255(232), colorsF255(14), colorsF255(76), 0.5);
    }
    {
        SCOPED_TRACE("others");
        expectExact(tsn_defaultBackgroundColor(), colorsF255(0x2B), colorsF255(0x30), colorsF255(0x3C), 1);
        expectExact(tsn_panelColor(), colorsF255(0x32), colorsF255(0x26), colorsF255(0x29), 1);
        // These entries are plain fractions with no 8-bit scaling, so literal doubles are
        // expected.
        expectExact(tsn_transparentWhiteColor(), 1, 1, 1, 0.85);
        expectExact(tsn_hashtagPromptTextColor(), 0.75, 0.75, 0.75, 0.9);
        expectExact(tsn_buttonHighlightColor(), 0.5, 0.5, 0.5, 1);
        expectExact(tsn_tsnColorSeparatorColor(), 0, 0, 0, 1);
        expectExact(tsn_arroundBlueColorWithAlpha(0.2), 0, colorsF255(132), 1, 0.2);
        expectExact(tsn_fullScreenAlertBgColor(), colorsF255(24), colorsF255(32), colorsF255(49), 0.9);
        expectExact(tsn_defaultWhiteColor(), 1, 1, 1, 1);
    }
}

TEST(Palette, NearTwinsDifferOnlyWhereTheyShould) {
    // The alert button is green 13, the accent green 14.
    const gfx::Color alert = tsn_fullScreenAlertDoneButtonColor();
    const gfx::Color tint = tsn_defaultTintColor();
    EXPECT_EQ(alert.red, tint.red);
    EXPECT_EQ(alert.green, colorsF255(13));
    EXPECT_NE(alert.green, tint.green);
    EXPECT_EQ(alert.blue, tint.blue);
    // Compares whole colours, so the slider-inactive and surround-black entries at alpha 1 must
    // match the app black in all four components.
    EXPECT_EQ(tsn_sliderInactiveColorWithAlpha(1), tsn_defaultBlackColor());
    EXPECT_EQ(tsn_arroundBlackColorWithAlpha(1), tsn_defaultBlackColor());
}

struct EqualityCase {
    const char* name;
    gfx::Color a;
    gfx::Color b;
    bool equal;
};

// The cases bound the tolerance at 0.02 inclusive: a difference of 0.019 passes, 0.021 fails, and
// a difference of exactly 0.02 passes. Any single component out of range, alpha included, makes
// the colours unequal.
TEST(Palette, IsEqualToColorUsesInclusiveTolerance) {
    const gfx::Color base(0.5, 0.5, 0.5, 0.5);
    const EqualityCase cases[] = {
        {"identical", base, base, true},
        {"blue +0.015", base, {0.5, 0.5, 0.515, 0.5}, true},
        {"blue +0.025", base, {0.5, 0.5, 0.525, 0.5}, false},
        {"red -0.019", base, {0.481, 0.5, 0.5, 0.5}, true},
        {"red -0.021", base, {0.479, 0.5, 0.5, 0.5}, false},
        {"green +0.021", base, {0.5, 0.521, 0.5, 0.5}, false},
        {"alpha +0.025", base, {0.5, 0.5, 0.5, 0.525}, false},
        {"exactly 0.02 on 0/0.02", {0, 0, 0, 1}, {0.02, 0, 0, 1}, true},
        {"all within", base, {0.51, 0.49, 0.515, 0.485}, true},
    };
    for (const EqualityCase& c : cases) {
        EXPECT_EQ(tsn_isEqualToColor(c.a, c.b), c.equal) << c.name;
        // Swapping the arguments must give the same answer, so the comparison has to be symmetric.
        EXPECT_EQ(tsn_isEqualToColor(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

} // namespace
