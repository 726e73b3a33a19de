#pragma once

// Draws the canvas's elements onto a picture of the photo (the saved and shared composite, the
// filter thumbnails). Every element draws itself again at the picture's factor k (image points
// per canvas point), so text and artworks stay sharp at any photo size: an element centred at
// c, turned by a and of size (w, h) on the canvas is drawn centred at c x k, turned by a, into
// w k x h k.
//
// The elements are copied on the main thread (immutable snapshots); the drawing itself reads
// only those copies, so it may run on any thread while the user keeps editing. The factor is
// an argument of every drawing: one renderer serves drawings at different factors at once.

#include "editor/TSNDrawableElementView.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/PixelBuffer.h"

#include <functional>
#include <memory>
#include <vector>

class TSNDrawableElementsRender {
public:
    using Elements = std::vector<std::shared_ptr<TSNDrawableElementView>>;
    using Snapshots = std::vector<std::shared_ptr<const TSNDrawableElementSnapshot>>;
    using Completion = std::function<void(gfx::Image)>;

    /// Copies of the elements in their order (the canvas's z-order). Main thread.
    static Snapshots snapshotElements(const Elements& elements);

    /// The composite: a picture of the image's size and scale, black where the image is
    /// transparent, with every element drawn over it in order at factor `scaleFactor`. Any
    /// thread. A null image gives the null image.
    static gfx::Image renderSnapshots(const Snapshots& snapshots, const gfx::Image& image,
                                      double scaleFactor);
    /// The same drawn straight onto `picture` (pixels of `scale` per point), which becomes the
    /// composite: no second picture-sized buffer. Any thread.
    static gfx::Image renderSnapshots(const Snapshots& snapshots, gfx::PixelBuffer&& picture,
                                      double scale, double scaleFactor);
    /// Draws one element into `canvas` (whose user space is image points) at the factor, leaving
    /// the canvas's state as it found it. Any thread.
    static void renderDrawableElement(const TSNDrawableElementSnapshot& snapshot,
                                      gfx::Canvas& canvas, double scaleFactor);

    /// Snapshots the elements, then draws them here. Main thread.
    gfx::Image renderDrawableElements(const Elements& elements, const gfx::Image& image,
                                      double scaleFactor) const;
    /// Snapshots the elements now, draws them on the global high-priority queue and calls
    /// `completion` with the composite on the main queue. Main thread.
    void renderDrawableElements(const Elements& elements, const gfx::Image& image,
                                double scaleFactor, Completion completion) const;
};
