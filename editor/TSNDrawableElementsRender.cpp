#include "editor/TSNDrawableElementsRender.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/base/Parallel.h"
#include "platform/gfx/AffineTransform.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/PixelBuffer.h"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <condition_variable>
#include <optional>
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
    std::optional<gfx::PixelBuffer> pixels;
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
    // Scratch: layers are drawn on many worker threads, and the heap would keep each thread's
    // freed layers for that thread.
    layer.pixels = gfx::PixelBuffer::create(static_cast<int>(box.width()),
                                            static_cast<int>(box.height()),
                                            gfx::Opacity::Translucent, gfx::PixelBuffer::Fill::Zero,
                                            gfx::PixelBuffer::Storage::Scratch);
    if (!layer.pixels) {
        return layer;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        layer.pixels->bytes(), CAIRO_FORMAT_ARGB32, layer.pixels->width(),
        layer.pixels->height(), layer.pixels->stride());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        layer.pixels.reset();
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
    cairo_surface_destroy(surface);
    return layer;
}

/// Element layers drawn at once on the pool, in the canvas's order, within a budget of bytes:
/// a layer waits for the ones below it before it is put on the picture, and a picture's
/// elements drawn on every core at once would hold many large layers. The lowest element not
/// yet taken may always start when nothing is held, so the budget never stops the work.
class ElementsRenderBudget {
public:
    explicit ElementsRenderBudget(std::size_t bytes) : m_budget(bytes) {}

    /// Waits until `bytes` more fit (or nothing is held) and takes them.
    void take(std::size_t bytes) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held == 0 || m_held + bytes <= m_budget; });
        m_held += bytes;
    }
    void give(std::size_t bytes) {
        {
            const std::lock_guard lock(m_mutex);
            m_held -= bytes;
        }
        m_changed.notify_all();
    }

private:
    const std::size_t m_budget;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_held = 0;
};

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
    // soon as they and the ones below them are done, each freed at once. The layers held at
    // once stay within the picture's own size.
    const std::size_t count = snapshots.size();
    std::vector<gfx::Rect> boxes(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (snapshots[i]) {
            boxes[i] = elementsRenderPixelBox(*snapshots[i], scaleFactor, scale, pixelWidth,
                                              pixelHeight);
        }
    }
    const auto layerBytes = [&boxes](std::size_t i) {
        return static_cast<std::size_t>(boxes[i].width() * boxes[i].height()) * 4;
    };
    ElementsRenderBudget budget(picture.byteCount());
    std::vector<ElementsRenderLayer> layers(count);
    std::vector<char> ready(count, 0);
    std::size_t nextToTake = 0;
    std::size_t nextToPut = 0;
    std::mutex putting;
    std::mutex taking;
    std::atomic<bool> failed{false};
    base::parallelFor(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            // Elements are taken in order whatever chunk this is, so that the lowest one not
            // yet put is always being drawn. `taking` is held while waiting for the budget: a
            // later element let in first would hold bytes it cannot give back before this one
            // is put.
            std::size_t i = 0;
            {
                const std::lock_guard lock(taking);
                i = nextToTake++;
                budget.take(layerBytes(i));
            }
            ElementsRenderLayer layer;
            if (!boxes[i].isEmpty()) {
                try {
                    layer = elementsRenderLayer(*snapshots[i], scaleFactor, scale, boxes[i]);
                } catch (const std::exception&) {
                    // Its bytes must still be given back below, or the next ones would wait
                    // for ever; the picture then fails as a whole.
                    failed.store(true);
                }
            }
            const std::lock_guard lock(putting);
            layers[i] = std::move(layer);
            ready[i] = 1;
            for (; nextToPut < count && ready[nextToPut]; ++nextToPut) {
                ElementsRenderLayer& next = layers[nextToPut];
                if (next.pixels) {
                    cairo_surface_t* source = cairo_image_surface_create_for_data(
                        next.pixels->bytes(), CAIRO_FORMAT_ARGB32, next.pixels->width(),
                        next.pixels->height(), next.pixels->stride());
                    cairo_set_source_surface(cr, source, next.x, next.y);
                    cairo_paint(cr);
                    cairo_set_source_rgba(cr, 0, 0, 0, 0);
                    cairo_surface_destroy(source);
                    next.pixels.reset();
                }
                budget.give(layerBytes(nextToPut));
            }
        }
    });
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (failed.load()) {
        base::Log::warning("editor", "an element could not be drawn; no picture made");
        return {};
    }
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
