#pragma once

// The one pixel format of gfx: 32-bit words in native byte order holding premultiplied
// A, R, G, B from the high byte to the low byte (Cairo's CAIRO_FORMAT_ARGB32; the bytes read
// B, G, R, A on little-endian machines). Opaque pixel buffers hold alpha 255 in every word so
// that they can also be handed to Cairo as CAIRO_FORMAT_RGB24.

#include <array>
#include <cstdint>

namespace gfx {

/// Whether RGBA8 bytes given to or asked of gfx are straight or premultiplied by alpha.
enum class AlphaMode { Straight, Premultiplied };

/// Whether a buffer or context has an alpha channel (opaque ones are drawn as RGB24).
enum class Opacity { Translucent, Opaque };

/// Largest pixel width or height that Cairo accepts for an image surface.
inline constexpr int kMaxPixelSide = 32767;

namespace pixel {

/// c·a / 255, rounded to nearest (exact for all 8-bit inputs).
constexpr std::uint8_t premultiply(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

/// p·255 / a, rounded to nearest and capped at 255; 0 when a is 0.
constexpr std::uint8_t unpremultiply(std::uint32_t p, std::uint32_t a) {
    if (a == 0) {
        return 0;
    }
    const std::uint32_t v = (p * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

constexpr std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) |
           std::uint32_t{b};
}

/// Premultiplied RGBA of a word.
constexpr std::array<std::uint8_t, 4> unpack(std::uint32_t argb) {
    return {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
            static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
}

/// A word from straight RGBA.
constexpr std::uint32_t packStraight(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) {
    return pack(premultiply(r, a), premultiply(g, a), premultiply(b, a), a);
}

/// Straight RGBA of a word.
constexpr std::array<std::uint8_t, 4> unpackStraight(std::uint32_t argb) {
    const auto p = unpack(argb);
    return {unpremultiply(p[0], p[3]), unpremultiply(p[1], p[3]), unpremultiply(p[2], p[3]), p[3]};
}

} // namespace pixel
} // namespace gfx
