/*
 * Gives each screen element its colour through a named function. Most are built from hexadecimal
 * constants parsed by colorWithHexString or from 8-bit steps through rgb8. Both divide in single
 * precision, so equal steps give identical values. Comparison uses a per-channel tolerance rather
 * than exact equality.
 */
#include "ui/UIColor+TSNColors.h"

#include <cmath>
#include <string_view>

#include "ui/UIColor+HexString.h"

namespace {

// 0.02 is about 5 eight-bit steps per channel (0.02 × 255 = 5.1).
constexpr double kEqualityTolerance = 0.02;

// Uses the same single-precision division as colorComponentFrom, so rgb8(6, 12, 25, 1) equals
// hex("060C19") exactly.
double step8(int n) {
    return static_cast<double>(static_cast<float>(n) / 255.0f);
}

gfx::Color rgb8(int r, int g, int b, double alpha) {
    return {step8(r), step8(g), step8(b), alpha};
}

// Built-in texts are always valid; a fallback keeps the palette total anyway.
gfx::Color hex(std::string_view text) {
    return colorWithHexString(text).value_or(gfx::Color::black());
}

gfx::Color white() {
    return gfx::Color::white();
}

} // namespace

gfx::Color tsn_transparentWhiteColor() {
    return white().withAlpha(0.85);
}

gfx::Color tsn_transparentBlackColor() {
    return tsn_defaultBlackColorWithAlpha(0.9);
}

gfx::Color tsn_defaultBlackColorWithAlpha(double alpha) {
    return tsn_defaultBlackColor().withAlpha(alpha);
}

gfx::Color tsn_defaultBlackColor() {
    return hex("060C19");
}

gfx::Color tsn_panelColor() {
    return hex("322629");
}

gfx::Color tsn_pinkColor() {
    return hex("FF84A4");
}

gfx::Color tsn_brightPinkColor() {
    return hex("FF0F4D");
}

gfx::Color tsn_defaultNavBarColorWithAlpha(double alpha) {
    return tsn_defaultNavBarColor().withAlpha(alpha);
}

gfx::Color tsn_defaultNavBarColor() {
    return hex("161E30");
}

gfx::Color tsn_defaultBackgroundColor() {
    return hex("2B303C");
}

gfx::Color tsn_tutorialTextColor() {
    return white();
}

gfx::Color tsn_tutorialPromptTextColor() {
    return white();
}

gfx::Color tsn_tutorialButtonColorWithAlpha(double alpha) {
    // Tutorial buttons, active sliders and the around-red helper all resolve to E80E4C, the same
    // value as tsn_defaultTintColor.
    return tsn_arroundRedColorWithAlpha(alpha);
}

gfx::Color tsn_tutorialBgColor() {
    return tsn_transparentBlackColor();
}

gfx::Color tsn_tsnColorSeparatorColor() {
    return gfx::Color::black();
}

gfx::Color tsn_barButtonColor() {
    return white();
}

gfx::Color tsn_buttonHighlightColor() {
    return gfx::Color::fromWhite(0.5); // the platform's standard grey
}

gfx::Color tsn_albumTitleColor() {
    return hex("6C6C6C");
}

gfx::Color tsn_defaultTintColor() {
    return hex("E80E4C");
}

gfx::Color tsn_hashtagPromptTextColor() {
    // White level 0.75 with alpha 0.9.
    return gfx::Color::fromWhite(0.75, 0.9);
}

gfx::Color tsn_defaultTintColorWithAlpha(double alpha) {
    return tsn_defaultTintColor().withAlpha(alpha);
}

gfx::Color tsn_photoAccessTextColor() {
    return hex("FFFFFF");
}

gfx::Color tsn_photoAccessTitleColor() {
    return hex("FFFFFF");
}

bool tsn_isEqualToColor(const gfx::Color& self, const gfx::Color& other) {
    // Each channel is compared on its own; any one channel beyond the tolerance makes the colours
    // unequal, with no averaging.
    return std::fabs(self.red - other.red) <= kEqualityTolerance &&
           std::fabs(self.green - other.green) <= kEqualityTolerance &&
           std::fabs(self.blue - other.blue) <= kEqualityTolerance &&
           std::fabs(self.alpha - other.alpha) <= kEqualityTolerance;
}

gfx::Color tsn_degreeLabelColor() {
    return white();
}

gfx::Color tsn_arroundRedColorWithAlpha(double alpha) {
    return hex("E80E4C").withAlpha(alpha);
}

gfx::Color tsn_sliderActiveColorWithAlpha(double alpha) {
    return tsn_arroundRedColorWithAlpha(alpha);
}

gfx::Color tsn_sliderInactiveColorWithAlpha(double alpha) {
    // 6, 12 and 25 are the steps of 060C19, so at alpha 1 this equals tsn_defaultBlackColor.
    return rgb8(6, 12, 25, alpha);
}

gfx::Color tsn_defaultWhiteColor() {
    return hex("FFFFFF");
}

gfx::Color tsn_arroundBlackColorWithAlpha(double alpha) {
    return rgb8(6, 12, 25, alpha);
}

gfx::Color tsn_sliderBarColorWithAlpha(double alpha) {
    // 22, 30 and 48 are the steps of 161E30, the navigation-bar colour.
    return rgb8(22, 30, 48, alpha);
}

gfx::Color tsn_arroundBlueColorWithAlpha(double alpha) {
    return rgb8(0, 132, 255, alpha);
}

gfx::Color tsn_albumPreviewTitleColorWithAlpha(double alpha) {
    // 108 is 6C, so at alpha 1 this matches tsn_albumTitleColor.
    return rgb8(108, 108, 108, alpha);
}

gfx::Color tsn_ResetButtonDisabledColor() {
    return white();
}

gfx::Color tsn_fullScreenAlertBgColor() {
    return rgb8(24, 32, 49, 0.9);
}

gfx::Color tsn_fullScreenAlertMessageColor() {
    return white();
}

gfx::Color tsn_fullScreenAlertDoneButtonColorWithAlpha(double alpha) {
    // Green is step 13 where E80E4C has 14. The difference, 1/255 ≈ 0.004, is within the equality
    // tolerance, so tsn_isEqualToColor counts this equal to tsn_defaultTintColor at the same
    // alpha.
    return rgb8(232, 13, 76, alpha);
}

gfx::Color tsn_fullScreenAlertDoneButtonColor() {
    return tsn_fullScreenAlertDoneButtonColorWithAlpha(1);
}

gfx::Color tsn_segmentControlColor() {
    return white();
}
