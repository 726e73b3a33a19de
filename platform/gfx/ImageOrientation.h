#pragma once

// The eight image orientations, numbered like the EXIF orientation tag. The name says how the
// stored pixels must be turned to look upright: Right (6) means the stored picture is shown
// turned 90 degrees clockwise; the mirrored ones are flipped left-right first.

#include "platform/gfx/AffineTransform.h"

#include <optional>

namespace gfx {

enum class Orientation {
    Up = 1,
    UpMirrored = 2,
    Down = 3,
    DownMirrored = 4,
    LeftMirrored = 5,
    Right = 6,
    RightMirrored = 7,
    Left = 8,
};

/// The orientation of an EXIF tag value; nothing for values outside 1...8.
std::optional<Orientation> orientationFromExif(int value);

constexpr int exifValue(Orientation orientation) {
    return static_cast<int>(orientation);
}

/// True for the four orientations that turn by 90 degrees (upright width = stored height).
constexpr bool swapsWidthAndHeight(Orientation orientation) {
    return exifValue(orientation) >= 5;
}

/// The map from stored pixel coordinates (0...width x 0...height, y down) to upright ones.
AffineTransform orientationTransform(Orientation orientation, double storedWidth,
                                     double storedHeight);

} // namespace gfx
