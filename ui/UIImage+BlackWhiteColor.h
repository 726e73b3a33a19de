#pragma once

// Whether a picture is mostly dark.

#include "platform/gfx/Image.h"

/// True when the stored pixels hold more dark pixels than light ones: a pixel is dark when its
/// premultiplied BT.601 luma (0.299 r + 0.587 g + 0.114 b) is below 0.5, so transparent pixels
/// count as dark. A tie is false.
bool tsn_isMoreBlackThenWhite(const gfx::Image& image);
