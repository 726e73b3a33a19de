#pragma once

// Moving pixels between gfx (8-bit premultiplied Cairo ARGB32 words) and the float buffers
// of the filters.

#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"
#include "platform/imaging/PixelBuffer.h"
#include "platform/imaging/Recipe.h"

#include <optional>

namespace imaging {

class GfxBridge {
public:
    /// Float pixels of a gfx buffer (premultiplied either way); empty for an empty buffer.
    static PixelBuffer fromGfx(const gfx::PixelBuffer& pixels);
    /// The stored pixels of an image (its orientation is not applied); empty for the null
    /// image. The buffer shares the image's bytes (no copy) until it is written to.
    static PixelBuffer fromImage(const gfx::Image& image);

    /// 8-bit gfx pixels: clamp, x 255, round to nearest, colour at most alpha. The buffer is
    /// marked opaque when every alpha is 255. Nothing for an empty buffer or when gfx refuses
    /// the size.
    static std::optional<gfx::PixelBuffer> toGfx(const PixelBuffer& pixels);
    /// The whole (finite) extent of a recipe rendered straight into 8-bit gfx pixels
    /// (Recipe::renderInto: no whole-size float buffer). Nothing for the empty or an infinite
    /// image, or when the render fails.
    static std::optional<gfx::PixelBuffer> renderToGfx(const Recipe& recipe);
    /// An image of the pixels; the null image when toGfx gives nothing.
    static gfx::Image toImage(const PixelBuffer& pixels, double scale = 1,
                              gfx::Orientation orientation = gfx::Orientation::Up);
};

} // namespace imaging
