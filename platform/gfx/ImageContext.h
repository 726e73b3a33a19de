#pragma once

// An image context (the stand-in for beginning an image context with size, opaque flag and
// scale): a canvas whose user space is points with y down over a bitmap of
// ceil(size x scale) pixels, and the image drawn so far at that scale.

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Geometry.h"

#include <optional>

namespace gfx {

class ImageContext {
public:
    /// `scale` 0 (or anything not positive) means mainScreenScale(). A size that gives no pixels
    /// makes an invalid context: drawing does nothing and image() is null.
    ImageContext(Size size, Opacity opacity = Opacity::Translucent, double scale = 0);
    /// The same context over `reused` pixels (a picture this one replaces) when they have
    /// the pixel size and opacity it needs: cleared as a new one starts, without taking new
    /// memory. Otherwise new pixels from `storage` (PixelBuffer::Storage).
    ImageContext(Size size, Opacity opacity, double scale, std::optional<PixelBuffer> reused,
                 PixelBuffer::Storage storage = PixelBuffer::Storage::Automatic);

    bool isValid() const { return m_bitmap.isValid(); }
    Size size() const { return m_size; }
    double scale() const { return m_scale; }
    int pixelWidth() const { return m_bitmap.pixelWidth(); }
    int pixelHeight() const { return m_bitmap.pixelHeight(); }

    Canvas& canvas() { return m_bitmap.canvas(); }
    BitmapContext& bitmap() { return m_bitmap; }

    /// The picture so far (a copy; drawing may go on).
    Image image() { return m_bitmap.makeImage(m_scale); }
    /// The picture without a copy; the context is finished afterwards.
    Image takeImage() { return m_bitmap.takeImage(m_scale); }

private:
    ImageContext(Size size, Opacity opacity, double scale, int pixelWidth, int pixelHeight);
    ImageContext(Size size, double scale, PixelBuffer&& pixels);

    Size m_size;
    double m_scale;
    BitmapContext m_bitmap;
};

} // namespace gfx
