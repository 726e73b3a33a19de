/*
 * Geometric changes to images, each drawn from the upright image into a new context. Scaling down
 * goes through shrunkToSize. That path resizes pixels directly for a true downscale and otherwise
 * draws through tsn_imageResizedToSize. tsn_scaledToSizeImage limits the size in points, while the
 * fit and fill forms limit it in pixels at the image's own scale.
 */
#include "ui/UIImage+TSNTransformations.h"

#include "platform/gfx/Downscale.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"

#include <algorithm>
#include <cmath>

gfx::Image tsn_imageCroppedToRect(const gfx::Image& image, const gfx::Rect& rect) {
    if (image.isNull()) {
        return {};
    }
    gfx::ImageContext context(rect.size);
    context.canvas().clipToRect({0, 0, rect.size.width, rect.size.height});
    // Drawing the whole image at minus the rect's origin brings the rect's corner to (0, 0): a
    // rect at (10, 20) draws the image at (-10, -20).
    context.canvas().drawImage(image, gfx::Rect({-rect.origin.x, -rect.origin.y}, image.size()));
    return context.takeImage();
}

gfx::Image tsn_imageRotatedBy(const gfx::Image& image, double angle, TSNImageFlip flip) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // This is the bounding box of a w x h rectangle turned by the angle. A 100 x 50 image turned
    // 90 degrees gives about 50 x 100; turned 45 degrees it gives about 106 x 106.
    const gfx::Size rotated(std::abs(size.width * c) + std::abs(size.height * s),
                            std::abs(size.height * c) + std::abs(size.width * s));
    gfx::ImageContext context(rotated);
    gfx::Canvas& canvas = context.canvas();
    canvas.translate(rotated.width / 2, rotated.height / 2);
    // The user space is y down: a positive angle turns clockwise on screen.
    canvas.rotate(angle);
    if (flip == TSNImageFlip::Mirrored) {
        // The mirror comes after the rotation in the transform, so it flips across the image's own
        // vertical axis before the image is turned.
        canvas.scale(-1, 1);
    }
    canvas.drawImage(image, {-size.width / 2, -size.height / 2, size.width, size.height});
    return context.takeImage();
}

gfx::Image tsn_imageResizedToSize(const gfx::Image& image, gfx::Size size) {
    if (image.isNull()) {
        return {};
    }
    gfx::ImageContext context(size);
    context.canvas().drawImage(image, {0, 0, size.width, size.height});
    return context.takeImage();
}

namespace {

/// Pixels for a side in points at the screen's scale, as an image context counts them.
int transformationPixels(double points, double scale) {
    // Subtracting 1e-6 keeps rounding error from adding a pixel: 300.0000001 still gives 300,
    // while any real fraction rounds up.
    return static_cast<int>(std::ceil(points * scale - 1e-6));
}

/// The image scaled to `size` points at the screen's scale. A photo shrunk this way takes the
/// fast downscaler on its pixels (the whole context is covered); anything larger is drawn.
gfx::Image shrunkToSize(const gfx::Image& image, gfx::Size size) {
    const double scale = gfx::mainScreenScale();
    const double pixelWidth = size.width * scale;
    const double pixelHeight = size.height * scale;
    // Zero, negative, infinite or NaN targets skip the pixel path and are drawn instead.
    if (std::isfinite(pixelWidth) && std::isfinite(pixelHeight) && pixelWidth > 0 &&
        pixelHeight > 0) {
        const int width = transformationPixels(size.width, scale);
        const int height = transformationPixels(size.height, scale);
        // The same pixel size is only a change of scale: drawn, so the result stays a picture
        // of its own as callers expect.
        const bool samePixels =
            width == image.uprightPixelWidth() && height == image.uprightPixelHeight();
        if (!samePixels && gfx::isDownscale(image.uprightPixelWidth(), image.uprightPixelHeight(),
                                            width, height)) {
            const gfx::Image shrunk =
                image.resizedUpright(width, height, gfx::InterpolationQuality::High);
            if (!shrunk.isNull()) {
                // The resized pixels are labelled with the screen scale, so the point size matches
                // the request as nearly as whole pixels allow.
                return shrunk.withScale(scale);
            }
        }
    }
    return tsn_imageResizedToSize(image, size);
}

} // namespace

gfx::Image tsn_scaledToSizeImage(const gfx::Image& image, gfx::Size maxSize) {
    const gfx::Size size = image.size();
    if (image.isNull() || (size.height <= maxSize.height && size.width <= maxSize.width)) {
        return image;
    }
    // The smaller ratio keeps both sides inside: 400 x 200 into 100 x 100 gives r = 0.25 and a
    // result of 100 x 50.
    const double r =
        std::min(1.0, std::min(maxSize.width / size.width, maxSize.height / size.height));
    return shrunkToSize(image, size * r);
}

namespace {

enum class Limit { Fit, Fill };

gfx::Image scaledToPixelLimit(const gfx::Image& image, gfx::Size maxPixels, Limit limit) {
    if (image.isNull()) {
        return image;
    }
    const gfx::Size size = image.size();
    // The limit is compared with the image's pixels, its size times its own scale. A 1000 x 500
    // point image at scale 2 against 1000 x 1000 gives rw 0.5 and rh 1, so fit takes 0.5 (500 x
    // 250 points) and fill takes 1.
    const double rw = maxPixels.width / (size.width * image.scale());
    const double rh = maxPixels.height / (size.height * image.scale());
    const double r = limit == Limit::Fit ? std::min(rw, rh) : std::max(rw, rh);
    // Only r above 1 returns the image itself; r of exactly 1 still passes through shrunkToSize
    // and comes back at the screen's scale.
    if (r > 1) {
        return image;
    }
    return shrunkToSize(image, size * r);
}

} // namespace

gfx::Image tsn_imagegByFittingToMaxSize(const gfx::Image& image, gfx::Size maxPixels) {
    return scaledToPixelLimit(image, maxPixels, Limit::Fit);
}

gfx::Image tsn_imagegByFillingToMaxSize(const gfx::Image& image, gfx::Size maxPixels) {
    return scaledToPixelLimit(image, maxPixels, Limit::Fill);
}

gfx::Image tsn_imageWithRoundedCorners(const gfx::Image& image, double radius) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    // Scale 1 gives one pixel per point, so a scale-2 image loses half its pixels along each side.
    gfx::ImageContext context(size, gfx::Opacity::Translucent, 1);
    context.canvas().clipToPath(gfx::Path::roundedRect({0, 0, size.width, size.height}, radius));
    context.canvas().drawImage(image, {0, 0, size.width, size.height});
    return context.takeImage();
}
