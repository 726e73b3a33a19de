#pragma once

// One render of the crop result: the source image, the size of the result in pixels and the
// single homography that takes a result pixel back to a source pixel. Made on the main thread
// from the crop view's state (a value: nothing in it refers to views), rendered on any thread.

#include "platform/gfx/Image.h"
#include "platform/gfx/Transform3D.h"

struct TSNCropRenderJob {
    /// The image to sample (orientation already applied).
    gfx::Image source;
    /// Result pixel position (pixel centres at +0.5) -> source pixel position.
    gfx::Transform3D resultToSource;
    int width = 0;
    int height = 0;
    /// Pixels per point of the result.
    double scale = 1;

    bool isValid() const { return !source.isNull() && width > 0 && height > 0; }

    /// Samples the source through the map in double precision (bilinear, prefiltered where the
    /// map shrinks), in parallel strips on the pool; outside the source is transparent. The
    /// null image for an invalid job.
    gfx::Image render() const;
};
