#pragma once

// An offscreen bitmap of a given pixel size with a Canvas drawing into it, whose pixels can be
// read back (premultiplied RGBA8) or turned into an Image.
//
// The canvas's user space is y down with `userScale` pixels per unit. A translucent bitmap starts
// transparent, an opaque one black. An invalid size (a side outside 1...kMaxPixelSide, or no
// memory) gives an invalid context whose canvas draws nothing and whose image is null.

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"

#include <array>
#include <memory>
#include <vector>

namespace gfx {

class BitmapContext {
public:
    BitmapContext(int pixelWidth, int pixelHeight, Opacity opacity = Opacity::Translucent,
                  double userScale = 1,
                  PixelBuffer::Storage storage = PixelBuffer::Storage::Automatic);
    /// Draws over `pixels` as they are (nothing is cleared): a picture drawn again in the
    /// memory of the one it replaces. An empty buffer gives an invalid context.
    BitmapContext(PixelBuffer&& pixels, double userScale);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return !m_pixels.isEmpty(); }
    int pixelWidth() const { return m_pixels.width(); }
    int pixelHeight() const { return m_pixels.height(); }
    bool isOpaque() const { return m_pixels.isOpaque(); }
    double userScale() const { return m_userScale; }

    Canvas& canvas() { return *m_canvas; }

    /// Premultiplied RGBA of one pixel; zeros outside the bitmap.
    std::array<std::uint8_t, 4> pixelRGBA8(int x, int y);
    /// All pixels as packed rows of RGBA8 (width x 4 bytes each).
    std::vector<std::uint8_t> readRGBA8(AlphaMode mode = AlphaMode::Premultiplied);
    /// A copy of the pixels as an image (the context stays usable).
    Image makeImage(double scale = 1, Orientation orientation = Orientation::Up);
    /// The pixels as an image without copying; the context is invalid afterwards.
    Image takeImage(double scale = 1, Orientation orientation = Orientation::Up);
    /// The pixels drawn so far, without copying: valid while the context lives, and they
    /// change with the next drawing.
    const PixelBuffer& drawnPixels();

private:
    /// Makes the surface and canvas over m_pixels (a null context when there are none).
    void start();
    void finishDrawing();
    void release();

    PixelBuffer m_pixels;
    double m_userScale = 1;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    std::unique_ptr<Canvas> m_canvas;
};

} // namespace gfx
