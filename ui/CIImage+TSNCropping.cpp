/*
 * Crops a filter-image recipe to a rectangle snapped outward to whole pixels, and refuses
 * coordinates that the integer rectangle cannot hold.
 */
#include "ui/CIImage+TSNCropping.h"

#include "platform/base/Log.h"

#include <cmath>

namespace ci {

imaging::Recipe tsn_croppedImageWithRect(const imaging::Recipe& image, const gfx::Rect& rect) {
    // Standardizing first turns a negative width or height into a positive one, so min is never
    // above max below.
    const gfx::Rect r = rect.standardized();
    const double left = std::floor(r.minX());
    const double top = std::floor(r.minY());
    const double right = std::ceil(r.maxX());
    const double bottom = std::ceil(r.maxY());
    constexpr double kLimit = imaging::IntRect::kLimit;
    // The negated test also rejects NaN and infinite edges, because every comparison with NaN is
    // false. Example: x from 1.2 to 3.7 gives left 1 and right 4, a width of 3.
    if (!(std::abs(left) <= kLimit && std::abs(top) <= kLimit && std::abs(right) <= kLimit &&
          std::abs(bottom) <= kLimit)) {
        base::Log::warning("ui.image", "crop rectangle out of range");
        // A rectangle out of range yields an empty crop and a warning.
        return image.croppedTo({0, 0, 0, 0});
    }
    return image.croppedTo({static_cast<int>(left), static_cast<int>(top),
                            static_cast<int>(right - left), static_cast<int>(bottom - top)});
}

} // namespace ci
