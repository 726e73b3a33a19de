#pragma once

// Marching dashes along a shape layer's path.

#include "platform/kit/ShapeLayer.h"

#include <string_view>

/// The key the dash animation is attached under.
inline constexpr std::string_view kTSNLineDashAnimationKey = "line_dash_animation";

/// A toggle: removes the dash animation when the layer has one; otherwise adds one that runs
/// the dash phase from 0 to 15 in 0.4 s, repeating forever.
void tsn_addLineDashAnimation(kit::ShapeLayer& layer);
