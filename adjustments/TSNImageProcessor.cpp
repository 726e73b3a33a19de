/*
 * Produces finished pictures from the adjustment model. An image becomes a recipe, goes through a
 * chain the caller supplies, is rendered to a pixel buffer, and then gets the canvas's elements
 * drawn on top at factor k. Every path takes its canvas snapshot before doing any pixel work, so
 * the elements drawn are those present when the call began. The asynchronous processedImage takes
 * its snapshot on the main thread. It then renders on a high-priority global queue and delivers
 * the result back on the main queue.
 */
#include "adjustments/TSNImageProcessor.h"

#include "platform/base/DispatchQueue.h"
#include "platform/imaging/GfxBridge.h"

#include <cmath>

std::shared_ptr<TSNImageProcessor> TSNImageProcessor::processorWithImageEditorView(
    std::shared_ptr<TSNImageEditorView> imageEditorView,
    std::shared_ptr<TSNDrawableElementsRender> elementsRender,
    std::shared_ptr<TSNDrawableElementsEditorView> canvas) {
    return std::make_shared<TSNImageProcessor>(std::move(imageEditorView),
                                               std::move(elementsRender), std::move(canvas));
}

TSNImageProcessor::TSNImageProcessor(std::shared_ptr<TSNImageEditorView> imageEditorView,
                                     std::shared_ptr<TSNDrawableElementsRender> elementsRender,
                                     std::shared_ptr<TSNDrawableElementsEditorView> canvas)
    : m_imageEditorView(std::move(imageEditorView)), m_elementsRender(std::move(elementsRender)),
      m_drawableElementsEditorView(std::move(canvas)) {}

TSNImageProcessor::CanvasSnapshot TSNImageProcessor::canvasSnapshot() const {
    CanvasSnapshot snapshot;
    if (m_imageEditorView) {
        snapshot.photoViewWidth = m_imageEditorView->bounds().size.width;
    }
    if (m_drawableElementsEditorView) {
        snapshot.elements = TSNDrawableElementsRender::snapshotElements(
            m_drawableElementsEditorView->drawableElements());
    }
    return snapshot;
}

TSNImageProcessor::CanvasSnapshot TSNImageProcessor::snapshotOnMainThread() const {
    const base::DispatchQueue main = base::DispatchQueue::main();
    // On the main thread the snapshot is taken directly. A synchronous hop onto the queue the
    // caller is already running on would wait on itself.
    if (main.isCurrent()) {
        return canvasSnapshot();
    }
    return main.sync([this] { return canvasSnapshot(); });
}

double TSNImageProcessor::scaleFactorFor(double pictureWidth, double photoViewWidth) {
    // The negated comparisons also reject NaN. For example, a 3000-point picture over a 375-point
    // view gives k = 8. A zero, negative or infinite width gives 1, which draws the elements
    // unscaled.
    if (!std::isfinite(pictureWidth) || !std::isfinite(photoViewWidth) || !(pictureWidth > 0) ||
        !(photoViewWidth > 0)) {
        return 1;
    }
    return pictureWidth / photoViewWidth;
}

gfx::Image TSNImageProcessor::composite(const gfx::Image& picture,
                                        const CanvasSnapshot& snapshot) {
    if (picture.isNull()) {
        return {};
    }
    const double k = scaleFactorFor(picture.size().width, snapshot.photoViewWidth);
    return TSNDrawableElementsRender::renderSnapshots(snapshot.elements, picture, k);
}

gfx::Image TSNImageProcessor::composite(gfx::PixelBuffer&& picture, double scale,
                                        const CanvasSnapshot& snapshot) {
    if (picture.isEmpty()) {
        return {};
    }
    // An unusable scale falls back to 1 so that the division below stays finite.
    if (!std::isfinite(scale) || !(scale > 0)) {
        scale = 1;
    }
    // Pixel width divided by scale gives the picture's width in points. For example, 3000 px at
    // scale 3 is 1000 pt, and over a 375 pt view k is about 2.67.
    const double k = scaleFactorFor(picture.width() / scale, snapshot.photoViewWidth);
    return TSNDrawableElementsRender::renderSnapshots(snapshot.elements, std::move(picture), scale,
                                                      k);
}

gfx::Image TSNImageProcessor::processImage(const gfx::Image& image,
                                           const std::shared_ptr<const ITSNFilter>& filter) {
    if (!m_imageEditorView) {
        return {};
    }
    const auto model = m_imageEditorView->imageEditor();
    return processWith(image, [model, filter](const imaging::Recipe& recipe) {
        return model->processedImage(recipe, filter);
    });
}

gfx::Image TSNImageProcessor::processWith(
    const gfx::Image& image,
    const std::function<std::optional<imaging::Recipe>(const imaging::Recipe&)>& chain) {
    if (image.isNull() || !m_imageEditorView) {
        return {};
    }
    // The snapshot comes before the slow chain work. A worker thread blocks here only while the
    // main thread copies the width and elements.
    const CanvasSnapshot snapshot = snapshotOnMainThread();
    const gfx::Image upright = image.normalizedUp();
    const std::optional<imaging::Recipe> processed =
        chain(imaging::Recipe(imaging::GfxBridge::fromImage(upright)));
    // A chain that yields no recipe, or a render that yields no pixels, ends in an empty image
    // rather than a partial composite.
    if (!processed) {
        return {};
    }
    auto picture = imaging::GfxBridge::renderToGfx(*processed);
    if (!picture) {
        return {};
    }
    // The buffer is taken to hold the editor's screenScale pixels per point, so its width in
    // points can be compared with the photo view's.
    return composite(std::move(*picture), m_imageEditorView->imageEditor()->screenScale(),
                     snapshot);
}

gfx::Image TSNImageProcessor::originalImage() {
    return m_imageEditorView ? m_imageEditorView->imageEditor()->previewImage() : gfx::Image();
}

gfx::Image TSNImageProcessor::processedPreviewImage() {
    if (!m_imageEditorView) {
        return {};
    }
    const auto model = m_imageEditorView->imageEditor();
    return processWith(model->previewImage(), [model](const imaging::Recipe& recipe) {
        // The one-argument model call is wrapped in an optional to fit processWith's chain type,
        // so this path never takes the empty-recipe exit.
        return std::optional<imaging::Recipe>(model->processedImage(recipe));
    });
}

gfx::Image TSNImageProcessor::processedImage() {
    if (!m_imageEditorView) {
        return {};
    }
    const CanvasSnapshot snapshot = snapshotOnMainThread();
    // This variant draws the model's full processed picture rather than running a chain. It
    // composites on the calling thread.
    return composite(m_imageEditorView->imageEditor()->processedUIImage(), snapshot);
}

void TSNImageProcessor::processedImage(Completion completion) {
    if (!m_imageEditorView) {
        // Without an editor view the completion runs at once on the calling thread, not later on
        // the main queue.
        if (completion) {
            completion({});
        }
        return;
    }
    // The snapshot is moved into the worker closure. Canvas edits made after this call therefore
    // do not affect this render.
    CanvasSnapshot snapshot = canvasSnapshot();
    std::shared_ptr<TSNImageEditor> model = m_imageEditorView->imageEditor();
    // The closure captures the model and the snapshot but not the processor. The work can finish
    // even if the processor is released meanwhile.
    base::DispatchQueue::global(base::QueuePriority::High)
        .async([model, snapshot = std::move(snapshot), completion = std::move(completion)] {
            auto pixels = model->processedUIPixels();
            gfx::Image result =
                pixels ? composite(std::move(*pixels), model->screenScale(), snapshot)
                       : gfx::Image();
            // An empty image is still delivered when the model produced no pixels, so the
            // completion is called on every path.
            base::DispatchQueue::main().async([completion, result = std::move(result)] {
                if (completion) {
                    completion(result);
                }
            });
        });
}
