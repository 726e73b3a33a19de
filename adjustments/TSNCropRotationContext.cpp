/*
 * Answers the rotation model's queries by switching on the current axis: that axis's angle,
 * transform and anchor, with zero, the identity or the centre for any state other than 1 to 3.
 * Button icon names join a base name to a suffix picked from whether the axis is active or holds a
 * nonzero angle, and the button images are loaded by those names.
 */
#include "adjustments/TSNCropRotationContext.h"

#include "platform/kit/NamedImage.h"

#include <cmath>
#include <cstdio>

namespace {

/// Angles at or below this magnitude count as zero.
constexpr double kAngleEpsilon = 1.0 / (1 << 23);

} // namespace

double TSNCropRotationContext::angleForCurrentState() const {
    switch (currentState) {
    case StateZ:
        return angleZ;
    case StateX:
        return angleX;
    case StateY:
        return angleY;
    default:
        return 0;
    }
}

void TSNCropRotationContext::setAngleForCurrentState(double angle) {
    switch (currentState) {
    case StateZ:
        angleZ = angle;
        break;
    case StateX:
        angleX = angle;
        break;
    case StateY:
        angleY = angle;
        break;
    default:
        break;
    }
}

gfx::Transform3D TSNCropRotationContext::tsn_transform(double perspective) const {
    switch (currentState) {
    case StateZ:
        // The perspective term does not act on a turn within the plane.
        return gfx::Transform3D::makeRotationZ(angleZ);
    case StateX:
        return gfx::Transform3D::makePerspectiveRotationX(angleX, perspective);
    case StateY:
        return gfx::Transform3D::makePerspectiveRotationY(angleY, perspective);
    default:
        return gfx::Transform3D::identity();
    }
}

gfx::Point TSNCropRotationContext::tsn_anchorPoint() const {
    switch (currentState) {
    case StateY:
        // The anchor is in the layer's unit coordinates: a positive Y tilt holds the right edge's
        // midpoint still, a zero or negative one the left; X holds the top for a positive angle,
        // else the bottom.
        return angleY > 0 ? gfx::Point{1, 0.5} : gfx::Point{0, 0.5};
    case StateX:
        return angleX > 0 ? gfx::Point{0.5, 0} : gfx::Point{0.5, 1};
    default:
        return {0.5, 0.5};
    }
}

std::string TSNCropRotationContext::iconName(int state, double angle, const char* base) const {
    // The active check comes first, so the current axis shows the active icon whatever its angle.
    // Example: in state 2, angleZ 0.3 gives "rotate_rev_icon" for Z, and angleZ 1e-8 gives
    // "rotate_icon".
    if (currentState == state) {
        return std::string(base) + "_active_icon";
    }
    if (std::abs(angle) > kAngleEpsilon) {
        return std::string(base) + "_rev_icon";
    }
    return std::string(base) + "_icon";
}

std::string TSNCropRotationContext::imageNameForButtonZ() const {
    return iconName(StateZ, angleZ, "rotate");
}

std::string TSNCropRotationContext::imageNameForButtonX() const {
    return iconName(StateX, angleX, "perspective_left");
}

std::string TSNCropRotationContext::imageNameForButtonY() const {
    return iconName(StateY, angleY, "perspective_right");
}

gfx::Image TSNCropRotationContext::tsn_imageForButtonZ() const {
    return kit::imageNamed(imageNameForButtonZ());
}

gfx::Image TSNCropRotationContext::tsn_imageForButtonX() const {
    return kit::imageNamed(imageNameForButtonX());
}

gfx::Image TSNCropRotationContext::tsn_imageForButtonY() const {
    return kit::imageNamed(imageNameForButtonY());
}

std::string TSNCropRotationContext::description() const {
    char text[256];
    // Output longer than the 256-byte buffer is cut short rather than written past its end.
    std::snprintf(text, sizeof text,
                  "<TSNCropRotationContext: self.angleZ=%f, self.angleX=%f, self.angleY=%f>",
                  angleZ, angleX, angleY);
    return text;
}
