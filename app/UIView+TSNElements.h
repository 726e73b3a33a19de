#pragma once

// A small triangle pointing down, as a view (the arrow of hint bubbles, the dial's marker).

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/kit/View.h"

#include <memory>

/// A plain view whose layer holds a shape layer with the closed path (0, 0), (w/2, h), (w, 0),
/// filled with `color`, line width 0, round joins; with width and height constraints of w and h.
std::shared_ptr<kit::View> tsn_triangleViewWithSize(gfx::Size size, const gfx::Color& color);

/// The same in tsn_transparentBlackColor.
std::shared_ptr<kit::View> tsn_triangleViewWithSize(gfx::Size size);
