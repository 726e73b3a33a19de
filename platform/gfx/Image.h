#pragma once

// An image: a cheap, copyable handle to immutable pixels plus how to show them (scale in pixels
// per point, one of the eight orientations, a rendering mode). Copies share the pixels; nothing
// ever writes to them after creation, so images can be passed between threads freely.
//
// Pixels are stored as the camera or codec delivered them ("stored" coordinates); the
// orientation says how to turn them upright. size() is the upright size in points.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/ImageOrientation.h"
#include "platform/gfx/PixelBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

/// How carefully scaled pixels are sampled (None = nearest pixel).
enum class InterpolationQuality { Default, None, Low, Medium, High };

class Image {
public:
    /// The null image: no pixels, size zero.
    Image() = default;
    /// Adopts the pixels (an empty buffer gives the null image). A scale that is not a
    /// positive finite number becomes 1.
    explicit Image(PixelBuffer&& pixels, double scale = 1,
                   Orientation orientation = Orientation::Up);

    /// From 8-bit RGBA rows (`stride` bytes apart, at least width x 4). Null when the sizes are
    /// invalid or `rgba` is too short. Opacity is detected (every alpha 255).
    static Image fromRGBA8(std::span<const std::uint8_t> rgba, int width, int height,
                           std::size_t stride, AlphaMode mode, double scale = 1,
                           Orientation orientation = Orientation::Up);

    bool isNull() const { return m_pixels == nullptr; }
    explicit operator bool() const { return !isNull(); }

    /// Stored pixel size (before the orientation is applied).
    int pixelWidth() const;
    int pixelHeight() const;
    /// Pixel size after the orientation is applied.
    int uprightPixelWidth() const;
    int uprightPixelHeight() const;
    double scale() const { return m_scale; }
    /// Upright size in points: pixel size / scale, sides swapped for the 90-degree turns.
    Size size() const;
    Orientation orientation() const { return m_orientation; }
    RenderingMode renderingMode() const { return m_renderingMode; }
    /// True when the pixels have no alpha channel (every alpha is 255).
    bool isOpaque() const;

    /// The shared pixels (null for the null image). Never cast the const away.
    const PixelBuffer* pixels() const { return m_pixels.get(); }
    /// True when both handles share one pixel block.
    bool sharesPixelsWith(const Image& other) const { return m_pixels == other.m_pixels; }

    /// Premultiplied RGBA of a stored pixel; zeros outside the image.
    std::array<std::uint8_t, 4> pixelRGBA8(int x, int y) const;
    /// All stored pixels as packed RGBA8 rows (width x 4 bytes each).
    std::vector<std::uint8_t> toRGBA8(AlphaMode mode) const;

    Image withOrientation(Orientation orientation) const;
    Image withScale(double scale) const;
    Image withRenderingMode(RenderingMode mode) const;

    /// The same picture with the orientation baked into the pixels (orientation Up, same scale
    /// and rendering mode). Returns *this when already Up; null when memory runs out.
    Image normalizedUp() const;
    /// The stored pixels inside `pixelRect` (stored coordinates, clamped to the image and made
    /// integral), keeping scale, orientation and rendering mode; null when nothing remains.
    Image cropped(const Rect& pixelRect) const;
    /// The stored pixels resampled to width x height (orientation, scale and rendering mode
    /// kept); null for invalid sizes. A shrink (no side larger) at High quality takes
    /// gfx::downscalePixels; at Medium quality a shrink by a whole factor of 2 or more is
    /// averaged in boxes of that factor first (gfx::boxReducedPixels), the fast shrink that
    /// thumbnails use; the rest is drawn by Cairo.
    Image resized(int width, int height,
                  InterpolationQuality quality = InterpolationQuality::High) const;
    /// cropped(pixelRect).resized(width, height, quality), the same pixels, without copying
    /// the part first where Cairo resamples it (a photo's tile cut from its thumbnail).
    Image croppedResized(const Rect& pixelRect, int width, int height,
                         InterpolationQuality quality = InterpolationQuality::High) const;
    /// The picture as shown upright at width x height pixels: resampled as stored, then turned
    /// upright, so a turned photo's turn moves the smaller picture's pixels only.
    Image resizedUpright(int width, int height,
                         InterpolationQuality quality = InterpolationQuality::High) const;

    /// The pixels of `image` back for drawing over them again (a redrawn backing reusing its
    /// memory), when `image` is their only handle: `image` is null afterwards. Nothing, and
    /// `image` unchanged, when anything else shares them.
    static std::optional<PixelBuffer> reclaimPixels(Image& image);

    /// A new Cairo surface reading these pixels in place (RGB24 when opaque, else ARGB32). It
    /// keeps the pixels alive; the caller destroys it. Only ever read from it. Null image: null.
    cairo_surface_t* createCairoSurface() const;

private:
    Image(std::shared_ptr<const PixelBuffer> pixels, double scale, Orientation orientation,
          RenderingMode mode);

    /// The stored pixels of the part (x, y, partWidth, partHeight) drawn by Cairo at width x
    /// height.
    Image paintedResized(int x, int y, int partWidth, int partHeight, int width, int height,
                         InterpolationQuality quality) const;

    std::shared_ptr<const PixelBuffer> m_pixels;
    double m_scale = 1;
    Orientation m_orientation = Orientation::Up;
    RenderingMode m_renderingMode = RenderingMode::Automatic;
};

} // namespace gfx
