#pragma once

// Turns the bytes of a photo file into the picture a request asked for: upright, at full size
// under a pixel cap, or scaled to a target size by fitting or filling. JPEG thumbnails are
// decoded at a reduced scale first, so a thumbnail never costs a full-size decode.

#include "platform/base/Expected.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/sys/PhotoTypes.h"

#include <cstdint>
#include <span>

namespace sys {

class PhotoImageLoader {
public:
    /// Decodes `bytes` (JPEG or PNG, judged by content). A target with a side that is not a
    /// positive number (kMaximumImageSize) gives the full picture. Otherwise:
    /// - AspectFill: exactly the target size (rounded to whole pixels), the picture scaled to
    ///   cover it and centred, the overflow cropped;
    /// - AspectFit: the picture scaled to fit inside the target, never enlarged.
    /// The result is upright (orientation Up) at scale 1. A picture whose header claims more
    /// than `maxPixels` pixels is refused before any pixel memory is taken. `quality` is the
    /// filter of the final scaling.
    static base::Expected<gfx::Image>
    decode(std::span<const std::uint8_t> bytes, gfx::Size targetPixels, ContentMode mode,
           std::uint64_t maxPixels,
           gfx::InterpolationQuality quality = gfx::InterpolationQuality::High);

    /// The picture as far down as its decoder reduces it on its own (a JPEG at the smallest DCT
    /// scale, a PNG by the largest whole factor) while both upright sides still reach `share`
    /// of the picture fitted into `box` (never enlarged) and `cover`: not resampled, its
    /// orientation not yet applied. One decode that serves several sizes (scaleToTarget makes
    /// each); the pixel cap as in `decode`.
    static base::Expected<gfx::Image> decodeReduced(std::span<const std::uint8_t> bytes,
                                                    gfx::Size box, double share, gfx::Size cover,
                                                    std::uint64_t maxPixels);

    /// Scales a picture to the target as `decode` does; the result is upright whatever the
    /// picture's orientation (a fitted one is shrunk as stored and then turned).
    static gfx::Image
    scaleToTarget(const gfx::Image& upright, int targetWidth, int targetHeight, ContentMode mode,
                  gfx::InterpolationQuality quality = gfx::InterpolationQuality::High);

    static bool isMaximumSize(gfx::Size size) { return !(size.width > 0 && size.height > 0); }
};

} // namespace sys
