/*
 * Renders a crop job by sampling its source through the map's homography; invalid jobs and
 * non-finite maps give the null image.
 */
#include "adjustments/TSNCropRenderJob.h"

#include "adjustments/TSNCropGeometry.h"
#include "platform/imaging/HomographySampler.h"

gfx::Image TSNCropRenderJob::render() const {
    if (!isValid() || !resultToSource.isFinite()) {
        return {};
    }
    return imaging::HomographySampler::sampleImage(
        source, width, height, TSNCropGeometry::homography(resultToSource), scale);
}
