#pragma once

// Colour and shadow applied to every shape of a layer tree: shape layers (fill and stroke) and
// the SVG layers of artworks (every path of the document).

#include "platform/gfx/Color.h"

namespace kit {
class Layer;
}

/// Fill and stroke of every shape in the tree become `color` (shapes without one get one),
/// without implicit animations.
void tsn_setShapeColor(kit::Layer& layer, const gfx::Color& color);

/// Every shape in the tree casts a black shadow of blur radius `radius` (layer points), offset
/// (0, 1); a radius of 0 takes the shadow away (opacity 0, offset zero). No implicit animations.
void tsn_setShapeShadowRadius(kit::Layer& layer, double radius);
