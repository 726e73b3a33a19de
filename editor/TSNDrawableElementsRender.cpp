#include "editor/TSNDrawableElementsRender.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Parallel.h"
#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/ImageContext.h"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

TSNDrawableElementsRender::Snapshots
TSNDrawableElementsRender::snapshotElements(const Elements& elements) {
    Snapshots snapshots;
    snapshots.reserve(elements.size());
    for (const auto& element : elements) {
        if (element) {
            snapshots.push_back(element->renderSnapshot());
        }
    }
    return snapshots;
}

namespace {

/// One element drawn on its own: the pixels of its box on the picture, at `origin` (picture
/// pixels).
struct ElementsRenderLayer {
    int x = 0;
    int y = 0;
    std::shared_ptr<cairo_surface_t> surface;
};

/// The element's box with its shadow's reach in picture pixels (the turned rectangle's bounds,
/// whole pixels), clipped to the picture; empty when nothing of it is visible or its geometry is
/// not finite.
gfx::Rect elementsRenderPixelBox(const TSNDrawableElementSnapshot& snapshot, double k,
                                 double scale, int pixelWidth, int pixelHeight) {
    const TSNDrawableElementState& state = snapshot.state();
    const double w = state.size.width * k;
    const double h = state.size.height * k;
    if (!std::isfinite(k) || !(k > 0) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) ||
        !(h > 0) || !std::isfinite(state.angle) || !state.center.isFinite() ||
        !std::isfinite(scale) || !(scale > 0)) {
        return {};
    }
    const double outset = snapshot.shadowOutset(k);
    const gfx::AffineTransform toPixels = gfx::AffineTransform::makeScale(scale, scale)
                                              .translated(state.center.x * k, state.center.y * k)
                                              .rotated(state.angle);
    // A pixel of margin covers the antialiasing of the box's edges.
    const gfx::Rect box = toPixels.apply(gfx::Rect(-w / 2, -h / 2, w, h).insetBy(-outset, -outset))
                              .insetBy(-1, -1)
                              .integral();
    return box.intersection(gfx::Rect(0, 0, pixelWidth, pixelHeight));
}

/// Draws one element into a transparent bitmap covering `box` (picture pixels), with the same
/// device transform the picture's canvas has, so that the layer put back at the box's origin
/// gives the pixels drawing straight into the picture would give.
ElementsRenderLayer elementsRenderLayer(const TSNDrawableElementSnapshot& snapshot, double k,
                                        double scale, const gfx::Rect& box) {
    ElementsRenderLayer layer;
    layer.x = static_cast<int>(box.origin.x);
    layer.y = static_cast<int>(box.origin.y);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(box.width()),
                                   static_cast<int>(box.height()));
    layer.surface.reset(surface, cairo_surface_destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        layer.surface.reset();
        return layer;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -box.origin.x, -box.origin.y);
    cairo_scale(cr, scale, scale);
    {
        gfx::Canvas canvas(cr);
        TSNDrawableElementsRender::renderDrawableElement(snapshot, canvas, k);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return layer;
}

} // namespace

gfx::Image TSNDrawableElementsRender::renderSnapshots(const Snapshots& snapshots,
                                                      const gfx::Image& image, double scaleFactor) {
    const gfx::Image upright = image.normalizedUp();
    if (upright.isNull() || upright.pixels() == nullptr) {
        return {};
    }
    auto pixels = upright.pixels()->clone();
    if (!pixels) {
        return {};
    }
    return renderSnapshots(snapshots, std::move(*pixels), upright.scale(), scaleFactor);
}

gfx::Image TSNDrawableElementsRender::renderSnapshots(const Snapshots& snapshots,
                                                      gfx::PixelBuffer&& picture, double scale,
                                                      double scaleFactor) {
    if (picture.isEmpty()) {
        return {};
    }
    if (!std::isfinite(scale) || !(scale > 0)) {
        scale = 1;
    }
    // Over black: premultiplied colour stays, alpha becomes 255.
    picture.setOpacity(gfx::Opacity::Opaque);
    const int pixelWidth = picture.width();
    const int pixelHeight = picture.height();
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        picture.bytes(), CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight, picture.stride());
    cairo_t* cr = cairo_create(target);

    // The elements are independent of each other and of the photo: each is drawn into its own
    // small layer on the pool, and the layers are put on the picture in the canvas's order as
    // soon as they and the ones below them are done, each freed at once.
    const std::size_t count = snapshots.size();
    std::vector<ElementsRenderLayer> layers(count);
    std::vector<char> ready(count, 0);
    std::size_t nextToPut = 0;
    std::mutex putting;
    base::parallelFor(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            ElementsRenderLayer layer;
            if (snapshots[i]) {
                const gfx::Rect box = elementsRenderPixelBox(*snapshots[i], scaleFactor, scale,
                                                             pixelWidth, pixelHeight);
                if (!box.isEmpty()) {
                    layer = elementsRenderLayer(*snapshots[i], scaleFactor, scale, box);
                }
            }
            const std::lock_guard lock(putting);
            layers[i] = std::move(layer);
            ready[i] = 1;
            for (; nextToPut < count && ready[nextToPut]; ++nextToPut) {
                ElementsRenderLayer& next = layers[nextToPut];
                if (next.surface) {
                    cairo_set_source_surface(cr, next.surface.get(), next.x, next.y);
                    cairo_paint(cr);
                    next.surface.reset();
                }
            }
        }
    });
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    return gfx::Image(std::move(picture), scale);
}

void TSNDrawableElementsRender::renderDrawableElement(const TSNDrawableElementSnapshot& snapshot,
                                                      gfx::Canvas& canvas, double scaleFactor) {
    const double k = scaleFactor;
    const TSNDrawableElementState& state = snapshot.state();
    const double w = state.size.width * k;
    const double h = state.size.height * k;
    if (!std::isfinite(k) || !(k > 0) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) ||
        !(h > 0) || !std::isfinite(state.angle)) {
        return;
    }
    canvas.save();
    canvas.translate(state.center.x * k, state.center.y * k);
    canvas.rotate(state.angle);
    snapshot.drawScaledBy(k, canvas, gfx::Rect(-w / 2, -h / 2, w, h));
    canvas.restore();
}

gfx::Image TSNDrawableElementsRender::renderDrawableElements(const Elements& elements,
                                                             const gfx::Image& image,
                                                             double scaleFactor) const {
    return renderSnapshots(snapshotElements(elements), image, scaleFactor);
}

void TSNDrawableElementsRender::renderDrawableElements(const Elements& elements,
                                                       const gfx::Image& image, double scaleFactor,
                                                       Completion completion) const {
    base::DispatchQueue::global(base::QueuePriority::High)
        .async([snapshots = snapshotElements(elements), image, scaleFactor,
                completion = std::move(completion)]() mutable {
            gfx::Image result = renderSnapshots(snapshots, image, scaleFactor);
            base::DispatchQueue::main().async(
                [completion = std::move(completion), result = std::move(result)] {
                    if (completion) {
                        completion(result);
                    }
                });
        });
}
