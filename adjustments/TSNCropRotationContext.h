#pragma once

// The crop screen's rotation model: which axis the dial edits and the angle of each axis, in
// radians. The crop screen owns one and hands it to the crop view with every rotation step and
// every reset; the crop view only reads it.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Transform3D.h"

#include <memory>
#include <string>

class TSNCropRotationContext {
public:
    /// The axis being edited (the axis buttons' tags).
    enum State : int {
        StateNone = 0,
        /// Rotation in the image plane.
        StateZ = 1,
        /// Tilt about the horizontal axis.
        StateX = 2,
        /// Tilt about the vertical axis.
        StateY = 3,
    };

    static std::shared_ptr<TSNCropRotationContext> make() {
        return std::make_shared<TSNCropRotationContext>();
    }

    int currentState = StateNone;
    double angleZ = 0;
    double angleX = 0;
    double angleY = 0;

    /// The angle of the current axis; 0 in state 0.
    double angleForCurrentState() const;
    /// Sets the angle of the current axis; nothing in state 0.
    void setAngleForCurrentState(double angle);

    /// The current axis's turn seen with the layer perspective (m34 = -0.0005f unless given):
    /// a rotation about z in state 1, a perspective tilt about x in state 2 or about y in
    /// state 3, the identity in state 0.
    gfx::Transform3D tsn_transform(double perspective = gfx::kLayerPerspective) const;
    /// The anchor that keeps the edge chosen by the angle's sign in place: Y (1, 0.5) for a
    /// positive angle, else (0, 0.5); X (0.5, 0) for a positive angle, else (0.5, 1); the
    /// centre otherwise.
    gfx::Point tsn_anchorPoint() const;

    /// The axis buttons' icon names: the active icon for the current axis, the "rev" icon for
    /// another axis whose angle is not 0, else the plain icon.
    std::string imageNameForButtonZ() const;
    std::string imageNameForButtonX() const;
    std::string imageNameForButtonY() const;
    gfx::Image tsn_imageForButtonZ() const;
    gfx::Image tsn_imageForButtonX() const;
    gfx::Image tsn_imageForButtonY() const;

    /// "<TSNCropRotationContext: self.angleZ=..., self.angleX=..., self.angleY=...>".
    std::string description() const;

private:
    std::string iconName(int state, double angle, const char* base) const;
};
