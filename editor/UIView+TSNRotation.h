#pragma once

// Reading and setting a view's rotation, with snapping to right angles.

namespace kit {
class View;
}

/// The view's rotation: atan2 of the transform's b and a components, computed in single
/// precision; the result lies in (-pi, pi].
double tsn_transformAngle(const kit::View& view);

/// Sets the view's transform to a pure rotation by `angle` (radians), snapped to the nearest
/// right angle (0, pi/2, pi, -pi/2) when the angle read back lies strictly within 3 degrees
/// of it.
void tsn_rotateWithAngle(kit::View& view, double angle);
