#pragma once

// Cropping, rotating with mirroring, resizing, scaling down to a size or a pixel limit and
// rounded corners. Every operation draws the upright image (its orientation applied) into a
// new translucent image context and returns the result; a null image gives a null image.
// Sizes are in points unless said otherwise.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

/// Whether a rotated image is also mirrored left to right.
enum class TSNImageFlip { None, Mirrored };

/// The part of the image inside `rect` (points of the image), at the screen's scale.
gfx::Image tsn_imageCroppedToRect(const gfx::Image& image, const gfx::Rect& rect);
/// The image turned clockwise on screen by `angle` radians about its centre into an image that
/// just holds it (|w cos a| + |h sin a| by |h cos a| + |w sin a|), mirrored left to right when
/// asked, at the screen's scale.
gfx::Image tsn_imageRotatedBy(const gfx::Image& image, double angle,
                              TSNImageFlip flip = TSNImageFlip::None);
/// The image stretched to `size`, at the screen's scale.
gfx::Image tsn_imageResizedToSize(const gfx::Image& image, gfx::Size size);
/// The image itself when it fits `maxSize`; otherwise scaled down to fit it, keeping its aspect
/// ratio. Never enlarges.
gfx::Image tsn_scaledToSizeImage(const gfx::Image& image, gfx::Size maxSize);
/// Scaled by r = the smaller of maxPixels / (size x the image's own scale) per side; the image
/// itself when r > 1.
gfx::Image tsn_imagegByFittingToMaxSize(const gfx::Image& image, gfx::Size maxPixels);
/// The same with the larger ratio, so that the result just covers `maxPixels`.
gfx::Image tsn_imagegByFillingToMaxSize(const gfx::Image& image, gfx::Size maxPixels);
/// The image clipped to a rounded rectangle of `radius`, in a scale-1 context of its size.
gfx::Image tsn_imageWithRoundedCorners(const gfx::Image& image, double radius);
