#include "editor/TSNDrawableElementsRender.h"

#include "platform/base/DispatchQueue.h"
#include "platform/gfx/ImageContext.h"

#include <cmath>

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

gfx::Image TSNDrawableElementsRender::renderSnapshots(const Snapshots& snapshots,
                                                      const gfx::Image& image, double scaleFactor) {
    if (image.isNull()) {
        return {};
    }
    const gfx::Size size = image.size();
    gfx::ImageContext context(size, gfx::Opacity::Translucent, image.scale());
    if (!context.isValid()) {
        return {};
    }
    gfx::Canvas& canvas = context.canvas();
    const gfx::Rect whole(0, 0, size.width, size.height);
    canvas.setFillColor(gfx::Color::black());
    canvas.fillRect(whole);
    canvas.drawImage(image, whole);
    for (const auto& snapshot : snapshots) {
        if (snapshot) {
            renderDrawableElement(*snapshot, canvas, scaleFactor);
        }
    }
    return context.takeImage();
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
