#include "adjustments/TSNCropRenderJob.h"

#include "platform/imaging/HomographySampler.h"

gfx::Image TSNCropRenderJob::render() const {
    if (!isValid() || !resultToSource.isFinite()) {
        return {};
    }
    const gfx::Transform3D& t = resultToSource;
    const imaging::Homography map{t.m11, t.m21, t.m41, t.m12, t.m22, t.m42, t.m14, t.m24, t.m44};
    return imaging::HomographySampler::sampleImage(source, width, height, map, scale);
}
