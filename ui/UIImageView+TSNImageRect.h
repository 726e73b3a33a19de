#pragma once

// Where an image view's picture sits when centred in the view at its point size.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

/// For a view frame of `frameSize` showing `image`: origin ((frame width - w) / 2, (frame
/// height - h) / 2) and size (w, h), w x h being the image's tsn_pointImageSize; without an
/// image, (0, 0, frame size). No aspect fitting.
gfx::Rect tsn_imageRect(gfx::Size frameSize, const gfx::Image& image);
