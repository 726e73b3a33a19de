#pragma once

// Helpers shared by the gfx tests: pixel expectations with a tolerance and small images.

#include "platform/gfx/Image.h"
#include "tests/support/TestPictures.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <vector>

namespace gfxtest {

using testsupport::Rgba;

inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int{actual[i]} - int{expected[i]}) > tolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << int{actual[0]} << ", " << int{actual[1]} << ", " << int{actual[2]}
                   << ", " << int{actual[3]} << ") expected (" << int{expected[0]} << ", "
                   << int{expected[1]} << ", " << int{expected[2]} << ", " << int{expected[3]}
                   << ") +-" << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

/// Straight RGBA of a stored pixel.
inline Rgba straightPixel(const gfx::Image& image, int x, int y) {
    const Rgba p = image.pixelRGBA8(x, y);
    return {gfx::pixel::unpremultiply(p[0], p[3]), gfx::pixel::unpremultiply(p[1], p[3]),
            gfx::pixel::unpremultiply(p[2], p[3]), p[3]};
}

/// An image whose stored pixels are given row by row as straight RGBA.
inline gfx::Image imageFromRows(int width, int height, const std::vector<Rgba>& pixels,
                                gfx::Orientation orientation = gfx::Orientation::Up,
                                double scale = 1) {
    // Rgba is four bytes with nothing between them: the pixels are the bytes, row by row.
    static_assert(sizeof(Rgba) == 4);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                              pixels.size() * sizeof(Rgba));
    return gfx::Image::fromRGBA8(bytes, width, height, static_cast<std::size_t>(width) * 4,
                                 gfx::AlphaMode::Straight, scale, orientation);
}

/// A width x height image made of four solid quadrants (top-left, top-right, bottom-left,
/// bottom-right), straight RGBA.
inline gfx::Image quadrantImage(int width, int height, const Rgba& topLeft, const Rgba& topRight,
                                const Rgba& bottomLeft, const Rgba& bottomRight,
                                gfx::Orientation orientation = gfx::Orientation::Up) {
    return testsupport::quadrantPicture(width, height, topLeft, topRight, bottomLeft, bottomRight,
                                        orientation);
}

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kClear{0, 0, 0, 0};

/// The whole of `source` painted by Cairo at its best filter onto width x height pixels (edges
/// repeated), in one go: how shrinks and enlargements were drawn before our own downscaler.
inline std::vector<std::uint32_t> cairoBestPaint(const gfx::Image& source, int width, int height) {
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(width) * height);
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(whole.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_t* from = source.createCairoSurface();
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, static_cast<double>(width) / source.pixelWidth(),
                static_cast<double>(height) / source.pixelHeight());
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(from);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    return whole;
}

} // namespace gfxtest
