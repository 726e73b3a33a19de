/*
 * Compares two images by encoding each to PNG and checking the two byte sequences for equality.
 */
#include "ui/UIImage+Compare.h"

#include "platform/gfx/ImageCodec.h"

bool tsn_isEqualToImage(const gfx::Image& image, const gfx::Image& other) {
    if (image.isNull() || other.isNull()) {
        return false;
    }
    const auto a = gfx::encodePng(image);
    const auto b = gfx::encodePng(other);
    return a && b && *a == *b;
}
