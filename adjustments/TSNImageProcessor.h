#pragma once

// The bridge from the adjustment model to finished pictures: an image through the model's
// chain with a given filter, the canvas's elements drawn on top through the element renderer.
// It makes the full-resolution composite that is saved and shared, and the filter thumbnails
// on the 300-point preview.
//
// The photo view's width and the canvas's elements belong to the main thread: every drawing
// takes them there (at once on the main thread, or by a short synchronous hop from a worker) as
// an immutable snapshot, and then computes its pixels on the thread that asked. Elements are
// drawn straight into the picture at its factor k = picture width (points) / photo view width
// (points).

#include "adjustments/chain/ITSNImageProcessor.h"
#include "adjustments/chain/TSNImageEditor.h"
#include "editor/TSNDrawableElementsEditorView.h"
#include "editor/TSNDrawableElementsRender.h"
#include "editor/TSNImageEditorView.h"

#include <functional>
#include <memory>

class TSNImageProcessor : public ITSNImageProcessor,
                          public std::enable_shared_from_this<TSNImageProcessor> {
public:
    /// What a drawing needs of the main thread.
    struct CanvasSnapshot {
        /// The photo view's width in points (0 when it has none yet).
        double photoViewWidth = 0;
        TSNDrawableElementsRender::Snapshots elements;
    };
    using Completion = std::function<void(const gfx::Image&)>;

    static std::shared_ptr<TSNImageProcessor>
    processorWithImageEditorView(std::shared_ptr<TSNImageEditorView> imageEditorView,
                                 std::shared_ptr<TSNDrawableElementsRender> elementsRender,
                                 std::shared_ptr<TSNDrawableElementsEditorView> canvas);
    TSNImageProcessor(std::shared_ptr<TSNImageEditorView> imageEditorView,
                      std::shared_ptr<TSNDrawableElementsRender> elementsRender,
                      std::shared_ptr<TSNDrawableElementsEditorView> canvas);

    const std::shared_ptr<TSNImageEditorView>& imageEditorView() const { return m_imageEditorView; }

    /// The photo view's width and copies of the elements. Main thread.
    CanvasSnapshot canvasSnapshot() const;
    /// The factor k for a picture `pictureWidth` points wide: picture width / photo view width;
    /// 1 when either is zero or not finite.
    static double scaleFactorFor(double pictureWidth, double photoViewWidth);
    /// Draws the snapshot's elements on `picture` at its factor. Any thread.
    static gfx::Image composite(const gfx::Image& picture, const CanvasSnapshot& snapshot);
    /// The same drawn straight onto `picture` (pixels of `scale` per point). Any thread.
    static gfx::Image composite(gfx::PixelBuffer&& picture, double scale,
                                const CanvasSnapshot& snapshot);

    // ITSNImageProcessor. Any thread; renders on several threads run side by side (each
    // evaluates its own recipe; nothing of the processor changes).
    gfx::Image processImage(const gfx::Image& image,
                            const std::shared_ptr<const ITSNFilter>& filter) override;
    gfx::Image originalImage() override;
    gfx::Image processedImage() override;
    gfx::Image processedPreviewImage() override;

    /// The full-resolution composite of the canvas as it is now: the snapshot is taken here,
    /// the pixels are computed on a global queue and `completion` gets the picture on the main
    /// queue. Main thread.
    void processedImage(Completion completion);

private:
    CanvasSnapshot snapshotOnMainThread() const;
    /// The image through `chain`, then the elements: the common road of the pictures above.
    gfx::Image processWith(
        const gfx::Image& image,
        const std::function<std::optional<imaging::Recipe>(const imaging::Recipe&)>& chain);

    std::shared_ptr<TSNImageEditorView> m_imageEditorView;
    std::shared_ptr<TSNDrawableElementsRender> m_elementsRender;
    std::shared_ptr<TSNDrawableElementsEditorView> m_drawableElementsEditorView;
};
