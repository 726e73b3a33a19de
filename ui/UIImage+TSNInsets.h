#pragma once

// A copy of an image grown by edge insets.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

/// A transparent image of (width + left + right) x (height + top + bottom) points at the
/// screen's scale with the image drawn upright at its own size at (left, top).
gfx::Image tsn_imageWithInsets(const gfx::Image& image, const gfx::EdgeInsets& insets);
