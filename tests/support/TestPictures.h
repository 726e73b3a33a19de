#pragma once

// Pictures of solid colours for tests, each filled in place: tests make pictures of
// up to 12 megapixels, and appending them pixel by pixel takes seconds in a sanitized build.

#include "platform/gfx/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

/// Straight RGBA.
using Rgba = std::array<std::uint8_t, 4>;

/// A `width` x `height` picture of four solid quadrants (top-left, top-right, bottom-left,
/// bottom-right; the right and bottom ones start at half the width and height), as stored
/// pixels in straight RGBA.
inline gfx::Image quadrantPicture(int width, int height, const Rgba& topLeft,
                                  const Rgba& topRight, const Rgba& bottomLeft,
                                  const Rgba& bottomRight,
                                  gfx::Orientation orientation = gfx::Orientation::Up,
                                  double scale = 1) {
    const auto columns = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> bytes(columns * static_cast<std::size_t>(height) * 4);
    std::uint8_t* pixel = bytes.data();
    for (int y = 0; y < height; ++y) {
        const bool bottom = y >= height / 2;
        const Rgba& left = bottom ? bottomLeft : topLeft;
        const Rgba& right = bottom ? bottomRight : topRight;
        for (int x = 0; x < width; ++x, pixel += 4) {
            const Rgba& colour = x >= width / 2 ? right : left;
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = colour[3];
        }
    }
    return gfx::Image::fromRGBA8(bytes, width, height, columns * 4, gfx::AlphaMode::Straight,
                                 scale, orientation);
}

/// A `width` x `height` picture of one colour.
inline gfx::Image solidPicture(int width, int height, const Rgba& colour, double scale = 1) {
    return quadrantPicture(width, height, colour, colour, colour, colour, gfx::Orientation::Up,
                           scale);
}

/// A `width` x `height` picture of one opaque colour.
inline gfx::Image solid(int width, int height, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue) {
    return solidPicture(width, height, Rgba{red, green, blue, 255});
}

} // namespace testsupport
