#pragma once

// A picture of an attributed string with room for its shadow.

#include "platform/gfx/Image.h"
#include "platform/typeset/AttributedString.h"

/// The string drawn at (r, r) into a translucent image of tsn_sizeWithShadow at the screen's
/// scale, r being the first character's shadow radius; always drawn in its own colours. The
/// null image for an empty string.
gfx::Image tsn_imageWithAttributedString(const typeset::AttributedString& text);
