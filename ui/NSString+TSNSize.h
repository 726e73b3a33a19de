#pragma once

// Measuring plain text with attributes, and the largest font size at which a text fits a box.

#include "platform/gfx/Geometry.h"
#include "platform/typeset/TextAttributes.h"

#include <string_view>

/// The smallest size tsn_fontSizeThatFits counts down to.
inline constexpr double kTSNMinimumFittingFontSize = 1.0;

/// The bounding size of `text` with `attributes`, wrapped at maxSize's width; the zero size
/// when the attributes carry no font.
gfx::Size tsn_sizeWithAttributes(std::string_view text, const typeset::TextAttributes& attributes,
                                 gfx::Size maxSize);

/// The largest font size, counting down from `currentSize` in steps of one point, at which the
/// text (the attributes' font at that size, wrapped at the box's width) is less high than the
/// box. Never above `currentSize`; stops at kTSNMinimumFittingFontSize (or at `currentSize`
/// when that is smaller) and returns it when no larger size fits. Without a font in the
/// attributes, `currentSize` for a box of positive height.
double tsn_fontSizeThatFits(std::string_view text, gfx::Size box,
                            const typeset::TextAttributes& attributes, double currentSize);
