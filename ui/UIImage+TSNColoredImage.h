#pragma once

// Solid-colour images, tinting an icon and filling an image's background.

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

#include <functional>

/// A scale-1 image of `size` filled with `color`.
gfx::Image tsn_imageWithColor(const gfx::Color& color, gfx::Size size);
/// The same, 1 x 1 point.
gfx::Image tsn_imageWithColor(const gfx::Color& color);
/// The image's silhouette in `color`: every pixel takes the colour at the image's alpha (times
/// the colour's alpha). Screen scale; a null image gives a null image.
gfx::Image tsn_tintedImageWithColor(const gfx::Image& image, const gfx::Color& color);
/// tsn_tintedImageWithColor on the default-priority global queue; the completion, when given,
/// gets the result on the main queue.
void tsn_tintedImageWithColor(const gfx::Image& image, const gfx::Color& color,
                              std::function<void(gfx::Image)> completion);
/// The image drawn over `color`: transparent parts show the colour. Screen scale.
gfx::Image tsn_imageByFillingBackground(const gfx::Image& image, const gfx::Color& color);
