#pragma once

// What drawing an SVG path costs, read from its data without building it: how many vertices
// Cairo will get and how long the outline is at most (in the path's own user units). Used by the
// render budget; never by the drawing itself.

#include <string_view>

namespace svg {

struct PathMeasure {
    /// Vertices after flattening at an icon's size: a line is one, a curve kCurveVertices, an
    /// arc kArcVertices (librsvg turns an arc into up to four curves).
    double vertices = 0;
    /// An upper bound of the outline's length: the control polygons of curves, the whole
    /// ellipse of an arc (its radii grown as the path data rules say when too small). Infinite
    /// for coordinates that overflow.
    double length = 0;
    /// The sum of the square roots of each curve's and arc's length bound: Cairo flattens a
    /// curve into about sqrt(device length / tolerance) lines, so this times the square root
    /// of (device pixels per unit / tolerance) is how many lines the curves become.
    double curveRoots = 0;
    /// How far the outline travels across and down (sums of |dx| and |dy| over its control
    /// polygon), and its control polygon's bounding box.
    double travelX = 0;
    double travelY = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    /// How many of its edges a line across the shape meets on average (along either axis, at
    /// most the vertex count): 0 for an empty outline.
    double edgesPerLine() const;

    static constexpr double kCurveVertices = 4;
    static constexpr double kArcVertices = 4 * kCurveVertices;

    /// Measures path data ("M0 0L10 10..."), up to the first error, where librsvg stops too.
    static PathMeasure ofPathData(std::string_view data);
    /// Measures the points of a <polyline> or <polygon> (closed: back to the first point).
    static PathMeasure ofPoints(std::string_view points, bool closed);

    /// Grows the bounding box to a control point.
    void include(double x, double y);
};

} // namespace svg
