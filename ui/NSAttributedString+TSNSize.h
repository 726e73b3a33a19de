#pragma once

// Measuring an attributed string, with and without room for its shadow. Sizes are the exact
// multi-line bounding size (line-fragment origins, font leading), not rounded up.

#include "platform/gfx/Geometry.h"
#include "platform/typeset/AttributedString.h"

/// The bounding size with no width or height limit; zero for an empty string.
gfx::Size tsn_size(const typeset::AttributedString& text);
/// The blur radius of the first character's shadow; 0 without one and for an empty string.
double tsn_shadowRadius(const typeset::AttributedString& text);
/// tsn_size grown by twice tsn_shadowRadius in width and height; zero for an empty string.
gfx::Size tsn_sizeWithShadow(const typeset::AttributedString& text);
