#pragma once

// A reusable path value (the stand-in for a CGPath / bezier path): sub-paths of lines and cubic
// curves, built once, transformed, measured, hit-tested and added to a Canvas.
//
// Coordinates are y down. Angles are radians measured from +x towards +y, so on screen they run
// clockwise; ArcDirection::Clockwise means increasing angles (what the phone's bezier-path arc
// with clockwise = YES draws in a view). Rectangles and ellipses run clockwise on screen too,
// starting at the top-left corner and at the rightmost point.

#include "platform/gfx/AffineTransform.h"

#include <array>
#include <optional>
#include <vector>

namespace gfx {

enum class FillRule { NonZero, EvenOdd };
enum class ArcDirection { Clockwise, CounterClockwise };

/// The end angle an arc from `start` really stops at: moved by whole turns so that it lies on the
/// arc's side of `start`, and at most one full turn away.
double normalizedArcEnd(double start, double end, ArcDirection direction);

class Path {
public:
    enum class ElementType { MoveTo, LineTo, CurveTo, Close };
    struct Element {
        ElementType type = ElementType::MoveTo;
        /// MoveTo and LineTo use points[0]; CurveTo uses control 1, control 2, end point.
        std::array<Point, 3> points{};

        friend bool operator==(const Element&, const Element&) = default;
    };

    Path() = default;
    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double cornerRadius);
    static Path ellipse(const Rect& r);

    /// Paths are equal when their elements are.
    friend bool operator==(const Path& a, const Path& b) { return a.m_elements == b.m_elements; }

    /// Drawing elements without a current point start a sub-path where they begin.
    /// Non-finite coordinates are ignored.
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadTo(Point control, Point end);
    /// A circular arc; joined to the current point by a line when there is one.
    void addArc(Point center, double radius, double startAngle, double endAngle,
                ArcDirection direction);
    void addRect(const Rect& r);
    /// Circular corners; the radius is clamped to half the shorter side.
    void addRoundedRect(const Rect& r, double cornerRadius);
    void addEllipse(const Rect& r);
    void addPath(const Path& other);
    void closePath();
    void removeAll() { m_elements.clear(); }

    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<Element>& elements() const { return m_elements; }
    std::optional<Point> currentPoint() const;

    Path transformed(const AffineTransform& t) const;
    /// The tight bounding box of the drawn curves (control points outside do not count);
    /// null for an empty path.
    Rect bounds() const;
    /// True when the point is inside the area the path fills under `rule` (every sub-path
    /// closed implicitly).
    bool contains(Point p, FillRule rule = FillRule::NonZero) const;
    /// Each sub-path as a polyline within `tolerance` of the curves (closed ones repeat their
    /// first point at the end).
    std::vector<std::vector<Point>> flattened(double tolerance = 0.1) const;

private:
    void beginDrawing(Point start);

    std::vector<Element> m_elements;
    Point m_subpathStart;
    bool m_hasCurrent = false;
    bool m_closed = false;
};

} // namespace gfx
