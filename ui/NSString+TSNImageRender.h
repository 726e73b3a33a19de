#pragma once

// A picture of a text in one font with a margin around it.

#include "platform/gfx/Image.h"
#include "platform/typeset/Font.h"

#include <functional>
#include <string_view>

/// The text measured and drawn in `font` (default text colour, black) at (margin, margin) of a
/// translucent image of (width + 2 margin) x (height + 2 margin) at the screen's scale. The
/// null image when that size has no pixels (an empty text without margin).
gfx::Image tsn_imageWithFont(std::string_view text, const typeset::Font& font, double offset);
/// The same on the default-priority global queue; the completion, when given, gets the image on
/// the main queue.
void tsn_imageWithFont(std::string_view text, const typeset::Font& font, double offset,
                       std::function<void(gfx::Image)> completion);
