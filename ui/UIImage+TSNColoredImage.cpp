/*
 * Builds images by filling an image context with a flat colour, a colour masked by an image's
 * alpha, or a colour laid under an image. Tinting has a direct form and an asynchronous form. The
 * asynchronous form runs the direct one on the global queue and hands the result back on the main
 * queue.
 */
#include "ui/UIImage+TSNColoredImage.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/ImageContext.h"

#include <utility>

gfx::Image tsn_imageWithColor(const gfx::Color& color, gfx::Size size) {
    // Scale 1 gives one pixel per point, so the 1 x 1 form yields a single pixel.
    gfx::ImageContext context(size, gfx::Opacity::Translucent, 1);
    context.canvas().setFillColor(color);
    context.canvas().fillRect({0, 0, size.width, size.height});
    return context.takeImage();
}

gfx::Image tsn_imageWithColor(const gfx::Color& color) {
    return tsn_imageWithColor(color, {1, 1});
}

gfx::Image tsn_tintedImageWithColor(const gfx::Image& image, const gfx::Color& color) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    gfx::ImageContext context(size);
    context.canvas().setFillColor(color);
    context.canvas().fillMaskedByImage(image, {0, 0, size.width, size.height});
    return context.takeImage();
}

void tsn_tintedImageWithColor(const gfx::Image& image, const gfx::Color& color,
                              std::function<void(gfx::Image)> completion) {
    // The lambda captures the image and colour by copy, so the caller's references need not
    // outlive this call.
    base::DispatchQueue::global().async([image, color, completion = std::move(completion)] {
        gfx::Image tinted = tsn_tintedImageWithColor(image, color);
        if (completion) {
            base::DispatchQueue::main().async(
                [completion, tinted = std::move(tinted)] { completion(tinted); });
        }
    });
}

gfx::Image tsn_imageByFillingBackground(const gfx::Image& image, const gfx::Color& color) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    gfx::ImageContext context(size);
    context.canvas().setFillColor(color);
    context.canvas().fillRect({0, 0, size.width, size.height});
    // The fill comes first, so the image is drawn over it and covers the colour wherever it is
    // opaque.
    context.canvas().drawImage(image, {0, 0, size.width, size.height});
    return context.takeImage();
}
