/*
 * Reads an image's upright pixel size and turns it into points by dividing by the main screen's
 * scale.
 */
#include "ui/UIImage+CGImageSize.h"

#include "platform/kit/Screen.h"

gfx::Size tsn_pixelImageSize(const gfx::Image& image) {
    return {static_cast<double>(image.uprightPixelWidth()),
            static_cast<double>(image.uprightPixelHeight())};
}

gfx::Size tsn_pointImageSize(const gfx::Image& image) {
    return tsn_pixelImageSize(image) / kit::Screen::main().scale();
}
