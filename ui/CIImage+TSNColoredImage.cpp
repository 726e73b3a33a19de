/*
 * Makes a finite solid-colour filter image by cropping an unbounded constant-colour recipe to the
 * requested size with the outward-rounding crop helper.
 */
#include "ui/CIImage+TSNColoredImage.h"

#include "ui/CIImage+TSNCropping.h"

namespace ci {

imaging::Recipe tsn_imageWithColor(const gfx::Color& color, gfx::Size size) {
    const gfx::Color c = color.clamped();
    const imaging::Recipe plain = imaging::Recipe::constantColor(
        imaging::Rgba::fromStraight(static_cast<float>(c.red), static_cast<float>(c.green),
                                    static_cast<float>(c.blue), static_cast<float>(c.alpha)));
    // A constant colour has no extent until it is cropped. A size of 2.5 x 3 becomes a 3 x 3 pixel
    // crop.
    return tsn_croppedImageWithRect(plain, {0, 0, size.width, size.height});
}

} // namespace ci
