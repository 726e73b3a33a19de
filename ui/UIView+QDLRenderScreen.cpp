/*
 * Renders a rectangle of a view into an image at a chosen pixel scale and opacity. The bounded
 * variant lowers the main screen's scale so that the image's pixel size fits a limit.
 */
#include "ui/UIView+QDLRenderScreen.h"

#include "platform/kit/Screen.h"
#include "ui/UIScreen+QDLStatistic.h"

#include <cmath>

gfx::Image render(kit::View& view, const gfx::Rect& rect, double scale, gfx::Opacity opacity) {
    return view.renderImage(rect, scale, opacity);
}

gfx::Image qdl_getRenderImageFromRect(kit::View& view, const gfx::Rect& rect) {
    // Uses qdl_scale of the main screen, not its native scale, and keeps transparency.
    return render(view, rect, qdl_scale(kit::Screen::main()), gfx::Opacity::Translucent);
}

gfx::Image qdl_getRenderImageWithNativeScaleFromRect(kit::View& view, const gfx::Rect& rect,
                                                     gfx::Opacity opacity) {
    return render(view, rect, kit::Screen::main().scale(), opacity);
}

gfx::Image qdl_getRenderImageWithNativeScaleFromRect(kit::View& view, const gfx::Rect& rect) {
    return qdl_getRenderImageWithNativeScaleFromRect(view, rect, gfx::Opacity::Opaque);
}

gfx::Image qdl_getRenderImageWithNativeScaleFromRect(kit::View& view, const gfx::Rect& rect,
                                                     gfx::Size toScaleSize) {
    const double scale =
        qdl_boundedRenderScale(rect.size, kit::Screen::main().scale(), toScaleSize);
    return render(view, rect, scale, gfx::Opacity::Opaque);
}

double qdl_boundedRenderScale(gfx::Size size, double screenScale, gfx::Size limit) {
    const double fullWidth = screenScale * size.width;
    const double fullHeight = screenScale * size.height;
    if (fullWidth <= limit.width && fullHeight <= limit.height) {
        return screenScale;
    }
    double w = fullWidth;
    double h = fullHeight;
    if (fullWidth > limit.width) {
        w = limit.width;
        // The height follows the width through the aspect ratio and is truncated to whole pixels.
        h = std::trunc(limit.width / (fullWidth / fullHeight));
    }
    if (h > limit.height) {
        // Example: 300x400 points at scale 2 in 600x600 is 600x800 pixels, so the width fits but
        // the height does not. The width becomes trunc(600 / (800/600)) = 450, which gives scale 2
        // * 450 / 600 = 1.5.
        w = std::trunc(limit.height / (h / w));
    }
    // Example: 400x300 points at scale 2 in 600x600 is 800x600 pixels. Then w = 600 and h =
    // trunc(600 / (800/600)) = 450, which fits, so the scale is 2 * 600 / 800 = 1.5.
    return screenScale * w / fullWidth;
}
