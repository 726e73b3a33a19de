#pragma once

// Cropping a filter image.

#include "platform/gfx/Geometry.h"
#include "platform/imaging/Recipe.h"

namespace ci {

/// The recipe followed by a crop to `rect` (pixels of the recipe's space; edges that are not
/// whole numbers are rounded outwards).
imaging::Recipe tsn_croppedImageWithRect(const imaging::Recipe& image, const gfx::Rect& rect);

} // namespace ci
