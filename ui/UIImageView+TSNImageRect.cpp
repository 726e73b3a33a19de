/*
 * Centres the image's point size in the frame: an image 200 wide in a 100-wide frame sits at x =
 * -50.
 */
#include "ui/UIImageView+TSNImageRect.h"

#include "ui/UIImage+CGImageSize.h"

gfx::Rect tsn_imageRect(gfx::Size frameSize, const gfx::Image& image) {
    const gfx::Size size = image.isNull() ? frameSize : tsn_pointImageSize(image);
    return {(frameSize.width - size.width) / 2, (frameSize.height - size.height) / 2, size.width,
            size.height};
}
