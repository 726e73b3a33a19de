#include "platform/gfx/ImageOrientation.h"

namespace gfx {

std::optional<Orientation> orientationFromExif(int value) {
    if (value < 1 || value > 8) {
        return std::nullopt;
    }
    return static_cast<Orientation>(value);
}

AffineTransform orientationTransform(Orientation orientation, double w, double h) {
    // Upright (X, Y) from stored (u, v): X = a·u + c·v + tx, Y = b·u + d·v + ty.
    switch (orientation) {
    case Orientation::Up:
        return {1, 0, 0, 1, 0, 0};
    case Orientation::UpMirrored:
        return {-1, 0, 0, 1, w, 0}; // (w - u, v)
    case Orientation::Down:
        return {-1, 0, 0, -1, w, h}; // (w - u, h - v)
    case Orientation::DownMirrored:
        return {1, 0, 0, -1, 0, h}; // (u, h - v)
    case Orientation::LeftMirrored:
        return {0, 1, 1, 0, 0, 0}; // (v, u)
    case Orientation::Right:
        return {0, 1, -1, 0, h, 0}; // (h - v, u)
    case Orientation::RightMirrored:
        return {0, -1, -1, 0, h, w}; // (h - v, w - u)
    case Orientation::Left:
        return {0, -1, 1, 0, 0, w}; // (v, w - u)
    }
    return {};
}

} // namespace gfx
