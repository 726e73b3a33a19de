/*
 * Converts between a view's affine transform and an angle, and sets a rotation that snaps to the
 * nearest right angle when it is close. Setting a rotation writes the transform, reads the angle
 * back through atan2 so it is wrapped into (-pi, pi], snaps that value and writes the transform
 * again.
 */
#include "editor/UIView+TSNRotation.h"

#include "platform/gfx/AffineTransform.h"
#include "platform/kit/View.h"

#include <cmath>
#include <numbers>

namespace {

// pi / 60 is about 0.0524 radians; every snap test below is a strict less-than, so an angle
// exactly 3 degrees off a right angle stays as it is.
constexpr double kSnapTolerance = std::numbers::pi / 60; // 3 degrees

// The first match wins: -pi and pi are the same rotation, so an angle within the tolerance of
// either returns pi. Any other angle comes back unchanged.
double snappedAngle(double angle) {
    constexpr double pi = std::numbers::pi;
    if (std::abs(angle - pi) < kSnapTolerance || std::abs(angle + pi) < kSnapTolerance) {
        return pi;
    }
    if (std::abs(angle - pi / 2) < kSnapTolerance) {
        return pi / 2;
    }
    if (std::abs(angle + pi / 2) < kSnapTolerance) {
        return -pi / 2;
    }
    if (std::abs(angle) < kSnapTolerance) {
        return 0;
    }
    return angle;
}

} // namespace

double tsn_transformAngle(const kit::View& view) {
    const gfx::AffineTransform t = view.transform();
    // The components are narrowed to float before atan2, so the returned angle carries only
    // single-precision accuracy.
    return static_cast<double>(std::atan2(static_cast<float>(t.b), static_cast<float>(t.a)));
}

void tsn_rotateWithAngle(kit::View& view, double angle) {
    // Writing the raw angle first lets tsn_transformAngle wrap it: 4.712 radians reads back as
    // about -1.571, which lies within the tolerance of -pi/2 and snaps to it.
    view.setTransform(gfx::AffineTransform::makeRotation(angle));
    view.setTransform(gfx::AffineTransform::makeRotation(snappedAngle(tsn_transformAngle(view))));
}
