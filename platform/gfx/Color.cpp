/*
 * Converts colours between RGB, HSB and 8-bit arrays. Each conversion first passes components
 * through clampUnit, which maps NaN and negatives to 0 and caps at 1.
 */
#include "platform/gfx/Color.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {

double clampUnit(double v) {
    // NaN fails every comparison, so `!(v > 0)` catches it together with zero and negatives.
    if (!(v > 0)) {
        return 0; // also NaN
    }
    return v < 1 ? v : 1;
}

std::uint8_t to8(double v) {
    // lround rounds halves away from zero: 0.5 * 255 = 127.5 becomes 128.
    return static_cast<std::uint8_t>(std::lround(clampUnit(v) * 255.0));
}

} // namespace

Color Color::fromHSB(double hue, double saturation, double brightness, double a) {
    // Subtracting the floor wraps the hue: -0.25 - (-1) = 0.75.
    double h = std::isfinite(hue) ? hue - std::floor(hue) : 0;
    if (h >= 1) {
        h = 0; // a tiny negative hue can round up to 1
    }
    const double s = clampUnit(saturation);
    const double v = clampUnit(brightness);
    const double alpha = clampUnit(a);
    if (s == 0) {
        return {v, v, v, alpha};
    }
    const double h6 = h * 6;
    // The hue is below 1 here, so h6 is below 6 and the sector is 0 to 5.
    const int sector = static_cast<int>(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    // Example: hue 0.25 with s = v = 1 gives h6 = 1.5, sector 1 and f = 0.5, so (q, v, p) = (0.5,
    // 1, 0).
    switch (sector) {
    case 0:
        return {v, t, p, alpha};
    case 1:
        return {q, v, p, alpha};
    case 2:
        return {p, v, t, alpha};
    case 3:
        return {p, q, v, alpha};
    case 4:
        return {t, p, v, alpha};
    default:
        return {v, p, q, alpha};
    }
}

Color Color::clamped() const {
    return {clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha)};
}

HSB Color::toHSB() const {
    const Color c = clamped();
    const double maxC = std::max({c.red, c.green, c.blue});
    const double minC = std::min({c.red, c.green, c.blue});
    const double delta = maxC - minC;
    HSB hsb;
    hsb.brightness = maxC;
    hsb.alpha = c.alpha;
    hsb.saturation = maxC > 0 ? delta / maxC : 0;
    if (delta <= 0) {
        hsb.hue = 0;
        return hsb;
    }
    double h;
    // On a tie, red is tested first: yellow (1, 1, 0) gives h = 1, so the hue is 1/6.
    if (maxC == c.red) {
        h = (c.green - c.blue) / delta;
    } else if (maxC == c.green) {
        h = 2 + (c.blue - c.red) / delta;
    } else {
        h = 4 + (c.red - c.green) / delta;
    }
    h /= 6;
    // Magenta (1, 0, 1) gives -1/6 here, which wraps to 5/6.
    if (h < 0) {
        h += 1;
    }
    if (h >= 1) {
        h -= 1;
    }
    hsb.hue = h;
    return hsb;
}

std::array<std::uint8_t, 4> Color::toRGBA8() const {
    return {to8(red), to8(green), to8(blue), to8(alpha)};
}

std::array<std::uint8_t, 4> Color::toPremultipliedRGBA8() const {
    const double a = clampUnit(alpha);
    // Example: red 1 at alpha 0.5 gives (128, 0, 0, 128).
    return {to8(clampUnit(red) * a), to8(clampUnit(green) * a), to8(clampUnit(blue) * a), to8(a)};
}

bool approxEqual(const Color& a, const Color& b, double tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

} // namespace gfx
