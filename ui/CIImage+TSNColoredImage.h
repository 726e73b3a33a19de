#pragma once

// A solid-colour filter image of a size. Filter images are imaging::Recipe values; these
// helpers live in namespace ci so that they do not collide with the picture helpers of the
// same name.

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/imaging/Recipe.h"

namespace ci {

/// An image of `color` covering (0, 0, size) in pixels (sides rounded up to whole pixels).
imaging::Recipe tsn_imageWithColor(const gfx::Color& color, gfx::Size size);

} // namespace ci
