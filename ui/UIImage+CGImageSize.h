#pragma once

// The pixel size of an image with its orientation applied, and the matching point size on the
// main screen.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

/// The stored pixel width and height, swapped for the four orientations that turn by 90
/// degrees.
gfx::Size tsn_pixelImageSize(const gfx::Image& image);
/// tsn_pixelImageSize divided by the main screen's scale (not the image's own scale).
gfx::Size tsn_pointImageSize(const gfx::Image& image);
