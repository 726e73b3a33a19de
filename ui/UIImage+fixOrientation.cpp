/*
 * Returns null and already upright images as they are and normalizes every other orientation to
 * up.
 */
#include "ui/UIImage+fixOrientation.h"

gfx::Image fixOrientation(const gfx::Image& image) {
    if (image.isNull() || image.orientation() == gfx::Orientation::Up) {
        return image;
    }
    return image.normalizedUp();
}
