#pragma once

// A colour as straight (not premultiplied) RGBA components in [0, 1], in the stored sRGB-encoded
// values (no colour management anywhere).

#include <array>
#include <cstdint>

namespace gfx {

struct HSB {
    double hue = 0;        // [0, 1); 0 is red, 1/3 green, 2/3 blue
    double saturation = 0; // [0, 1]
    double brightness = 0; // [0, 1]
    double alpha = 1;
};

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1)
        : red(r), green(g), blue(b), alpha(a) {}

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    /// The platform's dark grey: a third of white.
    static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    /// A grey of the given brightness.
    static constexpr Color fromWhite(double white, double a = 1) {
        return {white, white, white, a};
    }
    /// From hue, saturation and brightness. The hue wraps (1.0 is red again, -0.25 is 0.75);
    /// saturation, brightness and alpha are clamped to [0, 1].
    static Color fromHSB(double hue, double saturation, double brightness, double a = 1);
    static Color fromHSB(const HSB& hsb) {
        return fromHSB(hsb.hue, hsb.saturation, hsb.brightness, hsb.alpha);
    }
    /// From 8-bit straight components.
    static constexpr Color fromRGBA8(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a = 255) {
        return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    /// Components clamped to [0, 1] (NaN becomes 0).
    Color clamped() const;
    /// Hue in [0, 1) (0 for greys), saturation and brightness of the clamped colour.
    HSB toHSB() const;
    /// 8-bit straight RGBA, rounded to nearest, after clamping.
    std::array<std::uint8_t, 4> toRGBA8() const;
    /// 8-bit premultiplied RGBA, rounded to nearest, after clamping.
    std::array<std::uint8_t, 4> toPremultipliedRGBA8() const;
    bool isOpaque() const { return alpha >= 1; }
};

/// Componentwise comparison within `tolerance`.
bool approxEqual(const Color& a, const Color& b, double tolerance = 1e-6);

} // namespace gfx
