#pragma once

// Plane geometry in points (or pixels), y down: points, sizes, rectangles and edge insets.
// Values with exact comparison; approxEqual() for results of floating-point arithmetic.

#include <algorithm>
#include <cmath>
#include <limits>

namespace gfx {

/// The default tolerance of the approxEqual helpers.
inline constexpr double kGeometryEpsilon = 1e-9;

inline bool approxEqual(double a, double b, double epsilon = kGeometryEpsilon) {
    if (a == b) {
        return true; // also equal infinities
    }
    return std::abs(a - b) <= epsilon;
}

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}

    friend constexpr bool operator==(const Point&, const Point&) = default;
    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Point operator*(Point p, double k) { return {p.x * k, p.y * k}; }
    friend constexpr Point operator*(double k, Point p) { return {p.x * k, p.y * k}; }
    friend constexpr Point operator/(Point p, double k) { return {p.x / k, p.y / k}; }
    constexpr Point operator-() const { return {-x, -y}; }

    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

inline double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline bool approxEqual(Point a, Point b, double epsilon = kGeometryEpsilon) {
    return approxEqual(a.x, b.x, epsilon) && approxEqual(a.y, b.y, epsilon);
}

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}

    friend constexpr bool operator==(const Size&, const Size&) = default;
    friend constexpr Size operator*(Size s, double k) { return {s.width * k, s.height * k}; }
    friend constexpr Size operator/(Size s, double k) { return {s.width / k, s.height / k}; }

    /// True when either side is zero or negative (or NaN).
    bool isEmpty() const { return !(width > 0 && height > 0); }
    bool isFinite() const { return std::isfinite(width) && std::isfinite(height); }
};

inline bool approxEqual(Size a, Size b, double epsilon = kGeometryEpsilon) {
    return approxEqual(a.width, b.width, epsilon) && approxEqual(a.height, b.height, epsilon);
}

/// Insets of a rectangle's edges (positive values move the edges inwards).
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r)
        : top(t), left(l), bottom(b), right(r) {}

    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

/// A rectangle as origin and size. The size may be negative; the accessors (minX, width...)
/// answer for the standardized rectangle. The null rectangle (the result of intersecting two
/// rectangles that do not meet) has an infinite origin and a zero size.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}

    static constexpr Rect null() {
        return Rect(std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(), 0, 0);
    }
    /// The rectangle with corners a and b in any order.
    static Rect fromPoints(Point a, Point b) {
        return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x),
                    std::abs(a.y - b.y));
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    /// True for the null rectangle and for rectangles without area.
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    /// The same rectangle with a non-negative size.
    Rect standardized() const;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double midX() const { return origin.x + size.width / 2; }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }
    Point center() const { return {midX(), midY()}; }

    /// Moves each vertical edge in by dx and each horizontal edge in by dy (negative values
    /// grow the rectangle). Null when a side would become negative.
    Rect insetBy(double dx, double dy) const;
    /// Moves the edges in by the insets; null when a side would become negative.
    Rect inset(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    /// The common part; null when the rectangles do not meet (touching edges give an empty,
    /// non-null rectangle).
    Rect intersection(const Rect& other) const;
    /// The smallest rectangle holding both; the null rectangle is ignored.
    Rect unionWith(const Rect& other) const;
    bool intersects(const Rect& other) const;
    /// Half-open: the minimum edges are inside, the maximum edges are not.
    bool contains(Point p) const;
    /// True when `other` lies inside this rectangle (edges included); false for null ones.
    bool contains(const Rect& other) const;
    /// The smallest rectangle with integer edges that holds this one.
    Rect integral() const;
    /// True when every coordinate is a finite number.
    bool isFinite() const { return origin.isFinite() && size.isFinite(); }
};

bool approxEqual(const Rect& a, const Rect& b, double epsilon = kGeometryEpsilon);

} // namespace gfx
