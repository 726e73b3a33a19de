#pragma once

// The size a text takes with a font, word-wrapped within a width (the older measurement of
// free-text views).

#include "platform/gfx/Geometry.h"
#include "platform/typeset/Font.h"
#include "platform/typeset/TextAttributes.h"

#include <string_view>

/// The bounding size of `text` in `font`, word-wrapped at maxSize's width with `alignment`.
gfx::Size qdl_getFontSize(std::string_view text, gfx::Size maxSize, const typeset::Font& font,
                          typeset::TextAlignment alignment);
