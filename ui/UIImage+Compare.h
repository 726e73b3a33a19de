#pragma once

// Equality of two pictures by their PNG encodings.

#include "platform/gfx/Image.h"

/// True exactly when both images encode to byte-for-byte equal PNG data (of the upright
/// picture). A null image on either side, or an encoding that fails, gives false.
bool tsn_isEqualToImage(const gfx::Image& image, const gfx::Image& other);
