#pragma once

// A raster picture embedded in an SVG document as a data: URI (PNG, JPEG or GIF), measured from
// its header without decoding it. librsvg decodes such a picture whole when the document is
// drawn and keeps it: the render budget counts its pixels before that happens.

#include "platform/base/Expected.h"

#include <cstdint>
#include <string_view>

namespace svg {

class EmbeddedPicture {
public:
    /// Whether `href` is a data: URI of a PNG, JPEG or GIF picture (never another SVG document,
    /// which would be loaded without the cleaning).
    static bool isRasterDataUri(std::string_view href);

    /// The pixels librsvg holds once it has decoded the picture: width x height, times the
    /// frames of a GIF (its decoder composes every frame at full size). Errors: data that cannot
    /// be decoded or whose header gives no size (Malformed), a picture over the cap of a decoded
    /// artwork picture (gfx::ImageUse::DownloadedArtwork) or a side over gfx::kMaxPixelSide
    /// (TooLarge).
    static base::Expected<std::uint64_t> pixels(std::string_view dataUri);
};

} // namespace svg
