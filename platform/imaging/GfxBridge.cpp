#include "platform/imaging/GfxBridge.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <span>

namespace imaging {

// A native-endian ARGB word reads B, G, R, A in memory on little-endian machines, which is
// the byte layout the conversions below name.
static_assert(std::endian::native == std::endian::little, "gfx words are read as B, G, R, A bytes");

PixelBuffer GfxBridge::fromGfx(const gfx::PixelBuffer& pixels) {
    if (pixels.isEmpty()) {
        return {};
    }
    return PixelBuffer::fromBytes(std::span<const std::uint8_t>(pixels.bytes(), pixels.byteCount()),
                                  pixels.width(), pixels.height(),
                                  static_cast<std::size_t>(pixels.stride()),
                                  PixelFormat::Bgra8Premultiplied);
}

PixelBuffer GfxBridge::fromImage(const gfx::Image& image) {
    const gfx::PixelBuffer* pixels = image.pixels();
    if (pixels == nullptr || pixels->isEmpty()) {
        return {};
    }
    // An image's pixels never change: the buffer reads them where they are, holding a handle
    // of the image for as long as it needs them.
    return PixelBuffer::fromSharedBytes(
        std::make_shared<const gfx::Image>(image),
        std::span<const std::uint8_t>(pixels->bytes(), pixels->byteCount()), pixels->width(),
        pixels->height(), static_cast<std::size_t>(pixels->stride()),
        PixelFormat::Bgra8Premultiplied);
}

namespace {

// Fills a new gfx buffer of `width` x `height` pixels through `write` (bytes, stride); marks it
// opaque when every alpha is 255.
template <class Write>
std::optional<gfx::PixelBuffer> gfxBridgeFill(int width, int height, const Write& write) {
    auto out = gfx::PixelBuffer::create(width, height, gfx::Opacity::Translucent,
                                        gfx::PixelBuffer::Fill::Uninitialized);
    if (!out) {
        return std::nullopt;
    }
    if (!write(std::span<std::uint8_t>(out->bytes(), out->byteCount()),
               static_cast<std::size_t>(out->stride()))) {
        return std::nullopt;
    }
    const std::uint32_t* words = out->words();
    const std::size_t count = out->byteCount() / 4;
    if (std::all_of(words, words + count, [](std::uint32_t w) { return (w >> 24) == 0xff; })) {
        out->setOpacity(gfx::Opacity::Opaque);
    }
    return out;
}

} // namespace

std::optional<gfx::PixelBuffer> GfxBridge::toGfx(const PixelBuffer& pixels) {
    if (pixels.isEmpty()) {
        return std::nullopt;
    }
    return gfxBridgeFill(pixels.width(), pixels.height(),
                         [&pixels](std::span<std::uint8_t> bytes, std::size_t stride) {
                             return pixels.toBytes(bytes, stride, PixelFormat::Bgra8Premultiplied);
                         });
}

std::optional<gfx::PixelBuffer> GfxBridge::renderToGfx(const Recipe& recipe) {
    const Extent extent = recipe.extent();
    if (extent.isEmpty() || extent.isInfinite()) {
        return std::nullopt;
    }
    const IntRect region = extent.rect();
    return gfxBridgeFill(
        region.width, region.height, [&](std::span<std::uint8_t> bytes, std::size_t stride) {
            return recipe.renderInto(region, bytes, stride, PixelFormat::Bgra8Premultiplied);
        });
}

gfx::Image GfxBridge::toImage(const PixelBuffer& pixels, double scale,
                              gfx::Orientation orientation) {
    auto buffer = toGfx(pixels);
    if (!buffer) {
        return {};
    }
    return gfx::Image(std::move(*buffer), scale, orientation);
}

} // namespace imaging
