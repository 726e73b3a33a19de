#pragma once

// Line rectangles of a text view's text (the boxes drawn behind the lines of a free-text view).

#include "platform/gfx/Geometry.h"
#include "platform/kit/TextView.h"

#include <cstddef>
#include <functional>

/// The first rectangle of the range, in the text view's coordinates.
gfx::Rect qdl_getFrameForTextRange(const kit::TextView& textView, kit::TextRange range);
/// The rectangle widened by `margin` on each side: (x - m, y, width + 2m, height).
gfx::Rect qdl_rect(const gfx::Rect& rect, double margin);
/// Walks the lines from the last to the first, calling `block` with each line's start position
/// and its rectangle widened by `margin`; lines without text and lines that begin with a line
/// break are passed over. Stops when `block` returns true.
void qdl_getLineRectsWithOfset(const kit::TextView& textView, double margin,
                               const std::function<bool(std::size_t, const gfx::Rect&)>& block);
