/*
 * Gives callers a Canvas that draws into an owned pixel buffer, then reads those pixels back or
 * turns them into an Image. The buffer is either newly allocated and zero-filled, or adopted from
 * the caller as it is. start() wraps it in a Cairo image surface that writes in place, scales the
 * context by the user scale, and builds the Canvas on top. Every read first flushes the surface so
 * Cairo's pending work is in memory. makeImage copies the pixels, while takeImage first tears down
 * the surface and then moves the buffer out.
 */
#include "platform/gfx/BitmapContext.h"

#include "platform/base/Log.h"
#include "platform/gfx/CairoSupport.h"

#include <cmath>
#include <cstring>

namespace gfx {

namespace {

/// A context on an empty surface: accepts every call and draws nothing.
cairo_t* createNullContext(cairo_surface_t** surface) {
    *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    // A zero-size surface, so an invalid context still has a live Cairo context and Canvas that
    // accept every call.
    return cairo_create(*surface);
}

} // namespace

// A non-finite or non-positive user scale falls back to 1, so NaN, 0 and -2 all give 1.
BitmapContext::BitmapContext(int pixelWidth, int pixelHeight, Opacity opacity, double userScale,
                             PixelBuffer::Storage storage)
    : m_userScale(std::isfinite(userScale) && userScale > 0 ? userScale : 1) {
    if (auto buffer = PixelBuffer::create(pixelWidth, pixelHeight, opacity, PixelBuffer::Fill::Zero,
                                          storage)) {
        m_pixels = std::move(*buffer);
    } else {
        // On failure m_pixels stays empty, the context is invalid, and start() gives it the null
        // context.
        base::Log::warning("gfx.context", "cannot make a bitmap of " + std::to_string(pixelWidth) +
                                              " x " + std::to_string(pixelHeight) + " pixels");
    }
    start();
}

BitmapContext::BitmapContext(PixelBuffer&& pixels, double userScale)
    : m_pixels(std::move(pixels)),
      m_userScale(std::isfinite(userScale) && userScale > 0 ? userScale : 1) {
    // The adopted buffer is drawn over as it is; nothing clears it.
    start();
}

void BitmapContext::start() {
    if (!m_pixels.isEmpty()) {
        m_surface = createCairoSurface(m_pixels);
        m_cr = cairo_create(m_surface);
        cairo_scale(m_cr, m_userScale, m_userScale);
    } else {
        m_cr = createNullContext(&m_surface);
    }
    m_canvas = std::make_unique<Canvas>(m_cr);
}

// The canvas goes first because its destructor unwinds layers and saves on m_cr and drops its own
// reference; the context and then the surface follow.
BitmapContext::~BitmapContext() {
    m_canvas.reset();
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

void BitmapContext::finishDrawing() {
    if (m_surface != nullptr) {
        // Makes Cairo's pending drawing visible in m_pixels before the CPU reads them.
        cairo_surface_flush(m_surface);
    }
}

std::array<std::uint8_t, 4> BitmapContext::pixelRGBA8(int x, int y) {
    if (!isValid() || x < 0 || y < 0 || x >= m_pixels.width() || y >= m_pixels.height()) {
        return {0, 0, 0, 0};
    }
    finishDrawing();
    std::uint32_t word = m_pixels.row(y)[x];
    if (m_pixels.isOpaque()) {
        // An opaque buffer is a Cairo RGB24 surface, whose top byte is unused, so alpha is forced
        // to 255.
        word |= 0xFF000000u;
    }
    return pixel::unpack(word);
}

std::vector<std::uint8_t> BitmapContext::readRGBA8(AlphaMode mode) {
    const Image snapshot = makeImage();
    return snapshot.toRGBA8(mode);
}

Image BitmapContext::makeImage(double scale, Orientation orientation) {
    if (!isValid()) {
        return {};
    }
    finishDrawing();
    // The clone can fail for lack of memory, which yields a null image.
    auto copy = m_pixels.clone();
    if (!copy) {
        base::Log::warning("gfx.context", "no memory for a snapshot of a bitmap context");
        return {};
    }
    return Image(std::move(*copy), scale, orientation);
}

const PixelBuffer& BitmapContext::drawnPixels() {
    finishDrawing();
    return m_pixels;
}

Image BitmapContext::takeImage(double scale, Orientation orientation) {
    if (!isValid()) {
        return {};
    }
    // Drops the surface before the buffer moves, so no Cairo object is left writing into memory
    // the Image now owns.
    release();
    Image image(std::move(m_pixels), scale, orientation);
    // Puts the moved-from buffer back to empty, so isValid() is false from here on.
    m_pixels = PixelBuffer();
    return image;
}

void BitmapContext::release() {
    // Finish every pending layer and save, then let go of the surface over our pixels.
    m_canvas.reset();
    cairo_destroy(m_cr);
    cairo_surface_flush(m_surface);
    cairo_surface_finish(m_surface);
    cairo_surface_destroy(m_surface);
    // Drawing afterwards goes to a zero-size surface and never reaches the pixels that were handed
    // out.
    m_cr = createNullContext(&m_surface);
    m_canvas = std::make_unique<Canvas>(m_cr);
}

} // namespace gfx
