/*
 * Draws an image into a transparent context enlarged by the insets, placing it at the left and top
 * inset. For example, a 10 x 10 image with 2 on every side gives 14 x 14 with the image at (2, 2).
 */
#include "ui/UIImage+TSNInsets.h"

#include "platform/gfx/ImageContext.h"

gfx::Image tsn_imageWithInsets(const gfx::Image& image, const gfx::EdgeInsets& insets) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    gfx::ImageContext context(
        {size.width + insets.left + insets.right, size.height + insets.top + insets.bottom});
    context.canvas().drawImage(image, {insets.left, insets.top, size.width, size.height});
    return context.takeImage();
}
