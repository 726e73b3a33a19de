#pragma once

// How the filter thumbnails reach the editor's image processor: pictures of the photo through
// the adjustment chain with a given filter, elements drawn on top.

#include "platform/gfx/Image.h"

#include <memory>

class ITSNFilter;

class ITSNImageProcessor {
public:
    virtual ~ITSNImageProcessor() = default;

    /// The image through the chain with `filter` (null: no filter stage), the canvas's elements
    /// drawn on top; the null image for a null image or a filter that yields nothing. Any thread.
    virtual gfx::Image processImage(const gfx::Image& image,
                                    const std::shared_ptr<const ITSNFilter>& filter) = 0;
    /// The unadjusted preview-sized photo (fitted into 300 x 300 points).
    virtual gfx::Image originalImage() = 0;
    /// The full-resolution composite.
    virtual gfx::Image processedImage() = 0;
    /// processImage with the preview-sized photo and the active filter.
    virtual gfx::Image processedPreviewImage() = 0;
};
